#include "platform/message_pump.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Without a window system a pass returns at once and no quit is ever kept, so the main window's
// code that hands a kept quit back (RepostQuit) has nothing to do in the native build.
TEST(ProcessMessages, WithoutAWindowSystemAPassKeepsNoQuit) {
  ProcessMessages();
  ProcessMessages();
  EXPECT_FALSE(QuitReceived());
  EXPECT_EQ(QuitExitCode(), 0);
  RepostQuit();
  EXPECT_FALSE(QuitReceived());
}

}  // namespace
}  // namespace platform
