#pragma once
// Base of every character on the map: the player, its followers and the map events. One record
// that collision, steps, turns, jumps, the per-frame easing and the sprite effects all work on.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/files/move_route.h"

class CharacterSprite;

// Ticks between pattern changes by animation speed 0..6; a 5-pattern game rewrites it in place on
// the first character update, for the rest of the process.
extern std::array<int32_t, 7> g_AnimationIntervals;
// Tests only: the table as a fresh process has it.
void ResetAnimationIntervalsForTest();

class Game_Character {
public:
    Game_Character();
    explicit Game_Character(int32_t characterId);
    virtual ~Game_Character() = default;
    Game_Character(const Game_Character&) = default;
    Game_Character& operator=(const Game_Character&) = default;
    // A fresh character assigned over one lets go of its routes and histories; a copy would keep
    // their storage.
    Game_Character(Game_Character&&) noexcept = default;
    Game_Character& operator=(Game_Character&&) noexcept = default;

    // Re-chooses what the character shows; the base character has nothing to choose.
    virtual void Refresh() {}

    // ---- Record and queries ----
    // Tall collision, step width and the resting patterns from the game's settings.
    void ApplySystemSettings();
    bool IsMoving();
    bool WasMovingRecently() const { return movedLastFrame != 0 || moving != 0 || movedTwoFramesAgo != 0; }
    bool IsJumping() const { return jumpFramesLeft > 0; }
    bool IsTurnedToPlayer() const { return turnedToPlayer != 0; }
    bool HasGraphic() const { return !charaChipFile.empty() || tileId != -1; }
    void ResetAnimation();
    // Pixels on the game screen: the sprite's centre, its base line and the feet row for sorting.
    int32_t GetScreenX(bool loopAware) const;
    int32_t GetScreenY(bool loopAware) const;
    int32_t GetSortY() const;
    int32_t GetDrawPriority() const { return alwaysOnTop != 0 ? 999 : 0; }
    int32_t GetTerrainTag() const;
    // The character's block of a save body.
    bool Save() const;
    // False (with g_SaveOverrun) when the block ends early or is damaged.
    bool Load();
    // The fewest bytes a block can take, to weigh a count of blocks against a save body.
    static constexpr int64_t kSmallestSaveBlock = 73;
    // Longest CharaChip or overlay name a block can hold (its int16 length counts the zero).
    static constexpr size_t kLongestSavedName = 32766;

    // ---- Steps and turns ----
    bool CanMove(int32_t fromX, int32_t fromY, int32_t d) const;
    void MoveDown(bool turnFirst);
    void MoveLeft(bool turnFirst);
    void MoveRight(bool turnFirst);
    void MoveUp(bool turnFirst);
    void MoveDownLeft(bool turnFirst);
    void MoveDownRight(bool turnFirst);
    void MoveUpLeft(bool turnFirst);
    void MoveUpRight(bool turnFirst);
    void MoveRandom();
    void MoveTowardPlayer();
    void MoveAwayFromPlayer();
    // Toward character a (byCharacter) or toward tile (a, b).
    void MoveTowardTarget(bool byCharacter, int32_t a, int32_t b);
    void MoveForward();
    void MoveBackward();
    // In steps of the step width.
    void Jump(int32_t dx, int32_t dy);
    void TurnDown();
    void TurnLeft();
    void TurnRight();
    void TurnUp();
    void TurnDownLeft();
    void TurnDownRight();
    void TurnUpLeft();
    void TurnUpRight();
    void TurnRight90();
    void TurnLeft90();
    void TurnRandom90();
    void TurnRandom();
    void TurnTowardPlayer();
    void TurnAwayFromPlayer();
    void TurnTowardOffset(int32_t dx, int32_t dy);
    // unit 0 whole tiles, 1 half tiles.
    void PlaceAt(int32_t px, int32_t py, int32_t unit);
    // Puts the character on half-tile (x, y), the drawn position left as it is. Every move of the
    // cell goes through here, so the map's event index follows it.
    void SetCell(int32_t cellX, int32_t cellY);
    void StartForcedMoveRoute(MoveRoute newRoute);
    void FacePlayerTemporarily();
    void RestoreDirection();
    void ResetStepWait() { framesSinceStep = 0; }
    // The active route's next movement or turn, with the settings before it, for this frame.
    void RunMoveRoute();
    // The leader's step, kept for the followers to repeat.
    virtual void RecordStep(int32_t d);
    // Standing time beyond frequency squared times 20 ticks: the next own movement is due. The
    // frequency can be any int16 a route stored, so the threshold is kept in 64 bits.
    bool IsStepDue() const { return framesSinceStep > int64_t{frequency} * frequency * 20; }

    // ---- Update and effects ----
    void Update();
    void UpdateJump();
    void UpdateMove();
    void UpdateIdle();
    void SetTone(int32_t packed, int32_t frames);
    void StartShake(int32_t amplitudeX, int32_t amplitudeY, int32_t swings, int32_t swingLength);
    void StartFlash(int32_t colour, int32_t mode, int32_t period);
    void StartOpacityFade(int32_t target, int32_t frames);
    void SetCharaChipFile(const std::string& name);
    void SetOverlayChip(int32_t slot, const std::string& name);
    void MoveByPixels(int32_t dx, int32_t dy);

    std::string charaChipFile;  // UTF-8, under the data folder
    int32_t id = -2;            // -2 the player, -3 to -7 the followers, 0 and up a map event
    int32_t x = 0;              // half tiles
    int32_t y = 0;
    int32_t realX = 0;          // quarter pixels, eased toward the cell
    int32_t realY = 0;
    int32_t tileId = -1;        // -1: drawn from the CharaChip file
    int16_t opacity = 255;
    int16_t blendMode = 0;
    int16_t direction = 2;
    int16_t pattern = 1;
    int16_t standingPattern = 1;
    int16_t pageDirection = 2;  // the direction of the page applied last
    int16_t layout = 0;         // 0 normal, 1 "T", 2 "TX", -1 "$"
    uint8_t forcedRoute = 0;
    uint8_t through = 0;
    uint8_t leader = 0;
    uint8_t eightDirections = 1;
    int16_t moveType = 0;
    int16_t speed = 3;
    int16_t animationSpeed = 2;
    int16_t frequency = 6;
    int16_t animationStep = 0;
    int16_t animationBase = 1;
    int32_t framesSinceStep = 0;
    int32_t jumpFramesLeft = 0;
    int32_t jumpHalf = 0;
    int32_t routeWait = 0;
    int32_t savedDirection = 0;
    MoveRoute route;
    MoveRoute savedRoute;
    int16_t routePosition = 0;
    int16_t savedRoutePosition = 0;
    uint8_t walkAnimation = 1;
    uint8_t idleAnimation = 0;
    uint8_t directionFix = 0;
    uint8_t alwaysOnTop = 0;
    uint8_t turnedToPlayer = 0;
    int32_t stepWidth = 1;  // half tiles per step
    uint8_t tall = 0;
    uint8_t slideAlways = 0;
    uint8_t slideThisMove = 0;
    int16_t lastShadowLoaded = -1;  // -1: the sprite loads the shadow graphic again
    uint8_t erased = 0;
    uint8_t ally = 0;
    uint8_t stepRecorded = 0;
    uint8_t moving = 0;
    uint8_t movedLastFrame = 0;
    int32_t height = 0;  // pixels drawn above the cell
    std::vector<int32_t> reservedList;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t tone = 0;  // ((R + 100) << 16) + ((G + 100) << 8) + (B + 100)
    int32_t toneDuration = 1;
    int32_t toneFramesLeft = 0;
    int32_t shakeAmplitudeX = 0;
    int32_t shakeAmplitudeY = 0;
    int32_t shakeSwings = 0;  // 100000 and up never ends
    int32_t shakeSwingLength = 1;
    int32_t shakeCounter = 0;
    int32_t shakeX = 0;
    int32_t shakeY = 0;
    int32_t flashColour = 0;
    int32_t flashPeriod = 0;
    int32_t flashPhase = 0;
    int32_t flashMode = 0;
    int32_t lastStepDirection = 0;
    uint8_t movedTwoFramesAgo = 0;
    std::vector<uint8_t> extraBytes;  // byte 0 the shadow number
    std::vector<int32_t> stepHistory;
    int32_t opacityOffsetTarget = 0;
    int32_t opacityOffsetStart = 0;
    int32_t opacityFadeFramesLeft = 0;
    int32_t opacityFadeDuration = 0;
    std::vector<std::string> overlayChips;  // slots 1..5, no trailing empty names
    int32_t fixedCell = 0;
    int32_t animateInPlace = 0;
    int32_t overlayChanged = 0;
    uint8_t masked = 0;
    CharacterSprite* sprite = nullptr;  // not owned, not saved
    int32_t pixelOffsetX = 0;           // 0 .. half a tile - 1
    int32_t pixelOffsetY = 0;
    int32_t pixelMoving = 0;
    int32_t cellChangedByPixels = 0;
    int32_t pixelTotalX = 0;
    int32_t pixelTotalY = 0;
    int32_t pixelStepX = 0;
    int32_t pixelStepY = 0;
    int32_t pixelStepX1 = 0;  // one frame ago
    int32_t pixelStepY1 = 0;
    int32_t pixelStepX2 = 0;  // two frames ago
    int32_t pixelStepY2 = 0;
    std::vector<int32_t> pixelHistoryX;
    std::vector<int32_t> pixelHistoryY;
    uint8_t pixelStepRecorded = 0;
    double animationClock = 0.0;

protected:
    // Differences to a target cell, the shortest way round on looping axes.
    void TargetDifferences(int32_t targetX, int32_t targetY, int32_t& dx, int32_t& dy) const;
    void PlayerDifferences(int64_t& dx, int64_t& dy) const;
    // While set, the composite moves (random, toward a target, forward, backward) take their steps
    // through it: a map event's own route adds its touch checks this way.
    void (*stepThrough_)(Game_Character& self, int32_t d, bool turnFirst) = nullptr;
    // One step in direction d (1-9 as on a keypad; 5 and others do nothing).
    void MoveInDirection(int32_t d, bool turnFirst);
    // The drawn position of a pixel move went from old to new (quarter pixels).
    virtual void OnPixelMove(int64_t, int64_t, int64_t, int64_t) {}
    // The cell position changed.
    virtual void OnCellChanged() {}

private:
    bool CanMovePass(int32_t fromX, int32_t fromY, int32_t d) const;
    void StepStraight(int32_t d, bool turnFirst);
    void StepDiagonal(int32_t d, bool turnFirst);
    void TurnToward(int32_t d);
    void SetDirection(int32_t d);
    void ApproachTarget(int32_t targetX, int32_t targetY);
    // The four-direction step toward (or away from) a target dx, dy half tiles off: along the longer
    // distance, a tie broken at random, then along the other when that step did not start.
    void StepAlongLonger(int32_t dx, int32_t dy, bool away);
    void TurnAboutPlayer(bool away);
    void StepToward(int32_t d, bool turnFirst);
    int32_t SpeedPerTick() const;
};

// For the player at half-tile (x, y): no map event that would block it stands there.
bool IsPositionFreeOfEvents(int32_t x, int32_t y);
