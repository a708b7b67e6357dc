#pragma once
// Error reports made while a database test runs, read back from the error log.
#include <string>
#include <vector>

namespace dunro_test {

struct ReportedError {
    std::string title;
    std::string message;
    std::string hint;
};

// While alive, the main loop counts as running so that reports are shown and logged, and the log
// starts empty. The previous game state is restored afterwards.
class DatabaseReports {
public:
    DatabaseReports();
    ~DatabaseReports();
    DatabaseReports(const DatabaseReports&) = delete;
    DatabaseReports& operator=(const DatabaseReports&) = delete;

    // The reports logged since construction or the last Take, in order.
    std::vector<ReportedError> Take();

private:
    int savedMainLoopState_;
};

}  // namespace dunro_test
