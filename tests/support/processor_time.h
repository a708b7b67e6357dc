#pragma once
// Processor-time limits of tests that look for a cost growing with the square of the work. They are
// set for a quiet machine; other work on the same cores (a parallel test run, a build) or a slower
// machine stretches processor time as well as wall time, and a fixed piece of work measured beside
// the test's own tells by how much, so the limit stretches with it.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dunro_test {

inline double ProcessorSecondsNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of a fixed piece of work: a quarter of a million short paths made and sorted.
inline double CalibrationSeconds() {
    const double start = ProcessorSecondsNow();
    std::vector<std::string> paths;
    paths.reserve(1 << 18);
    uint32_t x = 12345;
    for (int i = 0; i < (1 << 18); ++i) {
        x = x * 1103515245u + 12345u;
        paths.push_back("k" + std::to_string(x % 4096) + "/a/" + std::to_string(x >> 12) + "/t");
    }
    std::sort(paths.begin(), paths.end());
    return ProcessorSecondsNow() - start;
}

// What the calibration takes on the machine the limits were set on, quiet, in an optimised build.
constexpr double kQuietCalibrationSeconds = 0.1;

// How much the limits stretch, from the calibration run before and after the measured work.
inline double ProcessorTimeScale(double calibrationBefore, double calibrationAfter) {
    return std::max(1.0, (calibrationBefore + calibrationAfter) / 2 / kQuietCalibrationSeconds);
}

// The processor time `work` takes, and the scale its limit takes beside it.
struct MeasuredWork {
    double seconds = 0;
    double scale = 1;
};
template <class Work>
MeasuredWork MeasureProcessorTime(Work&& work) {
    const double before = CalibrationSeconds();
    const double start = ProcessorSecondsNow();
    work();
    const double seconds = ProcessorSecondsNow() - start;
    return {seconds, ProcessorTimeScale(before, CalibrationSeconds())};
}

}  // namespace dunro_test
