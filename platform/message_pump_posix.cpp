#include "platform/message_pump.h"

#include <utility>

namespace platform {
namespace {

std::function<void()>& Hook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

// No window system here: the pump is only the test hook.
void ProcessMessages() {
  if (Hook()) Hook()();
}

bool QuitReceived() { return false; }

int QuitExitCode() { return 0; }

void RepostQuit() {}

void SetProcessMessagesHook(std::function<void()> hook) { Hook() = std::move(hook); }

}  // namespace platform
