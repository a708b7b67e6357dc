// The door every game file passes: reads that name their bound and hear the stop, names looked at
// before anything is opened, and writes that never reach a file another name can reach.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/game_path.h"
#include "os/scoped_game_folder.h"
#include "os/stop_signals.h"
#include "support/fifo_deadline.h"
#include "support/memory_limit.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kHugeFile = int64_t{3} << 30;

// Bounds: a file of the bound is read whole, one byte more is refused before anything is held, and a
// reader that keeps a prefix reads no further than it keeps.
TEST(GameFileDoor, AReadTakesNoMoreThanItsBound) {
    ScopedGameFolder game("door_bound");
    WriteFixtureFile(game / "ten.txt", "0123456789");
    std::string text;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadGameFile("ten.txt", text, 10), ReadOutcome::kRead);
    EXPECT_EQ(text, "0123456789");
    EXPECT_EQ(ReadGameFile("ten.txt", text, 9), ReadOutcome::kTooLarge);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(ReadGameFile("ten.txt", bytes, 9), ReadOutcome::kTooLarge);
    EXPECT_EQ(ReadGameFilePrefix("ten.txt", text, 4), ReadOutcome::kRead);
    EXPECT_EQ(text, "0123");
    EXPECT_EQ(ReadGameFilePrefix("ten.txt", text, 40), ReadOutcome::kRead);
    EXPECT_EQ(text, "0123456789");
    EXPECT_EQ(ReadGameFilePrefix("missing.txt", text, 40), ReadOutcome::kMissing);

    // A file of a few GiB is refused unread, and its head costs no more than the head.
    ASSERT_TRUE(dunro_test::MakeSparseFile((game / "huge.dat").c_str(), kHugeFile, "head"));
    EXPECT_TRUE(dunro_test::RefusesUnread((game / "huge.dat").c_str(), [] {
        std::vector<uint8_t> whole;
        return ReadGameFile("huge.dat", whole, uint64_t{1} << 30) == ReadOutcome::kTooLarge;
    }));
    EXPECT_TRUE(dunro_test::RunsWithinMemory([] {
        std::string head;
        return ReadGameFilePrefix("huge.dat", head, 4) == ReadOutcome::kRead && head == "head";
    }));
}

// A read of more than one piece hears a stop signal that arrives while it runs: it ends, holding
// nothing, as stopped, never as a missing file does, and the stop counts as taken from then on.
// A read of one piece, and a read begun before the signal's arrival was looked at, are whole.
// (In a child: the signal stays seen there.)
TEST(GameFileDoor, AStopSignalCutsALongReadAsNoMissingFile) {
    ScopedGameFolder game("door_stop");
    EXPECT_TRUE(dunro_test::RunsWithinMemory([] {
        InstallStopSignalHandlers();
        std::string missing;
        const bool missingBefore = ReadGameFile("nothing.txt", missing, 1 << 20) == ReadOutcome::kMissing;
        const bool cutBefore = StopCutARead();
        int reads = 0;
        const auto read = [&](void* buffer, size_t count) {
            if (++reads == 2) raise(SIGTERM);
            std::memset(buffer, 'x', count);
            return static_cast<int64_t>(count);
        };
        std::vector<uint8_t> out;
        const int64_t size = int64_t{8} << 20;
        const int64_t piece = int64_t{1} << 20;
        const bool cut = ReadWithinBound(size, size, read, out) == ReadOutcome::kStopped && out.empty() && reads < 4 &&
                         StopCutARead();
        reads = 2;
        const bool shortAfter = ReadWithinBound(piece, piece, read, out) == ReadOutcome::kRead && out.size() == static_cast<size_t>(piece);
        return missingBefore && !cutBefore && cut && shortAfter;
    }));
    // Without a stop the same read is whole.
    std::vector<uint8_t> out;
    const int64_t size = int64_t{8} << 20;
    EXPECT_EQ(ReadWithinBound(size, size, [](void* buffer, size_t count) {
        std::memset(buffer, 'x', count);
        return static_cast<int64_t>(count);
    }, out), ReadOutcome::kRead);
    EXPECT_EQ(out.size(), static_cast<size_t>(size));
    EXPECT_FALSE(StopCutARead());
}

// Opens seen by inotify on one name: the door looks at a name with O_PATH, which opens nothing.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    }
    ~OpenWatch() { close(fd_); }
    bool Opened() {
        alignas(inotify_event) char events[4096];
        return read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

// A FIFO, a socket or a device node under a game file's name is refused as an unreadable file by
// every read, and is never opened at all: no device is woken, no FIFO's writer sees a reader.
TEST(GameFileDoor, ANameThatIsNoRegularFileIsLookedAtButNeverOpened) {
    ScopedGameFolder game("door_kinds");
    WriteFixtureFile(game / "plain.txt", "plain");
    {
        OpenWatch watch(game / "plain.txt");
        std::string text;
        ASSERT_EQ(ReadGameFile("plain.txt", text, 100), ReadOutcome::kRead);
        ASSERT_TRUE(watch.Opened()) << "the watch sees a read";
    }
    enum class Kind { kFifo, kSocket, kDevice };
    for (const Kind kind : {Kind::kFifo, Kind::kSocket, Kind::kDevice}) {
        const fs::path node = game / "node.dat";
        fs::remove(node);
        bool made = false;
        int socketFd = -1;
        if (kind == Kind::kFifo) made = dunro_test::MakeFifo(node);
        if (kind == Kind::kDevice) made = mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // null
        if (kind == Kind::kSocket) {
            socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, node.c_str(), sizeof address.sun_path - 1);
            made = node.string().size() < sizeof address.sun_path &&
                   bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        }
        if (!made) {
            if (socketFd >= 0) close(socketFd);
            continue;  // no FIFOs on this disk, no sockets at this depth, or no right to make nodes
        }
        SCOPED_TRACE(static_cast<int>(kind));
        {
            const dunro_test::FifoDeadline deadline;
            std::optional<dunro_test::FifoPeer> writer;
            if (kind == Kind::kFifo) writer.emplace(node, dunro_test::FifoPeer::Waits::kForReader);
            OpenWatch watch(node);  // the writer's own open ends only when it meets a reader
            std::string text;
            EXPECT_EQ(ReadGameFile("node.dat", text, 100), ReadOutcome::kFailed);
            EXPECT_EQ(ReadGameFilePrefix("NODE.DAT", text, 100), ReadOutcome::kFailed);
            EXPECT_EQ(OpenGameFile("node.dat", O_RDONLY), -1);
            EXPECT_EQ(CopyGameFile("node.dat", "copy.dat"), GameCopyResult::kFailed);
            EXPECT_FALSE(writer && writer->Met()) << "the FIFO was opened";
            // A socket cannot be opened at all; the others would be seen opening.
            if (kind != Kind::kSocket) {
                EXPECT_FALSE(watch.Opened());
            }
        }
        EXPECT_FALSE(fs::exists(game / "copy.dat"));
        if (socketFd >= 0) close(socketFd);
    }
}

// Appends follow the name: once another file has been put in its place, the next append goes to
// that file's bytes (in a file of the door's own), and the file it replaced gets nothing more.
TEST(GameFileDoor, AnAppendGoesWhereTheNameLeads) {
    ScopedGameFolder game("door_append");
    ASSERT_TRUE(AppendGameFile("log.txt", "1", 100));
    ASSERT_TRUE(AppendGameFile("LOG.TXT", "2", 100));
    const fs::path aside = game / "aside.txt";
    fs::create_hard_link(game / "log.txt", aside);
    WriteFixtureFile(game / "new.txt", "new");
    fs::rename(game / "new.txt", game / "log.txt");
    ASSERT_TRUE(AppendGameFile("log.txt", "3", 100));
    EXPECT_EQ(ReadFixtureFile(game / "log.txt"), "new3");
    EXPECT_EQ(ReadFixtureFile(aside), "12");
    EXPECT_EQ(fs::hard_link_count(game / "log.txt"), 1u);
    // The bound counts what the file holds.
    EXPECT_FALSE(AppendGameFile("log.txt", "45", 5));
    EXPECT_TRUE(AppendGameFile("log.txt", "4", 5));
    EXPECT_EQ(ReadFixtureFile(game / "log.txt"), "new34");
}

// One of the two doors that write in place into a game name, as the kit log and the error log use
// them.
struct WriteDoor {
    const char* name;
    bool (*write)(const char* path);
};

const WriteDoor kWriteDoors[] = {
    {"a truncating open", [](const char* path) {
         const int fd = OpenGameFile(path, O_WRONLY | O_CREAT | O_TRUNC);
         const bool ok = fd >= 0 && write(fd, "log line\n", 9) == 9;
         if (fd >= 0) close(fd);
         return ok;
     }},
    {"an append", [](const char* path) { return AppendGameFile(path, "log line\n", 1 << 20); }},
};

// Another thread, as another process would, swaps a hard link to a file beside the game folder in
// and out of the log's name while the logs are opened and written: the file beside the game folder
// keeps its bytes every time.
TEST(GameFileDoor, AHardLinkSwappedInAndOutOfALogsNameIsNeverWritten) {
    const ScopedGameFolder game("door_swap");
    const fs::path beside = dunro_test::MakeScratchDir("door_swap_beside") / "victim.txt";
    const std::string kept = "outside bytes";
    WriteFixtureFile(beside, kept);
    for (const WriteDoor& door : kWriteDoors) {
        SCOPED_TRACE(door.name);
        const fs::path log = game / "Log.txt";
        const fs::path linked = game / "linked";
        const fs::path fresh = game / "fresh";
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop.load()) {
                if (link(beside.c_str(), linked.c_str()) == 0) rename(linked.c_str(), log.c_str());
                const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd >= 0) close(fd);
                rename(fresh.c_str(), log.c_str());
            }
        });
        int written = 0;
        int changed = 0;
        for (int round = 0; round < 2000; ++round) {
            if (door.write("Log.txt")) ++written;
            if (ReadFixtureFile(beside) != kept) {
                ++changed;
                WriteFixtureFile(beside, kept);
            }
        }
        stop.store(true);
        swapper.join();
        EXPECT_EQ(changed, 0) << "the file beside the game folder was written through the log's name";
        EXPECT_GT(written, 0);
        fs::remove(log);
    }
}

}  // namespace
