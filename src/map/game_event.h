#pragma once
// One map event of the current map: its pages, the page it shows, its triggers, its own route and
// the interpreter of a parallel page.
#include <cstdint>
#include <list>
#include <memory>

#include "data/files/map_data.h"
#include "interpreter/game_interpreter.h"
#include "map/game_character.h"

// An event's own state beside its character; copied member-wise.
struct Game_EventFields {
    int32_t mapId = -1;
    std::list<Game_Interpreter> interpreters;  // one while the active page is parallel
    int32_t pageIndex = -1;                    // -1 no active page
    int32_t trigger = 0;  // 0 action key, 1 auto, 2 parallel, 3 player touch, 4 event touch
    bool starting = false;
    // The map file's event with its pages, shared with the map and its copies and never changed:
    // a copy of the event refers to the same record, and the active page's list runs where it lies.
    std::shared_ptr<const MapEventData> data = BlankMapEvent();
    int32_t eraseFramesLeft = -1;
    int32_t eraseDuration = -1;  // -1 no fade
    int32_t eraseStartOpacity = 255;
};

class Game_Event : public Game_Character, public Game_EventFields {
public:
    // A bare event with no page chosen (tests place these by hand).
    explicit Game_Event(int32_t eventId) : Game_Character(eventId) {}
    // Placed on the record's tile, then its page chosen.
    Game_Event(int32_t mapId, std::shared_ptr<const MapEventData> record);
    // The same from a record of its own.
    Game_Event(int32_t mapId, const MapEventData& record)
        : Game_Event(mapId, std::make_shared<const MapEventData>(record)) {}
    ~Game_Event() override = default;

    // The highest page whose conditions hold becomes the active one.
    void Refresh() override;
    // The active page's list; empty when no page is active.
    const CommandList& Commands() const;
    // Flags the event for the main interpreter when it has commands and no erase fade runs.
    void Start();
    void ClearStarting() { starting = false; }
    void StartErase(int32_t frames);
    bool CanBeSteppedOn() const;
    // Event touch when the event steps to, or pushes against, half-cell (x, y).
    void CheckTouchAt(int32_t atX, int32_t atY);
    // Event touch by overlap, and auto start.
    void CheckAutoStart();
    // One frame: erase fade, character update, own movement, touches, loop wrap, parallel page.
    void Update();
    void DrawTextInput();
    bool IsErasing() const { return eraseDuration != -1; }
    // The active page's extra trigger reach in half tiles.
    int32_t GetTriggerRange(bool vertical) const { return vertical ? RangeY() : RangeX(); }

    // The steps of the event's own movement: each checks for an event touch first.
    void StepDown(bool turnFirst);
    void StepLeft(bool turnFirst);
    void StepRight(bool turnFirst);
    void StepUp(bool turnFirst);
    void StepDownLeft(bool turnFirst);
    void StepDownRight(bool turnFirst);
    void StepUpLeft(bool turnFirst);
    void StepUpRight(bool turnFirst);
    void StepRandom();
    void StepTowardPlayer();
    void StepForward();
    // The page's route for this frame.
    void RunCustomRoute();
    // One decision of the random and the approach movement.
    void MoveTypeRandom();
    void MoveTypeApproach();

protected:
    void OnCellChanged() override;

private:
    void StepInDirection(int32_t d, bool turnFirst);
    static void StepThroughEvent(Game_Character& self, int32_t d, bool turnFirst);
    // The page's extra trigger ranges in half tiles (horizontal, vertical).
    int32_t RangeX() const;
    int32_t RangeY() const;
};
