/*
 * Tests reading common events from CommonEvent.dat and from ".common" files into the global list
 * g_CommonEvents. SetUp clears the file layer, the language settings, the Data and Common folders
 * and the list, so each test starts empty. Load runs LoadCommonEventFile and captures stderr,
 * where message boxes appear when headless, so tests can count messages such as the read-failure
 * caption. Records come from writer fixtures or hand-written bytes. The tests check slot
 * numbering, marker handling, every truncation, the name index, list resizing, run conditions and
 * peak memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/files/common_event.h"
#include "data/files/data_file_header.h"
#include "interpreter/event_conditions.h"
#include "localisation/localize.h"
#include "services/startup_state.h"
#include "support/allocation_peak.h"
#include "support/common_event_writer.h"
#include "support/data_file_writer.h"
#include "support/event_command_writer.h"
#include "support/event_data_files.h"
#include "text/text_convert.h"
#include "support/text_count.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::CommonEventDatBody;
using dunro_test::CommonEventRecordFixture;
using dunro_test::CommonFileBytes;
using dunro_test::DataFileFixture;
using dunro_test::MakeEventCommand;
using dunro_test::NamedCommonEvent;

// Relative path: SetUp sets the data folder to "Data/", and LoadCommonEventFile is expected to
// read this file.
constexpr char kDatPath[] = "Data/BasicData/CommonEvent.dat";
// Caption of the message shown for an unknown marker; tests count how often it appears.
constexpr char kVersionCaption[] = "[Read Failure]";

class CommonEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file layer and the folder globals are reset before the folders are removed, so no
        // earlier test's state leaks in.
        ResetFileLayerForTest();
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        g_TextCodePage = 1;
        g_UiLanguage = 1;
        fs::remove_all("Data");
        fs::remove_all("Common");
        // Replacing the list and clearing the name index makes slot counts and ids start from
        // zero.
        g_CommonEvents = CommonEventList();
        g_CommonEventNameIndex.clear();
    }
    // BuildDataFile wraps the body in the common-event layout's header, and the fixture chooses
    // header form, keys and text encoding.
    static void WriteDat(const std::vector<uint8_t>& body, const DataFileFixture& fixture = {}) {
        dunro_test::WriteBytesFile(kDatPath, dunro_test::BuildDataFile(kCommonEventLayout, fixture, body));
    }
    // Loads the file; the message boxes shown meanwhile (headless: on stderr) go to `boxes`.
    static bool Load(std::string& boxes) {
        ::testing::internal::CaptureStderr();
        // Only kLoaded counts as success; kFailed and kStopped both give false.
        const bool ok = LoadCommonEventFile() == DataFileLoad::kLoaded;
        boxes = ::testing::internal::GetCapturedStderr();
        return ok;
    }
    // Fills every editor-data list with distinct values at odd positions, so each field's round
    // trip can be checked. Sizes are b1 13, b2 to b4 10, b5 5 and cTexts 100. The pushed command
    // gives two commands in all, the first holding 101.
    static CommonEventRecordFixture FullRecord(const std::string& name) {
        CommonEventRecordFixture r = NamedCommonEvent(name, 101);
        r.event.commands.push_back(MakeEventCommand({0}));
        CommonEventEditorData& d = r.event.editorData;
        d.byteList = {1, 2};
        d.text = "t";
        d.b1.assign(13, "arg");
        d.b2.assign(10, 0);
        d.b2[9] = 9;
        d.b3.assign(10, {});
        d.b3[0] = {"x", "y"};
        d.b4.assign(10, {});
        d.b4[1] = {4, 5, 6};
        d.b5.assign(5, 0);
        d.b5[4] = -4;
        d.cValue = 77;
        d.cTexts.assign(100, "c");
        d.dText = "memo";
        d.eText = "ret";
        r.event.returnSelfIndex = 4;
        return r;
    }
};

// Written byte by byte from the file's tables: a plain header with kind "C" and UTF-8 texts, one
// record that ends at marker 1.
TEST_F(CommonEventTest, HandMadeFile) {
    const std::vector<uint8_t> file = {
        0, 'Y', 0, 0, 'O', 'R', 'U', 'B', 'C', 0,  // header
        0x90, 1, 0, 0, 0,                         // version, one event
        0x01, 7, 0, 0, 0, 0x21,                   // marker, stored id 7, trigger
        0x80, 0x84, 0x1E, 0x00, 5, 0, 0, 0,       // condition code 2,000,000 and value 5
        0x0A, 0x0B, 4, 0, 0, 0, 'a', 'b', 'c', 0,  // option bytes, name
        2, 0, 0, 0,                               // two commands
        1, 0x65, 0, 0, 0, 0, 0, 0,                // code 101
        1, 0x66, 0, 0, 0, 1, 0, 0,                // code 102, indent 1: the last, so -1
        1, 0, 0, 0, 0x33, 1, 0, 0, 0, 0,          // byte list {0x33}, empty text
        0x8E,                                     // marker 1: the record ends
        0x90};                                    // end byte
    dunro_test::WriteBytesFile(kDatPath, file);
    std::string boxes;
    ASSERT_TRUE(Load(boxes));
    EXPECT_EQ(boxes, "");
    ASSERT_EQ(g_CommonEvents.size(), 1);
    const CommonEvent& e = g_CommonEvents[0];
    // The stored id is 7, but ids are taken from the slot, so the first event is 0.
    EXPECT_EQ(e.id, 0);
    EXPECT_EQ(e.name, "abc");
    EXPECT_EQ(e.trigger, 0x21);
    EXPECT_EQ(e.conditionCode, 2000000);
    EXPECT_EQ(e.conditionValue, 5);
    EXPECT_EQ(e.optionBytes[0], 0x0A);
    EXPECT_EQ(e.optionBytes[1], 0x0B);
    ASSERT_EQ(e.commands.size(), 2u);
    EXPECT_EQ(e.commands[0].args, (std::vector<int32_t>{101}));
    EXPECT_EQ(e.commands[1].args, (std::vector<int32_t>{-1}));
    EXPECT_EQ(e.commands[1].indent, 1);
    EXPECT_EQ(e.editorData.byteList, (std::vector<uint8_t>{0x33}));
    // The record ends at marker 1, before the block that holds returnSelfIndex, so it keeps the
    // default of -1.
    EXPECT_EQ(e.returnSelfIndex, -1);
}

TEST_F(CommonEventTest, RecordEndingAtTheFirstMarkerHasTheDefaults) {
    CommonEventRecordFixture r = NamedCommonEvent("short");
    // Zero blocks means the record ends at its first marker.
    r.blocks = 0;
    WriteDat(CommonEventDatBody({r}));
    std::string boxes;
    ASSERT_TRUE(Load(boxes));
    const CommonEventEditorData& d = g_CommonEvents[0].editorData;
    EXPECT_EQ(g_CommonEvents[0].returnSelfIndex, -1);
    // Block B's lists at their defaults: entries the file did not store are empty, and none is held.
    EXPECT_TRUE(d.b1.empty() && d.b2.empty() && d.b3.empty() && d.b4.empty() && d.b5.empty());
}

// Every header form, code-page texts converted; the ids stored (7, 7, 7) are replaced by slots.
TEST_F(CommonEventTest, FullRecordsInEveryFormAndIdsBySlot) {
    for (DataFileForm form : {DataFileForm::kPlain, DataFileForm::kNewer, DataFileForm::kOlder}) {
        // Two code-page bytes stand for one character that must come out as UTF-8 "テ", because
        // fixture.utf8 is false.
        std::vector<CommonEventRecordFixture> records = {FullRecord("\x83\x65"), FullRecord("b"), FullRecord("c")};
        for (auto& r : records) r.event.id = 7;
        DataFileFixture fixture;
        fixture.form = form;
        fixture.keys = {7, 0x80, 200};
        fixture.utf8 = false;
        WriteDat(CommonEventDatBody(records), fixture);
        // Cleared for each form, so slots from the previous form cannot satisfy the checks.
        g_CommonEvents = CommonEventList();
        std::string boxes;
        ASSERT_TRUE(Load(boxes)) << static_cast<int>(form) << boxes;
        ASSERT_EQ(g_CommonEvents.size(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g_CommonEvents[i].id, i);
        const CommonEvent& e = g_CommonEvents[0];
        EXPECT_EQ(e.name, "テ");
        EXPECT_EQ(e.commands.size(), 2u);
        EXPECT_EQ(e.commands[0].args[0], 101);
        const CommonEventEditorData& d = e.editorData;
        EXPECT_EQ(d.byteList, (std::vector<uint8_t>{1, 2}));
        EXPECT_EQ(d.b1.size(), 13u);
        EXPECT_EQ(d.b2[9], 9);
        EXPECT_EQ(d.b3[0], (std::vector<std::string>{"x", "y"}));
        EXPECT_EQ(d.b4[1], (std::vector<int32_t>{4, 5, 6}));
        EXPECT_EQ(d.b5[4], -4);
        EXPECT_EQ(d.cValue, 77);
        EXPECT_EQ(d.cTexts.size(), 100u);
        EXPECT_EQ(d.dText, "memo");
        EXPECT_EQ(d.eText, "ret");
        EXPECT_EQ(e.returnSelfIndex, 4);
    }
}

TEST_F(CommonEventTest, UnknownFirstMarkerShowsTheMessageOnceAndReadsBlockB) {
    CommonEventRecordFixture r = NamedCommonEvent("odd");
    r.blocks = 1;
    // 0x93 at the first marker is unknown. The test expects one version message while block B is
    // still read and the next record starts correctly.
    r.markerOverride[0] = 0x93;
    r.event.editorData.b1 = {"kept"};
    WriteDat(CommonEventDatBody({r, NamedCommonEvent("next")}));
    std::string boxes;
    ASSERT_TRUE(Load(boxes));
    EXPECT_EQ(CountOf(boxes, kVersionCaption), 1u) << boxes;
    EXPECT_EQ(g_CommonEvents[0].editorData.b1[0], "kept");
    EXPECT_EQ(g_CommonEvents[1].name, "next");
}

// A zero marker fails markers 1 to 4 but not 5; any other unknown marker ends the record after the
// version message.
TEST_F(CommonEventTest, MarkerValues) {
    struct Case {
        int blocks;
        int marker;  // index 0..4
        int value;
        bool ok;
    } cases[] = {
        {0, 0, 0, false}, {1, 1, 0, false}, {2, 2, 0, false}, {3, 3, 0, false}, {4, 4, 0, true},
        {1, 1, 0x95, true}, {2, 2, 0x95, true}, {3, 3, 0x95, true}, {4, 4, 0x95, true},
    };
    for (const Case& k : cases) {
        CommonEventRecordFixture r = NamedCommonEvent("m");
        r.blocks = k.blocks;
        // markerOverride[k.marker] replaces the stored marker at that index. A zero value fails at
        // indexes 0 to 3 but loads at index 4, and 0x95 loads at indexes 1 to 4 with a single
        // caption.
        r.markerOverride[static_cast<size_t>(k.marker)] = k.value;
        WriteDat(CommonEventDatBody({r}));
        std::string boxes;
        EXPECT_EQ(Load(boxes), k.ok) << k.blocks << " " << k.value;
        if (k.ok) {
            EXPECT_EQ(CountOf(boxes, kVersionCaption), 1u) << boxes;
        } else {
            EXPECT_NE(boxes.find("is broken"), std::string::npos) << boxes;
        }
    }
}

// Blocks a record does not carry keep what the slot held; block B's lists are reset per record.
TEST_F(CommonEventTest, BlocksARecordLacksKeepEarlierValues) {
    // SetUp runs once per test, so the second load writes over the slot the first load filled.
    WriteDat(CommonEventDatBody({FullRecord("first")}));
    std::string boxes;
    ASSERT_TRUE(Load(boxes));
    CommonEventRecordFixture shorter = NamedCommonEvent("second");
    shorter.blocks = 0;
    WriteDat(CommonEventDatBody({shorter}));
    ASSERT_TRUE(Load(boxes));
    const CommonEvent& e = g_CommonEvents[0];
    EXPECT_EQ(e.name, "second");
    // The shorter record stops before the blocks holding returnSelfIndex and dText, so the values
    // from the first load remain.
    EXPECT_EQ(e.returnSelfIndex, 4);
    EXPECT_EQ(e.editorData.dText, "memo");
    EXPECT_TRUE(e.editorData.b1.empty());  // reset to its default size: empty entries
}

// Versions 0x8F, 0x90 and 0xC9 are accepted, and 0x91 and 0x8E are refused. With 0xC9 the end byte
// 0x90 passes, but 0xC9 as an end byte fails. A count of zero loads an empty list.
TEST_F(CommonEventTest, VersionAndEndBytes) {
    struct Case {
        int version;
        int end;
        int count;
        bool ok;
    } cases[] = {{0x8F, 0x8F, 1, true}, {0x90, 0x90, 1, true}, {0xC9, 0x90, 1, true}, {0x90, 0xC9, 1, false},
                 {0x91, 0x90, 1, false}, {0x8E, 0x90, 1, false}, {0x90, 0x90, 0, true}};
    for (const Case& k : cases) {
        std::vector<CommonEventRecordFixture> records(static_cast<size_t>(k.count), NamedCommonEvent("v"));
        WriteDat(CommonEventDatBody(records, k.version, k.end));
        // Reset for each case, so the size check sees only this load.
        g_CommonEvents = CommonEventList();
        std::string boxes;
        EXPECT_EQ(Load(boxes), k.ok) << k.version << " " << k.end;
        EXPECT_EQ(boxes, "") << k.version << " " << k.end;  // no message either way
        if (k.ok) {
            EXPECT_EQ(g_CommonEvents.size(), k.count);
        }
    }
}

TEST_F(CommonEventTest, MissingAndDamagedFilesReport) {
    std::string boxes;
    // No file has been written yet, so the missing-file path is taken.
    EXPECT_FALSE(Load(boxes));
    EXPECT_NE(boxes.find("[Read Error]"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Failed to read Common event deta."), std::string::npos) << boxes;

    CommonEventRecordFixture zeroMarker = NamedCommonEvent("z");
    // Three damaged bodies: a record marker of 0, an event with no commands, and a body whose
    // count is -1. Each must give the "is broken" error naming the path below the game folder.
    zeroMarker.recordMarker = 0;
    CommonEventRecordFixture emptyList = NamedCommonEvent("e");
    emptyList.event.commands.clear();
    dunro_test::DataBodyWriter negativeCount;
    negativeCount.Byte(0x90).Int(-1).Byte(0x90);
    const std::vector<std::vector<uint8_t>> bodies = {CommonEventDatBody({zeroMarker}),
                                                      CommonEventDatBody({emptyList}), negativeCount.Bytes()};
    for (const auto& body : bodies) {
        WriteDat(body);
        EXPECT_FALSE(Load(boxes));
        EXPECT_NE(boxes.find("[Error]"), std::string::npos) << boxes;
        EXPECT_NE(boxes.find("Exception : \"" + DataFolderBelowGame() + "BasicData/CommonEvent.dat\" is broken."), std::string::npos) << boxes;
    }
}

TEST_F(CommonEventTest, EveryTruncationFailsWithAMessage) {
    const std::vector<uint8_t> whole =
        dunro_test::BuildDataFile(kCommonEventLayout, {}, CommonEventDatBody({FullRecord("a"), FullRecord("b")}));
    // Every prefix shorter than the whole file must fail and show at least one message; none may
    // load silently.
    for (size_t size = 0; size < whole.size(); ++size) {
        dunro_test::WriteFilePrefix(kDatPath, whole, size);
        std::string boxes;
        EXPECT_FALSE(Load(boxes)) << size;
        EXPECT_NE(boxes, "") << size;
    }
}

TEST_F(CommonEventTest, WrongCheckByteRenamesTheFileAndExits) {
    // The forked child renames the file in this test's own folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    DataFileFixture fixture;
    fixture.form = DataFileForm::kOlder;
    fixture.keys = {7, 0x80, 200};
    // A check value off by one in the older header form makes the loader rename the file to
    // ".broken" and exit with code 1.
    fixture.checkDelta = 1;
    WriteDat(CommonEventDatBody({FullRecord("a")}), fixture);
    EXPECT_EXIT((void)LoadCommonEventFile(), ::testing::ExitedWithCode(1), "");
    // Checked in the parent process: in the fast style the child ran in this working directory, so
    // the rename is visible here.
    EXPECT_TRUE(fs::exists("Data/BasicData/CommonEvent.dat.broken"));
    EXPECT_FALSE(fs::exists(kDatPath));
}

TEST_F(CommonEventTest, CommonFileAppendsFromTheGivenSlot) {
    g_CommonEvents.Resize(5);
    g_CommonEvents[4].name = "four";
    dunro_test::WriteBytesFile("Common/three.common", CommonFileBytes({FullRecord("x"), FullRecord("y"), FullRecord("z")}));
    // Loading at slot 10 into a 5-slot list returns the three records read and grows the list to
    // 13. Slots 5 to 9 become default events, and slot 4 is left as it was.
    EXPECT_EQ(LoadCommonFile("Common/three.common", 10), 3);
    ASSERT_EQ(g_CommonEvents.size(), 13);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(g_CommonEvents[i].id, i);
    EXPECT_EQ(g_CommonEvents[4].name, "four");
    for (int i = 5; i < 10; ++i) {
        EXPECT_EQ(g_CommonEvents[i].name, "");
        // The gap slots are default events: trigger 0x20 and one command whose first argument is
        // 0.
        EXPECT_EQ(g_CommonEvents[i].trigger, 0x20);
        ASSERT_EQ(g_CommonEvents[i].commands.size(), 1u);
        EXPECT_EQ(g_CommonEvents[i].commands[0].args[0], 0);
    }
    EXPECT_EQ(g_CommonEvents[10].name, "x");
    EXPECT_EQ(g_CommonEvents[12].name, "z");
    EXPECT_EQ(g_CommonEvents[12].returnSelfIndex, 4);

    // The other magic: texts in the game's code page.
    dunro_test::WriteBytesFile("Common/cp.common", CommonFileBytes({NamedCommonEvent("\x83\x65")}, false));
    // Slot 13 equals the list size, so the new event is appended right after the last one.
    EXPECT_EQ(LoadCommonFile("Common/cp.common", 13), 1);
    EXPECT_EQ(g_CommonEvents[13].name, "テ");
}

// The fuzzer reads ".common" files from memory: that form must give what the path form gives, for
// whole files in both text forms, a wrong magic and every cut, with the list starting the same.
TEST_F(CommonEventTest, CommonFilePathAndMemoryFormsAgree) {
    const std::vector<uint8_t> whole = CommonFileBytes({FullRecord("x"), NamedCommonEvent("y")});
    std::vector<std::vector<uint8_t>> files = {whole, CommonFileBytes({NamedCommonEvent("\x83\x65")}, false)};
    files.push_back(whole);
    // Flipping bit 0x20 of byte 1 breaks the magic.
    files.back()[1] ^= 0x20;
    // Prefixes every 5 bytes, including an empty file, so both forms are compared on many cut
    // points.
    for (size_t size = 0; size < whole.size(); size += 5) files.emplace_back(whole.begin(), whole.begin() + size);
    const auto listNames = [] {
        std::vector<std::string> names;
        for (int i = 0; i < g_CommonEvents.size(); ++i) names.push_back(std::to_string(g_CommonEvents[i].id) + g_CommonEvents[i].name);
        return names;
    };
    for (size_t n = 0; n < files.size(); ++n) {
        // The list is rebuilt before each form, so both loads start from three slots with "two" in
        // the slot being read over.
        const auto start = [] {
            g_CommonEvents = CommonEventList();
            g_CommonEvents.Resize(3);
            g_CommonEvents[2].name = "two";
        };
        start();
        dunro_test::WriteBytesFile("Common/f.common", files[n]);
        const int fromPath = LoadCommonFile("Common/f.common", 2);
        const std::vector<std::string> pathNames = listNames();
        start();
        EXPECT_EQ(LoadCommonFileFromMemory(files[n], 2), fromPath) << n;
        EXPECT_EQ(listNames(), pathNames) << n;
        // Only the first two files are whole; the rest may fail as long as both forms fail the
        // same way.
        if (n < 2) {
            EXPECT_GT(fromPath, 0) << n;
        }
    }
    // A start slot of -1 is refused with -1.
    EXPECT_EQ(LoadCommonFileFromMemory(whole, -1), -1);
}

// A refused name, a wrong magic or any damaged record: -1, and the list is as it was.
TEST_F(CommonEventTest, CommonFileFailuresLeaveTheListUnchanged) {
    g_CommonEvents.Resize(2);
    g_CommonEvents[1].name = "one";

    // The file lies outside the working folder, so the relative, absolute and symlinked paths
    // below all point outside Common.
    const fs::path outside = fs::current_path().parent_path() / ("dunro-outside-" + std::to_string(getpid()) + ".common");
    dunro_test::WriteBytesFile(outside, CommonFileBytes({NamedCommonEvent("evil")}));
    fs::create_directories("Common");
    fs::create_symlink(outside, "Common/link.common");

    CommonEventRecordFixture broken = NamedCommonEvent("broken");
    broken.event.commands.clear();
    dunro_test::WriteBytesFile("Common/damaged.common", CommonFileBytes({NamedCommonEvent("good"), broken}));
    std::vector<uint8_t> wrongMagic = CommonFileBytes({NamedCommonEvent("m")});
    wrongMagic[0] ^= 0x10;
    dunro_test::WriteBytesFile("Common/magic.common", wrongMagic);
    const std::vector<uint8_t> whole = CommonFileBytes({FullRecord("t")});
    // Cut by one byte, so the failure comes at the file's end.
    dunro_test::WriteBytesFile("Common/cut.common", std::vector<uint8_t>(whole.begin(), whole.end() - 1));

    for (const std::string& path : {"../" + outside.filename().string(), outside.string(), std::string("Common/link.common"),
                                   std::string("Common/missing.common"), std::string("Common/damaged.common"),
                                   std::string("Common/magic.common"), std::string("Common/cut.common")}) {
        // Each path must return -1 and leave both the size and slot 1 unchanged, even where the
        // first record was good.
        EXPECT_EQ(LoadCommonFile(path, 2), -1) << path;
        ASSERT_EQ(g_CommonEvents.size(), 2) << path;
        EXPECT_EQ(g_CommonEvents[1].name, "one") << path;
    }
    // Read over a slot the list holds, then damaged: the slot gets its event back.
    EXPECT_EQ(LoadCommonFile("Common/damaged.common", 1), -1);
    ASSERT_EQ(g_CommonEvents.size(), 2);
    EXPECT_EQ(g_CommonEvents[1].name, "one");
    EXPECT_EQ(g_CommonEvents[1].id, 1);
    fs::remove(outside);
}

TEST_F(CommonEventTest, NameIndexLaterIdWinsAndEmptyNamesAreLeftOut) {
    g_CommonEvents.Resize(4);
    g_CommonEvents[0].name = "a";
    g_CommonEvents[2].name = "b";
    g_CommonEvents[3].name = "a";
    // A stale entry must be gone after the rebuild, so the index is rebuilt from scratch.
    g_CommonEventNameIndex["stale"] = 9;
    RebuildCommonEventNameIndex();
    // "a" appears at slots 0 and 3 and maps to 3, and the empty name at slot 1 is left out.
    EXPECT_EQ(g_CommonEventNameIndex, (std::map<std::string, int>{{"a", 3}, {"b", 2}}));
}

TEST_F(CommonEventTest, ListResizeKeepsContentsAndRenumbers) {
    g_CommonEvents.Resize(3);
    g_CommonEvents[1].name = "kept";
    g_CommonEvents[2].id = 99;
    const CommonEvent* first = &g_CommonEvents[0];
    g_CommonEvents.Resize(100);
    // Growing from 3 to 100 keeps element 0 at the same address, so pointers to events stay valid
    // while the list grows.
    EXPECT_EQ(&g_CommonEvents[0], first);  // growing never moves an event
    EXPECT_EQ(g_CommonEvents[1].name, "kept");
    // The id 99 set on slot 2 is replaced by its slot number.
    EXPECT_EQ(g_CommonEvents[2].id, 2);
    g_CommonEvents.Resize(2);
    EXPECT_EQ(g_CommonEvents.size(), 2);
    g_CommonEvents.Clear();
    // After Clear, EnsureOne gives a single event with id 0.
    g_CommonEvents.EnsureOne();
    EXPECT_EQ(g_CommonEvents.size(), 1);
    EXPECT_EQ(g_CommonEvents[0].id, 0);
}

// The run condition compares by the trigger's high nibble; literal codes read as themselves.
TEST_F(CommonEventTest, RunCondition) {
    // The cases are checked by the trigger's high nibble. 0x2 and 0x1 are met for 5 against 5, and
    // 0x0 is not. 0x4 is met for -3 against 5. 0x6 is met for 7 against 5 but not for 6. 0x7 and
    // 0xF are not met.
    struct Case {
        uint8_t trigger;
        int32_t code;
        int32_t value;
        bool met;
    } cases[] = {{0x21, 5, 5, true}, {0x01, 5, 5, false}, {0x11, 5, 5, true}, {0x41, -3, 5, true},
                 {0x61, 7, 5, true}, {0x61, 6, 5, false}, {0x71, 5, 5, false}, {0xF2, 5, 5, false}};
    for (const Case& k : cases) {
        CommonEvent e;
        e.trigger = k.trigger;
        e.conditionCode = k.code;
        e.conditionValue = k.value;
        EXPECT_EQ(CheckRunCondition(e), k.met) << int(k.trigger) << " " << k.code << " " << k.value;
    }
}

// `count` common-event records of the smallest stored form (37 bytes: no name, one command, no
// byte list, ending at marker 1), then zeros up to `claimed` records' room.
void PutMinimalRecords(dunro_test::DataBodyWriter& out, int32_t count, int32_t claimed) {
    for (int32_t i = 0; i < count; ++i) {
        // Marker 1, id i, trigger 0x20, condition code 2,000,000, value 0, two option bytes and an
        // empty name: 1+4+1+4+4+1+1+4 = 20 bytes.
        out.Byte(1).Int(i).Byte(0x20).Int(2000000).Int(0).Byte(0).Byte(0).Int(0);
        // Twelve bytes, bringing the record to 32.
        out.Int(1).Byte(1).Int(0).Byte(0).Byte(0).Byte(0);  // one command: code 0, no text or route
        // An empty byte list and marker 0x8E add 5 bytes, making 37.
        out.Int(0).Byte(0x8E);
    }
    // Zero-filled room up to the claimed count keeps the file as long as claimed. Reading a zero
    // record marker fails, as MissingAndDamagedFilesReport shows.
    for (int32_t i = count; i < claimed; ++i) out.Raw(std::string(37, '\0'));
}

// A file of minimal records, or one whose count claims more records than it holds, costs at most
// 16 times its size while it is read; a ".common" file past its record cap is refused at once.
TEST_F(CommonEventTest, MemoryStaysWithinTheFileOfMinimalRecords) {
    // The peak cannot be measured under a sanitizer's allocator, so the test is skipped there.
    if (!dunro_test::AllocationPeakAvailable()) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    for (const bool claimsMore : {false, true}) {
        SCOPED_TRACE(claimsMore ? "claims more" : "whole");
        constexpr int32_t kRecords = 100000;
        dunro_test::DataBodyWriter body;
        // Version 0x90 followed by a count of 100,000; with claimsMore only half are real records,
        // so loading fails.
        body.Byte(0x90).Int(kRecords);
        PutMinimalRecords(body, claimsMore ? kRecords / 2 : kRecords, kRecords);
        body.Byte(0x90);
        const std::vector<uint8_t> file = dunro_test::BuildDataFile(kCommonEventLayout, {}, body.Bytes());
        dunro_test::WriteBytesFile(kDatPath, file);
        g_CommonEvents = CommonEventList();
        bool loaded = false;
        std::string boxes;
        const int64_t peak = dunro_test::AllocationPeakOf([&] { loaded = Load(boxes); });
        EXPECT_EQ(loaded, !claimsMore);
        // The bound is 16 times the file size whether the load succeeds or fails partway.
        EXPECT_LE(peak, 16 * static_cast<int64_t>(file.size())) << "peak " << peak << " for " << file.size();
    }

    struct Case {
        const char* name;
        int32_t count, held, returned;
    };
    for (const Case& c : {Case{"whole", 8000, 8000, 8000}, Case{"claims more", 8000, 4000, -1},
                          Case{"past the cap", kMaxCommonFileRecords + 1, kMaxCommonFileRecords + 1, -1}}) {
        SCOPED_TRACE(c.name);
        dunro_test::DataBodyWriter common;
        // Writes the ".common" magic and the record count; no header layout is wrapped around this
        // body.
        common.Int(0x030C386D).Int(c.count);
        PutMinimalRecords(common, c.held, c.count);
        g_CommonEvents = CommonEventList();
        int returned = 0;
        const int64_t peak = dunro_test::AllocationPeakOf([&] {
            // The vector is built inside the measured call, so its bytes count toward the peak
            // before it is moved into the loader.
            std::vector<uint8_t> bytes = common.Bytes();
            returned = LoadCommonFileFromMemory(std::move(bytes), 1);
        });
        EXPECT_EQ(returned, c.returned);
        EXPECT_LE(peak, 16 * static_cast<int64_t>(common.Size())) << "peak " << peak << " for " << common.Size();
    }
}

}  // namespace
