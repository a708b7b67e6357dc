/*
 * Tests the file service routines against a scratch game folder that a ScopedGameFolder sets up
 * for each test. The routines covered are splitting paths and making folders under a base, the
 * filter for game-relative names, movie extension checks, merging one folder tree into another, CR
 * LF text writes, the capped error log and the clipboard. Results are judged by what ends up on
 * disk, read back through std::filesystem and the fixture helpers. The permission cases chmod a
 * folder or file read-only and restore it before the test ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "localisation/localize.h"
#include "os/scoped_game_folder.h"
#include "services/file_services.h"
#include "support/fifo_deadline.h"

namespace fs = std::filesystem;

namespace {

TEST(FileServices, CreateFoldersUnder) {
    ScopedGameFolder game("folders");
    const std::string base = g_GameFolder;
    // Both separators split the path: every folder part is made under base, and only the last part
    // is returned.
    EXPECT_EQ(CreateFoldersUnder("Save\\Slot/file.sav", base), "file.sav");
    EXPECT_TRUE(fs::is_directory(game / "Save/Slot"));
    EXPECT_EQ(CreateFoldersUnder("file.sav", base), "file.sav");
    // A trailing separator leaves an empty name to return, but its folder is still made.
    EXPECT_EQ(CreateFoldersUnder("a/", base), "");
    EXPECT_TRUE(fs::is_directory(game / "a"));
    EXPECT_EQ(CreateFoldersUnder("x", base), "x");
    // Existing folders are reused whatever their case; ".." is stripped, so nothing climbs out.
    EXPECT_EQ(CreateFoldersUnder("save/NEW/f.txt", base), "f.txt");
    EXPECT_TRUE(fs::is_directory(game / "Save/NEW"));
    // No second, lower-case folder may appear beside Save.
    EXPECT_FALSE(fs::exists(game / "save"));
    EXPECT_EQ(CreateFoldersUnder("../up/g.txt", base), "g.txt");
    EXPECT_TRUE(fs::is_directory(game / "up"));
    // The check one level above the game folder shows the stripped name did not land outside it.
    EXPECT_FALSE(fs::exists(game.path().parent_path() / "up"));
    // Counting the entries before and after shows that a bare file name creates nothing.
    size_t before = std::distance(fs::directory_iterator(game.path()), fs::directory_iterator());
    EXPECT_EQ(CreateFoldersUnder("f", base), "f");
    EXPECT_EQ(std::distance(fs::directory_iterator(game.path()), fs::directory_iterator()), before);
}

TEST(FileServices, IsSafeGamePath) {
    ScopedGameFolder game("safe");
    fs::path outside = dunro_test::MakeScratchDir("safe_outside");
    // The link "out" reaches a folder outside the game folder, and the cases expect both
    // "out/x.txt" and "OUT" to be refused.
    fs::create_directory_symlink(outside, game / "out");
    fs::create_directory(game / "Save");
    // The cases show that "..x" passes while "a..b" fails, that both separators are accepted, and
    // that a three-byte name with an embedded NUL is refused.
    struct Case {
        std::string path;
        bool safe;
    } cases[] = {
        {"Save/SaveData", true}, {"..x", true},        {"save\\x.sav", true}, {"New/Folder/f.txt", true},
        {"../x", false},         {"a/../b", false},    {"C:/x", false},       {"%TEMP%", false},
        {"//s", false},          {"\\\\s", false},     {"./x", false},        {"x/./y", false},
        {"/etc/passwd", false},  {"\\etc", false},     {"..", false},         {"a/..", false},
        {"a..b", false},         {"out/x.txt", false}, {"OUT", false},        {std::string("a\0b", 3), false},
    };
    // Each case runs with both values of the second argument, and both must give the same answer.
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeGamePath(c.path, 1), c.safe) << c.path;
        EXPECT_EQ(IsSafeGamePath(c.path, 0), c.safe) << c.path;
    }
}

TEST(FileServices, IsMovieFileName) {
    struct Case {
        const char* name;
        bool movie;
    } cases[] = {{"a.MP4", true},  {"b.OgV", true},   {".avi", true},      {"x.mpg", true},
                 {"c.mp3", false}, {"avi", false},    {"a.avi ", false},   {"a.mp5", false},
                 {"", false},      {"a_avi", false}};
    // A name counts only when it ends in a dot plus a listed extension, in any case: ".avi" alone
    // passes, while a trailing space, "a_avi" and the empty name fail.
    for (const Case& c : cases) EXPECT_EQ(IsMovieFileName(c.name), c.movie) << c.name;
}

TEST(FileServices, MoveFolderTreeMergesAndReplaces) {
    ScopedGameFolder game("move");
    WriteFixtureFile(game / "Data/_NetDownloadData/new.txt", "new");
    WriteFixtureFile(game / "Data/_NetDownloadData/Game.dat", "fresh");
    WriteFixtureFile(game / "Data/_NetDownloadData/.keep", "k");
    WriteFixtureFile(game / "Data/_NetDownloadData/Sub/deep.txt", "deep");
    WriteFixtureFile(game / "Data/game.DAT", "stale");
    // Two nested 200-character folders make a path of over 400 characters, which the move must
    // carry over whole.
    const std::string longName(200, 'n');
    WriteFixtureFile(game / "Data/_NetDownloadData" / longName / longName / "f.txt", "long");

    // "data" differs from the existing "Data" only in case, so the tree is merged into the
    // existing folder. "Game.dat" replaces "game.DAT" under the existing spelling.
    ASSERT_TRUE(MoveFolderTree("Data/_NetDownloadData", "data"));
    EXPECT_EQ(ReadFixtureFile(game / "Data/new.txt"), "new");
    EXPECT_EQ(ReadFixtureFile(game / "Data/game.DAT"), "fresh");  // replaced under its own spelling
    EXPECT_FALSE(fs::exists(game / "Data/Game.dat"));
    EXPECT_EQ(ReadFixtureFile(game / "Data/Sub/deep.txt"), "deep");
    EXPECT_EQ(ReadFixtureFile(game / "Data" / longName / longName / "f.txt"), "long");  // never cut
    EXPECT_TRUE(fs::exists(game / "Data/_NetDownloadData/.keep"));  // dot files stay
    // Emptied subfolders leave the source, while the source folder itself remains because it still
    // holds ".keep".
    EXPECT_FALSE(fs::exists(game / "Data/_NetDownloadData/Sub"));
    EXPECT_FALSE(fs::exists(game / "Data/_NetDownloadData/new.txt"));
}

TEST(FileServices, MoveFolderTreeRefusals) {
    ScopedGameFolder game("move_refuse");
    WriteFixtureFile(game / "Src/a.txt", "a");
    fs::path outside = dunro_test::MakeScratchDir("move_outside");
    EXPECT_FALSE(MoveFolderTree("Src", "src"));  // onto itself in another case
    // Moving a tree into its own subfolder is refused.
    EXPECT_FALSE(MoveFolderTree("Src", "Src/Inner"));
    // An absolute destination outside the game folder, a ".." escape, an absolute source, a
    // missing source and a null source are each refused.
    EXPECT_FALSE(MoveFolderTree("Src", outside.string().c_str()));
    EXPECT_FALSE(MoveFolderTree("Src", "../elsewhere"));
    EXPECT_FALSE(MoveFolderTree(outside.string().c_str(), "Dst"));
    EXPECT_FALSE(MoveFolderTree("Missing", "Dst"));
    EXPECT_FALSE(MoveFolderTree(nullptr, "Dst"));
    // After all the refusals, the source still holds its file and the outside folder is still
    // empty.
    EXPECT_EQ(ReadFixtureFile(game / "Src/a.txt"), "a");
    EXPECT_TRUE(fs::is_empty(outside));

    // A symlink in the tree is neither followed nor moved.
    WriteFixtureFile(outside / "secret.txt", "secret");
    fs::create_directory_symlink(outside, game / "Src/link");
    // MoveFolderTree returns false for a tree holding a symlink.
    EXPECT_FALSE(MoveFolderTree("Src", "Dst"));
    EXPECT_FALSE(fs::exists(game / "Dst/link"));
    EXPECT_EQ(ReadFixtureFile(outside / "secret.txt"), "secret");
}

TEST(FileServices, WriteTextFileUsesCrLfAndKeepsOldFileOnFailure) {
    ScopedGameFolder game("write_text");
    // A bare LF and an existing CR LF both come out as a single CR LF, so no CR is doubled.
    ASSERT_TRUE(WriteTextFile("one\ntwo\r\nthree\n", "DebugLog.txt"));
    EXPECT_EQ(ReadFixtureFile(game / "DebugLog.txt"), "one\r\ntwo\r\nthree\r\n");

    fs::create_directory(game / "Locked");
    WriteFixtureFile(game / "Locked/DebugLog.txt", "old");
    // Mode 0555 takes write permission off the folder, so the replacement cannot be made there.
    // Mode 0755 gives it back before the checks run.
    chmod((game / "Locked").c_str(), 0555);
    testing::internal::CaptureStderr();
    bool written = WriteTextFile("new", "Locked/DebugLog.txt");
    std::string err = testing::internal::GetCapturedStderr();
    chmod((game / "Locked").c_str(), 0755);
    EXPECT_FALSE(written);
    // The failed write keeps the old bytes and names the relative path and the LocalizeText
    // message on stderr.
    EXPECT_EQ(ReadFixtureFile(game / "Locked/DebugLog.txt"), "old");
    EXPECT_NE(err.find("Locked/DebugLog.txt"), std::string::npos) << err;
    EXPECT_NE(err.find(LocalizeText("書き込みエラー")), std::string::npos) << err;
}

TEST(FileServices, ErrorLogAppendsCrLfLinesAndFailsSilently) {
    ScopedGameFolder game("error_log");
    const fs::path log = game / "Game_ErrorLog.txt";
    EXPECT_TRUE(DeleteErrorLog());  // a missing log is no error
    AppendErrorLog("Title");
    AppendErrorLog("two\nlines");
    // Each call ends its text with CR LF, and a line break inside the text becomes CR LF too.
    EXPECT_EQ(ReadFixtureFile(log), "Title\r\ntwo\r\nlines\r\n");
    EXPECT_TRUE(DeleteErrorLog());
    EXPECT_FALSE(fs::exists(log));

    WriteFixtureFile(log, "kept\r\n");
    // A read-only log makes the append fail, and the call must print nothing to stderr and leave
    // the file as it was.
    chmod(log.c_str(), 0444);
    testing::internal::CaptureStderr();
    AppendErrorLog("lost");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadFixtureFile(log), "kept\r\n");
    chmod(log.c_str(), 0644);
}

// The error log is written as a write takes a name: a hard link to a file beside the game folder or a
// symlink to a save becomes a log of its own and the other file keeps its bytes; a FIFO is no log,
// never opened (though a reader waits at its other end), and nothing waits for it.
TEST(FileServices, ErrorLogNeverWritesThroughALinkNorWaitsForAFifo) {
    enum class Kind { kHardLinkOut, kLinkToASave, kFifo };
    for (const Kind kind : {Kind::kHardLinkOut, Kind::kLinkToASave, Kind::kFifo}) {
        // All three kinds share one loop, so the trace tags each failure with the kind's number.
        SCOPED_TRACE(static_cast<int>(kind));
        // Each pass gets a fresh game folder.
        ScopedGameFolder game("error_log_links");
        const fs::path log = game / "Game_ErrorLog.txt";
        // Only the hard-link case uses a file outside the game folder. The symlink case reaches a
        // save inside it by a relative name.
        const fs::path other = kind == Kind::kHardLinkOut ? dunro_test::MakeScratchDir("error_log_beside") / "victim.txt"
                                                          : game / "Save/SaveData01.sav";
        EXPECT_TRUE(DeleteErrorLog());
        WriteFixtureFile(other, "other bytes");
        if (kind == Kind::kHardLinkOut) fs::create_hard_link(other, log);
        if (kind == Kind::kLinkToASave) fs::create_symlink("Save/SaveData01.sav", log);
        // The continue skips only the FIFO pass, and only when the disk cannot make one.
        if (kind == Kind::kFifo && !dunro_test::MakeFifo(log)) continue;  // a disk without FIFOs
        if (kind == Kind::kFifo) {
            const dunro_test::FifoDeadline deadline;
            // The peer waits for a writer at the FIFO's other end, so Met() staying false shows
            // the append never opened the FIFO for writing.
            const dunro_test::FifoPeer reader(log, dunro_test::FifoPeer::Waits::kForWriter);
            AppendErrorLog("a line");
            EXPECT_FALSE(reader.Met()) << "the FIFO was opened";
        } else {
            AppendErrorLog("a line");
        }
        EXPECT_EQ(ReadFixtureFile(other), "other bytes");
        if (kind == Kind::kFifo) {
            EXPECT_TRUE(dunro_test::IsFifo(log));
        } else {
            EXPECT_EQ(ReadFixtureFile(log), "a line\r\n");
            // The log is now a regular file with one link, so it is neither the symlink nor a
            // second name of the other file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
            EXPECT_EQ(fs::hard_link_count(log), 1u);
        }
    }
}

// An endless series of reports fills the log up to its cap: whole reports, then one last line that
// says the rest was left out, then nothing more until the next start deletes it.
TEST(FileServices, ErrorLogStopsAtItsCapWithOneLastLine) {
    ScopedGameFolder game("error_log_cap");
    const fs::path log = game / "Game_ErrorLog.txt";
    EXPECT_TRUE(DeleteErrorLog());
    const std::string filler(900, 'x');
    // These are the exact bytes one report is expected to add: title, text and hint, each ending
    // in CR LF, then a dashed line. With the 900-byte filler that comes to 937 bytes.
    const std::string report = "title\r\n" + filler + "\r\nhint\r\n--------------------\r\n";
    uintmax_t size = 0;
    // Reports are appended until the size stops changing, and the 2000-call bound fails a log that
    // keeps growing.
    for (int written = 0;; ++written) {
        AppendErrorLogReport("title", filler, "hint");
        const uintmax_t now = fs::file_size(log);
        if (now == size) break;
        size = now;
        ASSERT_LT(written, 2000) << "the log never stopped growing";
    }
    const std::string last = LocalizeText("エラーログが上限の大きさに達したため、これ以降のエラーは記録されていません") + std::string("\r\n");
    const std::string text = ReadFixtureFile(log);
    EXPECT_LE(text.size(), static_cast<size_t>(kErrorLogMaxBytes));
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << "the last line says why";
    // The number of whole reports is the size left before the last line divided by one report's
    // size. The text must be exactly that many reports followed by the last line.
    const size_t reports = (text.size() - last.size()) / report.size();
    EXPECT_EQ(text, [&] {
        std::string expected;
        for (size_t i = 0; i < reports; ++i) expected += report;
        return expected + last;
    }()) << "whole reports, then the last line";
    EXPECT_GT(text.size() + report.size(), static_cast<size_t>(kErrorLogMaxBytes)) << "it stopped only when full";

    // Both kinds of append are tried after the cap is reached.
    AppendErrorLog("one more line");
    AppendErrorLogReport("one", "more", "report");
    EXPECT_EQ(ReadFixtureFile(log), text) << "nothing after the last line";

    // The next start deletes the log, which then takes reports again.
    EXPECT_TRUE(DeleteErrorLog());
    AppendErrorLogReport("title", filler, "hint");
    // The first report after deletion is the whole file, so the capped state does not outlive
    // DeleteErrorLog.
    EXPECT_EQ(ReadFixtureFile(log), report);
}

TEST(FileServices, Clipboard) {
    // A narrow string holding Japanese characters must read back as the matching wide string.
    ASSERT_TRUE(SetClipboardText("コピー text"));
    EXPECT_EQ(GetClipboardText(), L"コピー text");
    // Empty and null texts are refused with false.
    EXPECT_FALSE(SetClipboardText(""));
    EXPECT_FALSE(SetClipboardText(nullptr));
    EXPECT_EQ(GetClipboardText(), L"コピー text");  // unchanged by the refused texts
}

}  // namespace
