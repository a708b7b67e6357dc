#include <gtest/gtest.h>

#include "os/message_box.h"

namespace {

// The test main sets DUNRO_NONINTERACTIVE=1: every box goes to stderr and takes its default answer.
TEST(MessageBox, HeadlessWritesToStderrAndTakesDefault) {
    struct Case {
        int buttons;
        int answer;
    } cases[] = {{kMbOk, kIdOk}, {kMbOkCancel, kIdOk}, {kMbYesNo, kIdYes}, {kMbOk | kMbIconError, kIdOk}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        int answer = ShowMessageBox("Writing Error", "line one\r\nline two", c.buttons);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer) << c.buttons;
        EXPECT_NE(err.find("Writing Error"), std::string::npos);
        EXPECT_NE(err.find("line one\nline two"), std::string::npos) << err;
        EXPECT_EQ(err.find('\r'), std::string::npos);
    }
}

}  // namespace
