#pragma once
// The player and the party that follows it.
#include <array>
#include <cstdint>

#include "map/game_character.h"

// Trigger types a check may start, indexed by type 0..7.
using TriggerEnables = std::array<uint8_t, 8>;

// The leader: moved by the keys, keeps the camera on itself, wraps on looping maps and starts the
// map events it touches, stands on or faces. Its five followers repeat its recorded steps.
class Game_Player : public Game_Character {
public:
    Game_Player();

    void Refresh() override;
    // With the followers stepping together the step is shared at once instead of queued.
    void RecordStep(int32_t d) override;
    // One frame; each phase runs when its argument is 1. Newer data run (0, 1) before the main
    // interpreter and (1, 0) after it, older data (1, 1) once.
    void Update(int inputPhase, int updatePhase);
    // The system state's shadow number (system value 36) is the setting; the player's first extra
    // byte is the shadow it draws. The byte takes the setting here only: at start, after a load and
    // in an update where the setting differs from the one last loaded.
    void TakeShadowSetting();
    // Half-tile position, the camera centred on it.
    void MoveTo(int32_t x, int32_t y);
    // Every follower onto the player's cell, the step history refilled with 100 "no step" entries.
    void GatherAllies();
    void UpdateAllies();

    bool CheckTriggerHere(const TriggerEnables& enabled);
    bool CheckTriggerThere(const TriggerEnables& enabled);
    bool CheckTouchAt(int32_t tx, int32_t ty, int32_t d);

    // The steps the keys make: touch events one step ahead first.
    void StepDown(bool turnFirst);
    void StepLeft(bool turnFirst);
    void StepRight(bool turnFirst);
    void StepUp(bool turnFirst);
    void StepDownLeft(bool turnFirst);
    void StepDownRight(bool turnFirst);
    void StepUpLeft(bool turnFirst);
    void StepUpRight(bool turnFirst);

    // The party block of a save body.
    bool Save() const;
    // False (with g_SaveOverrun) when the block ends early or is damaged; the character blocks
    // after a failed one are still read.
    bool Load();

    uint8_t movedThisFrame = 0;
    uint8_t alliesStepTogether = 0;  // followers repeat the latest step at once
    int32_t sharedStep = 0;          // that step while they do
    std::array<Game_Character, 5> followers;  // ids -3 to -7, in party order

protected:
    void OnPixelMove(int64_t oldRealX, int64_t oldRealY, int64_t newRealX, int64_t newRealY) override {
        FollowWithCamera(oldRealX, oldRealY, newRealX, newRealY);
    }

private:
    bool MayTakeInput();
    void StepByInput();
    void StepInDirection(int32_t d, bool turnFirst);
    void WrapAroundLoopingMap();
    // The drawn position moved from old to new (quarter pixels): unless the screen scroll is
    // locked, the camera follows once the player passes the screen's centre line, shifted by the
    // centring corrections.
    void FollowWithCamera(int64_t oldRealX, int64_t oldRealY, int64_t newRealX, int64_t newRealY);
    void CheckPixelTouches();
    void CheckTriggersAfterUpdate(bool wasMoving);
};

extern Game_Player g_Player;

// Centres the map scroll on a character standing at half-tile (x, y).
void CenterCameraOn(int32_t x, int32_t y);
// The player's pixel move of this frame into the followers' pixel histories.
void RecordPlayerPixelStep(int32_t dx, int32_t dy);
