#pragma once
// Whether this build runs the sanitizers' checks, which make the code several times slower: tests of
// what a large input costs take a smaller one there, through the same code paths (what it costs is
// the optimised build's and the benches' to show).
#if defined(__SANITIZE_ADDRESS__)
#define DUNRO_TEST_CHECKED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUNRO_TEST_CHECKED_BUILD 1
#endif
#endif

namespace dunro_test {
#if defined(DUNRO_TEST_CHECKED_BUILD)
inline constexpr bool kCheckedBuild = true;
#else
inline constexpr bool kCheckedBuild = false;
#endif
}  // namespace dunro_test
