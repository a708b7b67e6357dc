#pragma once
// Map events built from map-file records on the character fixture's blank map, with a variable
// store the page conditions and routes read.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "data/files/map_data.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_event.h"
#include "support/character_fixture.h"
#include "support/event_command_writer.h"

namespace dunro_test {

constexpr int32_t kVariable0 = 2000000;  // normal variable 0

// A page: its trigger, a condition "variable v == value" when v >= 0, a graphic unless told, and
// its commands (the end marker is added).
inline EventPage MakePage(int trigger, CommandList commands = {}, bool graphic = true, int conditionVariable = -1,
                          int32_t conditionValue = 0) {
    EventPage page;
    page.conditions.trigger = static_cast<uint8_t>(trigger);
    if (conditionVariable >= 0) {
        page.conditions.flags[0] = 0x21;  // used, "=="
        page.conditions.leftCodes[0] = kVariable0 + conditionVariable;
        page.conditions.rightCodes[0] = conditionValue;
    }
    if (graphic) page.graphicFile = "CharaChip/E.png";
    page.commands = std::move(commands);
    page.commands.push_back(Cmd(-1));
    page.route.moveType = 0;
    page.route.options = 0;
    return page;
}

inline MoveCommand Move(int32_t code, std::vector<int32_t> args = {}) { return MoveCommand(code, std::move(args)); }

// flags: bit 0 repeat, bit 1 skip.
inline MoveRoute Route(std::initializer_list<MoveCommand> commands, uint8_t flags = 0) {
    MoveRoute r;
    r.routeFlags = flags;
    r.commands = commands;
    return r;
}

class EventFixture : public CharacterFixture {
protected:
    void SetUp() override {
        CharacterFixture::SetUp();
        g_Variables = VariableStore();
        g_Variables.variableSets[0].resize(100);
    }
    void TearDown() override {
        g_Variables = VariableStore();
        CharacterFixture::TearDown();
    }

    // Event `id` on tile (tx, ty) of the current map, with these pages; also in the map file's
    // list, which touches look the event up in.
    static Game_Event& AddMapEvent(int32_t id, int32_t tx, int32_t ty, std::vector<EventPage> pages) {
        // Room for every event of a test, so references taken earlier stay valid.
        if (g_Map.events.capacity() < 16) g_Map.events.reserve(16);
        MapEventData record;
        record.id = id;
        record.x = tx;
        record.y = ty;
        record.pageCount = static_cast<int32_t>(pages.size());
        record.pages = std::move(pages);
        g_Map.mapData.events.push_back(record);
        return g_Map.events.emplace_back(g_Map.mapId, record);
    }
    static void SetVariable(int i, int32_t value) { g_Variables.variableSets[0][static_cast<size_t>(i)] = value; }
    static int32_t Variable(int i) { return g_Variables.variableSets[0][static_cast<size_t>(i)]; }
};

}  // namespace dunro_test
