// A test program leaves nothing in the temporary folder it is given: the instance lock the kit takes
// for each game folder (in XDG_RUNTIME_DIR, else TMPDIR), what its tests write there and what the
// programs they start write there all go with the program's own folders when it ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/kit.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildMarker = "DUNRO_TEMPORARY_FOLDER_CHILD";

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

// What a run's tests do there: a game folder's lock, a file of the test's own, and one a program it
// starts writes into its TMPDIR.
void WriteWhereTestsWrite() {
    ASSERT_EQ(DxLockInstance(), 0);
    std::ofstream(fs::temp_directory_path() / "written-by-a-test") << "x";
    ASSERT_EQ(std::system("echo x > \"$TMPDIR/written-by-a-started-program\""), 0);
}

TEST(TestProgramFolders, ARunLeavesNothingInTheTemporaryFoldersItIsGiven) {
    if (std::getenv(kChildMarker) != nullptr) {
        WriteWhereTestsWrite();
        return;
    }
    const fs::path given = dunro_test::MakeScratchDir("given_temp");
    const fs::path runtime = dunro_test::MakeScratchDir("given_runtime");
    const std::string filter = std::string("--gtest_filter=") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // A run of its own, as CTest starts one, not one inside this program's folder.
        unsetenv("DUNRO_TEST_SCRATCH_ROOT");
        setenv(kChildMarker, "1", 1);
        setenv("TMPDIR", given.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run failed: status " << status;
    EXPECT_EQ(Entries(given), std::vector<std::string>{});
    EXPECT_EQ(Entries(runtime), std::vector<std::string>{});
}

}  // namespace
