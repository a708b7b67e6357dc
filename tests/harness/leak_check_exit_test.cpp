// The sanitizer run's leak check at a test program's exit, with a module loaded at run time whose
// thread-local block the heap placed 16 bytes into a page. The leak checker takes such a block for
// an old C library's block and reads its start and size from the 16 bytes before it: on our heap that
// is the allocator's own chunk header, so it scanned a range from a small number and its tracer
// crashed. The test programs turn that guess off (test_main.cpp); the block is still scanned as an
// allocation of the dynamic linker.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch.h"

namespace {

constexpr const char* kChildMarker = "DUNRO_LEAK_CHECK_CHILD";

// Exit codes of the child besides 0 (its leak check passed).
constexpr int kNoModule = 3;
constexpr int kNotPlaced = 4;

// The module's block holds the only pointer to the allocation: the leak check must scan the block.
[[gnu::noinline]] std::uintptr_t KeepNewAllocation(std::uintptr_t (*keep)(void*)) { return keep(std::malloc(64)); }

// Loads the module and has its block for this thread land 16 bytes into a page, holding the only
// pointer to a heap allocation. Freed memory is reused at once (no quarantine in the child), so the
// last chunk freed is the next one handed out in its size class.
[[noreturn]] void RunChild() {
    void* module = dlopen(DUNRO_DYNAMIC_TLS_MODULE, RTLD_NOW);
    auto keep = module ? reinterpret_cast<std::uintptr_t (*)(void*)>(dlsym(module, "DynamicTlsKeep")) : nullptr;
    if (!keep) std::_Exit(kNoModule);
    std::vector<void*> others;
    others.reserve(1 << 16);
    for (size_t i = 0; i < others.capacity(); ++i) {
        void* p = std::malloc(3 * sizeof(void*));  // the block's size class
        if ((reinterpret_cast<std::uintptr_t>(p) & 0xfff) == 16) {
            for (void* q : others) std::free(q);
            std::free(p);
            break;
        }
        others.push_back(p);
    }
    if ((KeepNewAllocation(keep) & 0xfff) != 16) std::_Exit(kNotPlaced);
    std::error_code ec;
    std::filesystem::remove_all(dunro_test::ScratchRoot(), ec);
    std::exit(0);  // the leak check runs now, in this process
}

TEST(LeakCheckAtExit, DynamicTlsBlockSixteenBytesIntoAPage) {
    if (std::getenv(kChildMarker)) RunChild();
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the sanitizer build checks leaks at exit";
#else
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asan += ":detect_leaks=1:quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    const std::string filter = std::string("--gtest_filter=") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        setenv(kChildMarker, "1", 1);
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), kNoModule) << "the module did not load";
    EXPECT_NE(WEXITSTATUS(status), kNotPlaced) << "the block did not land 16 bytes into a page";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the leak check at the child's exit failed (see its output above)";
#endif
}

}  // namespace
