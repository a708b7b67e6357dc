/*
 * Checks SaveSystemState and LoadSystemState, which move a SystemState through the shared buffer
 * g_SaveBuffer and its cursor g_SavePos. A write runs twice, first with g_SaveCountOnly set to
 * measure the size and then for real. ReadPart sets up a read with the size, the version and the
 * overrun flag, and a read fails with g_SaveOverrun set when the bytes run out. The tests cover
 * round trips, the fixed size of an empty part, the layouts of versions 96, 97 and 120, merges
 * into an existing record, and bodies that are cut short or claim too much.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "data/save/save_buffer.h"
#include "localisation/localize.h"
#include "state/system_state.h"
#include "state/system_state_save.h"

namespace {

// Fields 1-46 with empty texts and lists; fields 1-87 likewise.
constexpr size_t kBytesThroughField46 = 162;
constexpr size_t kBytesThroughField87 = 306;
constexpr size_t kEmptyPartBytes = 497;

std::vector<uint8_t> WritePart(const SystemState& state) {
    // The buffer is emptied and the cursor rewound before the measuring pass, so that bytes from
    // an earlier write or read cannot reach the result.
    g_SaveBuffer.clear();
    g_SavePos = 0;
    g_SaveCountOnly = 1;
    SaveSystemState(state);
    // The counting pass only advances g_SavePos; the real pass must end at the same position, or
    // the measured size would not match the bytes written.
    const int32_t measured = g_SavePos;
    g_SaveCountOnly = 0;
    g_SavePos = 0;
    SaveSystemState(state);
    EXPECT_EQ(g_SavePos, measured);
    return std::vector<uint8_t>(g_SaveBuffer.begin(), g_SaveBuffer.begin() + g_SavePos);
}

// Reads the bytes as a body of that version; the number of bytes the reader took, or -1 when it
// ran out.
int ReadPart(const std::vector<uint8_t>& bytes, SystemState& into, int16_t version) {
    g_SaveBuffer = bytes;
    g_SaveSize = static_cast<int32_t>(bytes.size());
    g_SavePos = 0;
    // The overrun flag is cleared here so that each read reports only its own failure.
    g_SaveOverrun = 0;
    g_SaveTextIsUtf8 = 1;
    g_SaveVersion = version;
    return LoadSystemState(into) == 1 ? g_SavePos : -1;
}

// Clears the two lists that a fresh record may fill, so that every text and list written is empty.
SystemState EmptyListsState() {
    SystemState s;
    s.fontFaceNames.clear();
    s.extraTexts.clear();
    return s;
}

// Appends v in the machine's own byte order, the order memcpy copies it in, so that bodies can be
// built by hand.
void PutI32(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

class SystemStateSaveTest : public ::testing::Test {
protected:
    // Loading may change g_UiLanguage and the sound-row test fills g_SystemDb, so both are put
    // back; TearDown also returns g_SaveVersion to 139, the version the round trips read as.
    void SetUp() override {
        savedLanguage_ = g_UiLanguage;
        g_SystemDb = Database();
    }
    void TearDown() override {
        g_UiLanguage = savedLanguage_;
        g_SystemDb = Database();
        g_SaveVersion = 139;
    }
    int savedLanguage_ = 0;
};

TEST_F(SystemStateSaveTest, EveryGroupRoundTrips) {
    SystemState a;
    a.headBytes = {7, 9};
    a.playTimeSeconds = 3600;
    a.keptValue = -5;
    a.currentBgm = 4;
    a.currentBgs = 2;
    a.speedFactor = 0.5f;
    a.speedMode = 1;
    a.messageLayout = {1, 2, 3, 4, 5};
    a.choiceSounds = {6, 7, 8};
    a.choiceInitialCursor = 2;
    a.toneCurrent = {-10, 20, -30};
    a.toneTarget = {40, -50, 60};
    a.toneStart = {1, 2, 3};
    a.toneFramesLeft = 11;
    a.toneDuration = 12;
    a.flashColour = {255, 300, 510};
    a.flashFramesLeft = 4;
    a.flashDuration = 9;
    a.farView = {3, -1, 2};
    a.fog = {4, 1, 1, 2, 128};
    a.autoMoveWhileEvents = 1;
    a.playerShadow = 3;
    a.keyRepeatFirst = 20;
    a.keyRepeatNext = 4;
    a.pauseCursorX = 33;
    a.messageSpeed = 2;
    a.messageWait = 0;
    a.choiceShown = 1;
    a.screenScroll = 77;
    a.textShadow = 1;
    a.transitionGraphic = 5;
    a.transitionFlag = 1;
    a.partyTexts = {"first", "二番目"};
    a.followerShadows = {1, 2, 3, 4, 5};
    a.keyConfig.keySub = 190;
    a.keyConfig.padCancel = 0x80;
    a.partySeparation = 2;
    a.messagePrefix = "<";
    a.messageSuffix = ">";
    a.frameCounter = 123456;
    a.masterVolumes = {50, 60, 70};
    a.bgmFileName = "BGM/a.ogg";
    a.bgmEntryPitch = 110;
    a.bgsFileName = "BGS/b.ogg";
    a.bgsEntryLoopMs = 900;
    a.farViewFile = "far.png";
    a.fogFile = "fog.png";
    a.cursorShown = 0;
    a.partyDisplay = 0;
    a.extendedZoomDrawing = 0;
    a.extraTexts = {"x", "y", "z", "", ""};
    a.characterDrawOffset = 6;
    a.moveRouteOption = 2;
    a.playerCentreFix = {3, 4};
    a.leftStickDirection = 1;
    a.effectsActive = 1;
    a.layerA.mode = 1;
    a.layerA.target = {90, 10, -10};
    a.layerB.start = {5, 6, 7};
    a.layerB.blurDuration = 30;
    a.effectValue = 8;
    a.choiceMarginX = 14;
    a.uiLanguageOverride = -1;
    a.windowTitleOverride = "Title";
    a.fontFaceNames = {"A", "B", "C", "D", "E"};

    const std::vector<uint8_t> written = WritePart(a);
    // A default record must write different bytes, or the round trip below would prove nothing
    // about the fields set above.
    ASSERT_NE(written, WritePart(SystemState()));
    SystemState b;
    // The reader must take exactly the written bytes, and writing the read record again must give
    // the same bytes.
    ASSERT_EQ(ReadPart(written, b, 139), static_cast<int>(written.size()));
    EXPECT_EQ(WritePart(b), written);
    EXPECT_EQ(b.partyTexts[1], "二番目");
    EXPECT_EQ(b.layerA.target[0], 90);
    EXPECT_EQ(b.keyConfig.keySub, 190);
    EXPECT_FLOAT_EQ(b.speedFactor, 0.5f);
    // What the save holds wins over the fresh record's defaults.
    EXPECT_EQ(b.partyDisplay, 0);
    EXPECT_EQ(b.extendedZoomDrawing, 0);
    EXPECT_EQ(b.messageWait, 0);
}

TEST_F(SystemStateSaveTest, EmptyTextsAndListsMakeTheFixedSize) {
    EXPECT_EQ(WritePart(EmptyListsState()).size(), kEmptyPartBytes);
}

TEST_F(SystemStateSaveTest, OlderVersionsReadTheirOwnLayout) {
    SystemState source = EmptyListsState();
    source.screenScroll = 4242;
    const std::vector<uint8_t> full = WritePart(source);
    // The first 162 bytes, fields 1 to 46, are shared by every version built here.
    const std::vector<uint8_t> head(full.begin(), full.begin() + kBytesThroughField46);

    // Version 96 holds an extra value after field 46 and nothing after field 47.
    std::vector<uint8_t> v96 = head;
    // 999 fills the extra value, and 4242 is then read as screenScroll.
    PutI32(v96, 999);
    PutI32(v96, 4242);
    SystemState old96;
    EXPECT_EQ(ReadPart(v96, old96, 96), static_cast<int>(v96.size()));
    EXPECT_EQ(old96.screenScroll, 4242);

    std::vector<uint8_t> v97 = head;
    PutI32(v97, 4242);
    SystemState old97;
    // These values are preset because a version 97 body does not hold them; the read must leave
    // them as they are.
    old97.textShadow = 3;
    old97.messageMouseInput = 4;
    EXPECT_EQ(ReadPart(v97, old97, 97), static_cast<int>(v97.size()));
    EXPECT_EQ(old97.screenScroll, 4242);
    EXPECT_EQ(old97.textShadow, 3);
    EXPECT_EQ(old97.messageMouseInput, 4);

    // Version 120 ends after field 87; fields 88 and 90 become 0, the rest keep their values.
    const std::vector<uint8_t> v120(full.begin(), full.begin() + kBytesThroughField87);
    SystemState old120;
    // Preset so that the test can tell the fields a short body zeroes from those it leaves alone.
    old120.characterDrawOffset = 5;
    old120.textInputAntialias = 6;
    old120.moveRouteOption = 7;
    old120.fontThickness = 9;
    EXPECT_EQ(ReadPart(v120, old120, 120), static_cast<int>(v120.size()));
    EXPECT_EQ(old120.characterDrawOffset, 0);
    EXPECT_EQ(old120.textInputAntialias, 6);
    EXPECT_EQ(old120.moveRouteOption, 0);
    EXPECT_EQ(old120.fontThickness, 9);
    EXPECT_EQ(old120.extendedZoomDrawing, 1) << "saves before 137 keep the fresh record's map expansion";
}

TEST_F(SystemStateSaveTest, SavedFontNamesReplaceOnlyTheirSlots) {
    SystemState source;
    source.fontFaceNames = {"One", "Two", "Three"};
    SystemState target;
    target.fontFaceNames = {"a", "b", "c", "d", "e"};
    // The three saved names replace the first three of the target's five names; the list is not
    // cut to the saved length.
    ReadPart(WritePart(source), target, 139);
    EXPECT_EQ(target.fontFaceNames, (std::vector<std::string>{"One", "Two", "Three", "d", "e"}));
}

TEST_F(SystemStateSaveTest, LanguageOverrideSetsTheInterfaceLanguage) {
    struct Case {
        int saved;
        int before;
        int after;
    };
    // A saved 7 sets language 1, 0 and -5 set 0, and -1 leaves the language as it was before the
    // read.
    for (Case c : {Case{7, 0, 1}, Case{0, 1, 0}, Case{-5, 1, 0}, Case{-1, 1, 1}, Case{-1, 0, 0}}) {
        SystemState source;
        source.uiLanguageOverride = c.saved;
        g_UiLanguage = c.before;
        SystemState target;
        ReadPart(WritePart(source), target, 139);
        EXPECT_EQ(g_UiLanguage, c.after) << c.saved;
    }
}

TEST_F(SystemStateSaveTest, SoundRowsPlayedByFileNameAreSavedAsMinusThree) {
    g_SystemDb.SetTypeCount(3);
    g_SystemDb.SetDataCount(1, 20);
    g_SystemDb.SetDataCount(2, 15);
    struct Case {
        int bgm, bgs, savedBgm, savedBgs;
    };
    // With these counts, BGM rows 10 and 19 and BGS row 5 come back as -3, while BGM 9, BGS 4 and
    // the values -1 and -3 come back unchanged.
    for (Case c : {Case{10, 5, -3, -3}, Case{9, 4, 9, 4}, Case{19, -1, -3, -1}, Case{-3, -3, -3, -3}}) {
        SystemState source;
        source.currentBgm = c.bgm;
        source.currentBgs = c.bgs;
        SystemState target;
        ReadPart(WritePart(source), target, 139);
        EXPECT_EQ(target.currentBgm, c.savedBgm) << c.bgm;
        EXPECT_EQ(target.currentBgs, c.savedBgs) << c.bgs;
    }
}

TEST_F(SystemStateSaveTest, CutOrHostileBodiesStopWithTheOverrunFlag) {
    const std::vector<uint8_t> full = WritePart(EmptyListsState());
    // Every cut fails, from no bytes at all to one byte short of the whole part; 161 is one byte
    // short of the end of field 46.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{161}, size_t{300}, full.size() - 1}) {
        SystemState target;
        EXPECT_EQ(ReadPart(std::vector<uint8_t>(full.begin(), full.begin() + cut), target, 139), -1) << cut;
        EXPECT_EQ(g_SaveOverrun, 1) << cut;
    }
    // Field 53 claims 2^31 - 1 texts: refused before anything is sized from it.
    std::vector<uint8_t> hostile(full.begin(), full.begin() + 183);
    PutI32(hostile, 0x7FFFFFFF);
    // 400 zero bytes follow, more than the rest of an empty part, so the read does not fail merely
    // because the bytes run out.
    hostile.resize(hostile.size() + 400, 0);
    SystemState target;
    EXPECT_EQ(ReadPart(hostile, target, 139), -1);
    EXPECT_EQ(g_SaveOverrun, 1);
    // No party text is made from the claimed count.
    EXPECT_TRUE(target.partyTexts.empty());
}

TEST_F(SystemStateSaveTest, CopiedInterpreterCallsPointAtTheirCopiedCallers) {
    SystemState a;
    // The main interpreter's commands and currentCommand point into its own localCommands, and
    // each child's parent points at its caller, so a copy has to move every such pointer to the
    // copy's own members.
    a.mainInterpreter.localCommands.resize(3);
    a.mainInterpreter.commands = &a.mainInterpreter.localCommands;
    a.mainInterpreter.currentCommand = &a.mainInterpreter.localCommands[2];
    Game_Interpreter& child = a.mainInterpreter.AddChild();
    child.line = 4;
    Game_Interpreter& grandchild = child.AddChild();
    grandchild.line = 9;

    // The copy constructor is checked here, and copy assignment at c = b below.
    SystemState b = a;
    ASSERT_EQ(b.mainInterpreter.children.size(), 1u);
    Game_Interpreter& copiedChild = b.mainInterpreter.children.front();
    EXPECT_EQ(copiedChild.parent, &b.mainInterpreter);
    EXPECT_EQ(copiedChild.line, 4);
    ASSERT_EQ(copiedChild.children.size(), 1u);
    EXPECT_EQ(copiedChild.children.front().parent, &copiedChild);
    EXPECT_EQ(copiedChild.children.front().line, 9);
    EXPECT_EQ(b.mainInterpreter.commands, &b.mainInterpreter.localCommands);
    EXPECT_EQ(b.mainInterpreter.currentCommand, &b.mainInterpreter.localCommands[2]);

    SystemState c;
    c = b;
    EXPECT_EQ(c.mainInterpreter.children.front().parent, &c.mainInterpreter);
}

}  // namespace
