/*
 * Checks that a ProcessMessages call runs the installed hook once, and that removing the hook
 * reports no quit.
 */
#include "platform/message_pump.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ProcessMessages, RunsTheHookOncePerPass) {
  int passes = 0;
  SetProcessMessagesHook([&] { ++passes; });
  ProcessMessages();
  ProcessMessages();
  EXPECT_EQ(passes, 2);
  // The hook refers to the local passes, so it must be removed before the test returns.
  SetProcessMessagesHook(nullptr);
  ProcessMessages();
  EXPECT_EQ(passes, 2);
  EXPECT_FALSE(QuitReceived());
}

}  // namespace
}  // namespace platform
