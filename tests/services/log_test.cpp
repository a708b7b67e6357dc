#include <gtest/gtest.h>

#include "kit/kit.h"
#include "services/log.h"

namespace {

class LogTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetLogThreshold(LogLevel::Info);
        DxSetLogEnabled(0);
    }

    // What one line of each level leaves on stderr.
    static std::string Written() {
        ::testing::internal::CaptureStderr();
        LogError("lost %s", "file");
        LogWarning("command %d", 7);
        LogInfo("trace");
        LogDebug("detail");
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(LogTest, LevelsGoWhereTheyBelong) {
    struct Case {
        bool kitLog;
        LogLevel threshold;
        const char* written;
    } cases[] = {
        // Errors and warnings reach stderr even when the kit's log is off (outside test play).
        {false, LogLevel::Info, "error: lost file\nwarning: command 7\n"},
        {false, LogLevel::Debug, "error: lost file\nwarning: command 7\n"},
        // With the kit's log on, info is the trace as given; debug only when the threshold allows.
        {true, LogLevel::Info, "error: lost file\nwarning: command 7\ntrace\n"},
        {true, LogLevel::Debug, "error: lost file\nwarning: command 7\ntrace\ndebug: detail\n"},
        {true, LogLevel::Warning, "error: lost file\nwarning: command 7\n"},
        {true, LogLevel::Error, "error: lost file\n"},
    };
    for (const Case& c : cases) {
        DxSetLogEnabled(c.kitLog ? 1 : 0);
        SetLogThreshold(c.threshold);
        EXPECT_EQ(Written(), c.written) << c.kitLog << " " << static_cast<int>(c.threshold);
    }
}

}  // namespace
