#include "support/showcase_game.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/showcase_assets.h"

namespace dunro_test {
namespace {

using P = ShowcasePlaces;

constexpr int32_t kEmpty = 100000;
constexpr int32_t kWater = 200000;  // autotile slot 0; four digits pick each quarter's image row
constexpr int32_t kVariable = 2000000;
constexpr int32_t kAssignAdd = 1 << 8;
constexpr int32_t kAbsoluteOfDifference = (8 << 8) | (1 << 12);
constexpr int32_t kReadFile = 0x500;             // string operation: a file query into a variable
constexpr int32_t kChoiceFrameShown = 9000014;  // system value
constexpr int32_t kPlayerTileX = 9180000, kPlayerTileY = 9180001;
constexpr int32_t kMiraTileX = 9100010, kMiraTileY = 9100011;  // map event 1
// Normal variables of the game's own bookkeeping.
constexpr int kMiraDistanceX = 2, kMiraDistanceY = 3;
constexpr int kSaveStamp = 4, kSaveReadBack = 5, kSaveFound = 6;
constexpr int kSetupDone = 98;
constexpr int kVillageMap = 0;
constexpr int kHouseMap = 1;

// Picture numbers: the panel under message texts, the picture the villager shows.
constexpr int32_t kPanelPicture = 1;
constexpr int32_t kStarPicture = 2;
constexpr int kPanelW = 624, kPanelH = 176;

// The message text starts at 1/40 of the width and 9.5/15 of the height; the panel frames it.
EventCommand ShowPanel(int indent = 0) {
    return Cmd(150, {0, kPanelPicture, 0, 1, 1, 1, 255, 8, 292, 100, 0, 0}, {"Picture/Panel.png"}, indent);
}
EventCommand ErasePanel(int indent = 0) { return Cmd(150, {2, kPanelPicture}, {}, indent); }

EventCommand Say(const std::string& text, int indent = 0) { return Cmd(101, {}, {text}, indent); }

EventPage Page(int trigger, std::vector<EventCommand> commands) {
    EventPage page;
    page.conditions.trigger = static_cast<uint8_t>(trigger);
    page.commands = std::move(commands);
    page.commands.push_back(Cmd(0));
    return page;
}

MapEventData Event(int id, const std::string& name, int x, int y, EventPage page) {
    MapEventData event;
    event.id = id;
    event.name = name;
    event.x = x;
    event.y = y;
    event.pages = {std::move(page)};
    return event;
}

MapEventData Transfer(int id, int x, int y, int toMap, int toX, int toY) {
    return Event(id, "Door", x, y, Page(3, {Cmd(130, {-1, toX, toY, toMap})}));
}

MapEventData Villager(bool wanders) {
    const std::string name = "\\c[3]Mira\\c[0]\n";
    std::vector<EventCommand> talk{
        Cmd(121, {kVariable + kShowcaseTalks, 1, 0, kAssignAdd}),
        ShowPanel(),
        Say(name + "Welcome to Dunro village! You have been\nhere for \\v[" + std::to_string(kShowcasePlaySeconds) +
            "] seconds. What shall we do?"),
        // Cancel picks the third line.
        Cmd(102, {0x40 | 3}, {"Save the game", "Show me a picture", "Goodbye"}),
        Cmd(401, {2}),
        // The save command gives no result, so the slot is asked afterwards. The stamp is one past the
        // slot's own: reading it back tells the save just written from one left by an earlier game.
        Cmd(221, {kVariable + kSaveStamp, 1, kVariable + kSaveStamp}, {}, 1),
        Cmd(121, {kVariable + kSaveStamp, 1, 0, kAssignAdd}, {}, 1),
        // Saved without the talk's panel: a continued game starts on the open map.
        ErasePanel(1),
        Cmd(220, {0, 1}, {}, 1),
        ShowPanel(1),
        Cmd(221, {kVariable + kSaveReadBack, 1, kVariable + kSaveStamp}, {}, 1),
        Cmd(111, {1, kVariable + kSaveReadBack, kVariable + kSaveStamp, 2}, {}, 1),
        Cmd(401, {1}, {}, 1),
        Say(name + "Your journey is saved in slot 1.", 2),
        Cmd(420, {0}, {}, 1),
        Say(name + "I could not save your journey. Is the\ngame folder read-only?", 2),
        Cmd(499, {}, {}, 1),
        Cmd(401, {3}),
        ErasePanel(1),
        Cmd(150, {0, kStarPicture, 0, 1, 1, 1, 255, 240, 30, 100, 0, 0}, {"Picture/Star.png"}, 1),
        Cmd(180, {60}, {}, 1),
        // Drifts up and right while it fades out.
        Cmd(150, {1, kStarPicture, 90, 1, 1, 1, 0, 420, -40, 100, 0, 0}, {}, 1),
        Cmd(180, {90}, {}, 1),
        Cmd(150, {2, kStarPicture}, {}, 1),
        Cmd(401, {4}),
        Say(name + "Goodbye, and safe travels!", 1),
        Cmd(499),
        ErasePanel(),
    };
    EventPage walking = Page(0, std::move(talk));
    walking.graphicFile = "CharaChip/Mira.png";
    walking.route.moveType = wanders ? 2 : 0;
    walking.route.moveSpeed = 2;
    walking.route.moveFrequency = 2;
    walking.route.options = 2;  // walking animation
    // The later page wins while its conditions hold: she stands still while the player is next to
    // her (a tile or less away both ways), so she no longer steps away just as the player arrives.
    EventPage waiting = walking;
    waiting.route.moveType = 0;
    for (size_t slot = 0; slot < 2; ++slot) {
        waiting.conditions.flags[slot] = (3 << 4) | 1;  // used, left <= right
        waiting.conditions.leftCodes[slot] = kVariable + (slot == 0 ? kMiraDistanceX : kMiraDistanceY);
        waiting.conditions.rightCodes[slot] = 1;
    }
    MapEventData mira = Event(1, "Mira", P::kVillagerX, P::kVillagerY, std::move(walking));
    mira.pages.push_back(std::move(waiting));
    mira.pageCount = 2;
    return mira;
}

MapEventData SignPost() {
    EventPage page = Page(3, {ShowPanel(), Say("North: Oren's shop.  East: the pond.  Walk on, traveller!"),
                              ErasePanel()});
    page.tileId = kChipSign;
    return Event(2, "Sign", P::kSignX, P::kSignY, std::move(page));
}

MapEventData Shopkeeper() {
    EventPage page = Page(0, {ShowPanel(), Say("\\c[1]Oren\\c[0]\nYou reached me across the counter. Come again!"),
                              ErasePanel()});
    page.graphicFile = "CharaChip/Oren.png";
    return Event(1, "Shopkeeper", 9, 6, std::move(page));
}

bool IsPondWater(int x, int y) {
    if (x < 16 || x > 22 || y < 12 || y > 16) return false;
    return !(x == 22 && y == 12) && !(x == 16 && y == 16) && !(x == 22 && y == 13);
}

// Each quarter takes its image row from its two side neighbours and the corner between them.
int32_t WaterValue(int x, int y) {
    int32_t digits = 0;
    for (int q = 0; q < 4; ++q) {
        const int dx = q % 2 == 0 ? -1 : 1, dy = q < 2 ? -1 : 1;
        const bool side = IsPondWater(x + dx, y), above = IsPondWater(x, y + dy), corner = IsPondWater(x + dx, y + dy);
        const int row = side && above ? (corner ? 0 : 4) : above ? 1 : side ? 2 : 3;
        digits = digits * 10 + row;
    }
    return kWater + digits;
}

int32_t VillageCell(int layer, int x, int y) {
    static const std::set<std::pair<int, int>> kTrees{{2, 12}, {4, 15}, {8, 17}, {16, 4}, {22, 5}, {27, 8},
                                                       {12, 3}, {14, 17}, {2, 3}, {25, 14}, {18, 7}};
    const bool house = x >= 3 && x <= 9 && y >= 3 && y <= 6;
    const bool path = (y == 10 && x >= 1 && x <= 28) || (x == 6 && y >= 7 && y <= 10);
    const bool door = x == P::kDoorX && y == P::kDoorY;
    if (layer == 0) {
        if (house) return y <= 4 ? kChipRoof : (y == 5 && (x == 4 || x == 8)) ? kChipWindow : kChipWall;
        if (path) return kChipPath;
        if (IsPondWater(x, y)) return WaterValue(x, y);
        return (x * 7 + y * 13) % 17 == 0 ? kChipFlowers : kChipGrass;
    }
    if (layer == 1) {
        if (door) return kChipDoor;
        const bool border = x == 0 || y == 0 || x == 29 || y == 19;
        if ((border && !path) || kTrees.count({x, y}) != 0) return kChipTree;
        if (x >= 9 && x <= 13 && y >= 13 && y <= 15) return kChipTallGrass;
    }
    return kEmpty;
}

int32_t HouseCell(int layer, int x, int y) {
    const bool inside = x >= 6 && x <= 13 && y >= 5 && y <= 10;
    const bool wall = x >= 5 && x <= 14 && y >= 3 && y <= 11 && !inside;
    if (layer == 0) {
        if (inside) return (x >= 8 && x <= 11 && y >= 9) ? kChipRug : kChipFloor;
        if (wall) return (y == 3 && (x == 7 || x == 12)) ? kChipWindow : kChipWall;
        return kEmpty;  // black around the room
    }
    if (layer == 1) {
        if (x == 9 && y == 11) return kChipDoor;
        if (y == 7 && x >= 7 && x <= 12) return kChipCounterTop;
    }
    return kEmpty;
}

TileSetFixture Tileset() {
    TileSetFixture set;
    set.name = "Village";
    set.chipFiles.assign(32, "");
    set.chipFiles[0] = "MapChip/Village.png";
    set.chipFiles[1] = "MapChip/Water.png";
    set.chipAttributes.assign(32 + kShowcaseChipCount, 0);
    set.terrainTags.assign(32 + kShowcaseChipCount, 0);
    auto at = [&set](int chip) -> int32_t& { return set.chipAttributes[static_cast<size_t>(32 + chip)]; };
    set.chipAttributes[1] = 0xF;  // water
    for (int chip : {kChipWall, kChipTree, kChipRoof, kChipWindow}) at(chip) = 0xF;
    at(kChipCounterTop) = 0xF | 0x80;
    at(kChipTallGrass) = 0x40;
    return set;
}

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

bool WriteShowcaseGame(const std::string& folder, const ShowcaseOptions& showcase) {
    DemoGameOptions options;
    options.title = "Dunro Village";
    options.graphicDirections = 4;
    options.moveDirections = 4;
    options.wholeTileSteps = true;  // doors and counters line up with the player
    options.startMap = kVillageMap;
    options.startX = P::kStartX;
    options.startY = P::kStartY;
    options.playerGraphic = "CharaChip/Hero.png";
    options.followers = {"CharaChip/Friend.png"};
    options.messageCursorImage = "SystemFile/Pause.png";
    options.tileSets = {Tileset()};
    options.soundFiles[0] = {"Sound/Theme.wav"};
    options.soundFiles[2] = {"Sound/Choice.wav"};

    DemoMap village;
    village.name = "Village";
    village.file = "MapData/Village.mps";
    village.width = 30;
    village.height = 20;
    village.bgm = 0;
    village.fill = VillageCell;
    village.events = {Villager(showcase.villagerWanders), SignPost(),
                      Transfer(3, P::kDoorX, P::kDoorY, kHouseMap, 9, 10)};
    DemoMap house;
    house.name = "House";
    house.file = "MapData/House.mps";
    house.width = 20;
    house.height = 15;
    house.bgm = 0;
    house.fill = HouseCell;
    house.events = {Shopkeeper(), Transfer(2, 9, 11, kVillageMap, P::kDoorX, P::kDoorY + 1)};
    options.maps = {village, house};

    // Once at the start: the choices get their window frame.
    options.commonEvents.push_back(CommonEvent());
    CommonEvent& setup = options.commonEvents.back();
    setup.name = "Setup";
    setup.trigger = 0x21;  // auto start while the variable is 0
    setup.conditionCode = kVariable + kSetupDone;
    // A journey saved in slot 1 can be continued: the load replaces the whole game, this event
    // included, so "New game" is what runs on.
    setup.commands = {
        Cmd(121, {kChoiceFrameShown, 1, 0, 0}),
        Cmd(121, {kVariable + kSetupDone, 1, 0, 0}),
        Cmd(122, {kVariable + kSaveFound, kReadFile, 0}, {"<<GET_FILE_EXIST>>Save/SaveData01.sav"}),
        Cmd(111, {1, kVariable + kSaveFound, 1, 0x10 | 2}),
        Cmd(401, {1}),
        ShowPanel(1),
        Say("A saved journey waits in slot 1.", 1),
        Cmd(102, {0x10 | 2}, {"Continue", "New game"}, 1),  // no cancel: one of the two
        Cmd(401, {2}, {}, 1),
        Cmd(220, {1, 1}, {}, 2),
        Cmd(499, {}, {}, 1),
        ErasePanel(1),
        Cmd(499),
        Cmd(0),
    };

    // Whether the player stands next to Mira, each frame (her waiting page reads it).
    options.commonEvents.push_back(CommonEvent());
    CommonEvent& near = options.commonEvents.back();
    near.name = "Next to Mira";
    near.trigger = 3;
    near.commands = {Cmd(121, {kVariable + kMiraDistanceX, kPlayerTileX, kMiraTileX, kAbsoluteOfDifference}),
                     Cmd(121, {kVariable + kMiraDistanceY, kPlayerTileY, kMiraTileY, kAbsoluteOfDifference}),
                     Cmd(0)};

    options.commonEvents.push_back(CommonEvent());
    CommonEvent& clock = options.commonEvents.back();
    clock.name = "Play time";
    clock.trigger = 3;  // parallel, whatever the variables say
    clock.commands = {Cmd(180, {60}), Cmd(121, {kVariable + kShowcasePlaySeconds, 1, 0, kAssignAdd}), Cmd(0)};
    for (const CommonEvent& event : showcase.extraCommonEvents) options.commonEvents.push_back(event);
    if (showcase.endAfterFrames > 0) {
        options.commonEvents.push_back(CommonEvent());
        options.commonEvents.back().name = "End";
        options.commonEvents.back().trigger = 3;
        options.commonEvents.back().commands = {Cmd(180, {showcase.endAfterFrames}), Cmd(175), Cmd(0)};
    }
    options.packed = showcase.packed;
    options.archiveKey = showcase.archiveKey;

    options.images = {
        {"MapChip/Village.png", ShowcaseTilesetImage()},
        {"MapChip/Water.png", ShowcaseWaterImage()},
        {"CharaChip/Hero.png", FigureSheet({{90, 56, 30, 255}, {244, 204, 164, 255}, {52, 96, 200, 255}, {60, 60, 80, 255}})},
        {"CharaChip/Friend.png", FigureSheet({{30, 30, 36, 255}, {226, 180, 140, 255}, {200, 110, 40, 255}, {90, 60, 50, 255}})},
        {"CharaChip/Oren.png", FigureSheet({{235, 235, 235, 255}, {240, 196, 160, 255}, {60, 150, 80, 255}, {110, 80, 60, 255}})},
        {"CharaChip/Mira.png", FigureSheet({{150, 40, 30, 255}, {236, 190, 150, 255}, {170, 70, 170, 255}, {90, 40, 100, 255}})},
        {"Picture/Panel.png", ShowcasePanelImage(kPanelW, kPanelH)},
        {"Picture/Star.png", ShowcaseStarImage()},
        {"SystemFile/Pause.png", ShowcasePauseImage()},
    };
    options.dataFiles = {{"Sound/Theme.wav", Bytes(ShowcaseMusicWav())}, {"Sound/Choice.wav", Bytes(ShowcaseChoiceWav())}};
    return WriteDemoGame(folder, options);
}

}  // namespace dunro_test
