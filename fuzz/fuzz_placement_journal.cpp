// The start-up sweep reading a journal that a killed download left in its work folder: records of
// both versions, prints, names and targets, cut or forged. Each input is the journal of one stray
// work folder of a private game folder, swept once; nothing outside the game folder may change (the
// whole tree beside it is compared, names, kinds, sizes and times, and its files carry the print of a
// placed file, which a record that reached them through the link out would act on), and the game's
// file that no record names keeps its bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_mutate.h"
#include "fuzz_seeds.h"
#include "os/game_folder.h"
#include "os/game_placement.h"
#include "os/journal_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string g_Base;  // holds the game folder and a folder beside it
std::string g_Game;
std::map<std::string, std::string> g_Outside;  // the folder beside it as made

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Every kind of record of this version over the game folder below: a placed file put back over its
// target, a new file removed, an exchange, a link, a folder made, and targets through the link out:
// a file there that carries the placed print, one moved out by an old file stepped aside, and an
// empty folder there taken for one the change made.
std::vector<uint8_t> Fixture() {
    const std::string print = "6 1600000000 0";
    return Bytes(Journal(JournalFields({"d", "d0", "", "made", ""}) +
                         JournalFields({"d", "d1", "", "away/empty", ""}) +
                         JournalFields({"n", "e0", "", "made/new.txt", print}) +
                         JournalFields({"x", "e1", "e1", "a.txt", print}) +
                         JournalFields({"l", "e2", "e2.old", "sub/b.txt", print}) +
                         JournalFields({"a", "e3", "e3.old", "gone.txt", print}) +
                         JournalFields({"n", "e4", "", "away/secret.txt", print}) +
                         JournalFields({"x", "e5", "b", "away/deep/placed.txt", print}) +
                         JournalFields({"a", "e6", "e3.old", "away/escaped.txt", print})));
}

fuzz_seeds::Seeds Seeds() {
    return {AsFixture(), AsFile(Fixture()),
            // The earlier version's three fields: an inode, a folder's, a file moved aside.
            AsFile(Bytes(JournalFields({"12", "", "a.txt"}) + JournalFields({"d34", "", "made"}) +
                         JournalFields({"a", "e0.old", "gone.txt"})))};
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The game folder as a killed change left it: files carrying the placed print, the game's own file,
// a link out to a folder beside it, and the work folder's staged files and backups.
void MakeGame() {
    std::error_code ec;
    fs::remove_all(g_Game, ec);
    const fs::path game = g_Game;
    Write(game / "a.txt", "placed");
    Write(game / "sub/b.txt", "placed");
    Write(game / "made/new.txt", "placed");
    Write(game / "mine.txt", "the game's");
    fs::create_directory(game / "empty", ec);
    fs::create_directory_symlink(fs::path(g_Base) / "outside", game / "away", ec);
    const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    for (const char* placed : {"a.txt", "sub/b.txt", "made/new.txt"}) {
        utimensat(AT_FDCWD, (game / placed).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    const fs::path work = game / ".dunro-work.tmp-Fuzz01";
    for (const char* name : {"e1", "e2.old", "e3.old", "b"}) Write(work / name, "old");
}

// A file with the print every placed file of the fixture carries.
void WritePlaced(const fs::path& path) {
    Write(path, "placed");
    const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Names, kinds, sizes and times of everything under `folder`.
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto e = fs::recursive_directory_iterator(folder, ec); !ec && e != fs::recursive_directory_iterator();
         e.increment(ec)) {
        struct stat st {};
        lstat(e->path().c_str(), &st);
        tree[e->path().lexically_relative(folder).string()] =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
            "." + std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino);
    }
    return tree;
}

void RemoveBase() {
    std::error_code ec;
    fs::remove_all(g_Base, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    g_Base = (fs::temp_directory_path() / "dunro-fuzz-journal-XXXXXX").string();
    if (mkdtemp(g_Base.data()) == nullptr) std::abort();
    std::atexit(RemoveBase);
    g_Game = g_Base + "/game";
    fs::create_directories(g_Game);
    const fs::path outside = fs::path(g_Base) / "outside";
    WritePlaced(outside / "secret.txt");
    WritePlaced(outside / "deep/placed.txt");
    fs::create_directories(outside / "empty");
    g_Outside = TreeOf(outside);
    if (chdir(g_Game.c_str()) != 0) std::abort();
    SetGameFolderForTest(g_Game + "/");
    if (!seedFolder.empty()) fuzz_seeds::WriteAndExit(seedFolder, Seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixture = Fixture();
    const std::vector<uint8_t> journal = FuzzBytes(data, size, fixture);
    MakeGame();
    Write(fs::path(g_Game) / ".dunro-work.tmp-Fuzz01/journal", std::string(journal.begin(), journal.end()));
    SweepGameWorkFolders();
    if (TreeOf(fs::path(g_Base) / "outside") != g_Outside) std::abort();
    for (const auto& e : fs::directory_iterator(g_Base)) {
        if (e.path().filename() != "outside" && e.path().filename() != "game") std::abort();
    }
    if (Read(fs::path(g_Game) / "mine.txt") != "the game's") std::abort();
    return 0;
}
