// A module with thread-local data that is loaded at run time, as the GL drivers load LLVM: each
// thread's block for it is made with malloc on first use.
#include <cstdint>

namespace {
thread_local void* slots[3];
}  // namespace

// Keeps `p` in this thread's block and returns where the block starts.
extern "C" __attribute__((visibility("default"))) std::uintptr_t DynamicTlsKeep(void* p) {
    slots[0] = p;
    return reinterpret_cast<std::uintptr_t>(&slots[0]);
}
