// What the platform layer asks of the system where the effect cannot be seen under Wine: Wine
// handles sent messages in every PeekMessage and has no zone check, so the flags are read at the
// call itself (docs/windows-notes.md says why each one is needed).
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/program.h"
#include "platform/socket.h"
#include "tests/support/import_hook_win.h"
#include "tests/support/printers.h"
#include "tests/support/tcp_listener.h"

namespace {

using namespace std::chrono_literals;
using platform::SocketStatus;

struct Peek {
  HWND window;
  UINT first, last, flags;
};
std::vector<Peek> peeks;
sdtest::ImportHook* peek_hook = nullptr;

BOOL WINAPI RecordingPeek(LPMSG msg, HWND window, UINT first, UINT last, UINT flags) {
  peeks.push_back({window, first, last, flags});
  return peek_hook->Original<decltype(&PeekMessageW)>()(msg, window, first, last, flags);
}

// The lookup's wait takes one window's one posted message and handles no sent message: a
// PM_QS_* filter without PM_QS_SENDMESSAGE (Windows handles sent messages in any other peek).
TEST(SystemCalls, TheLookupsWaitPeeksAtPostedMessagesOnly) {
  sdtest::TcpListener listener;
  ASSERT_EQ(listener.ListenOnLoopback(), SocketStatus::Ok);
  platform::TcpSocket client;
  {
    sdtest::ImportHook hook("user32.dll", "PeekMessageW", reinterpret_cast<void*>(&RecordingPeek));
    peek_hook = &hook;
    EXPECT_EQ(client.Connect("localhost", listener.Port(), 5s), SocketStatus::Ok) << "a name, so a lookup";
    peek_hook = nullptr;
  }
  ASSERT_FALSE(peeks.empty());
  for (const Peek& peek : peeks) {
    const UINT filter = HIWORD(peek.flags);
    EXPECT_NE(peek.window, nullptr);
    EXPECT_EQ(peek.first, peek.last);
    EXPECT_NE(filter, 0u) << "no PM_QS_* filter: sent messages are handled";
    EXPECT_EQ(filter & QS_SENDMESSAGE, 0u);
    EXPECT_EQ(LOWORD(peek.flags), static_cast<UINT>(PM_REMOVE));
  }
}

struct ShellRequest {
  ULONG mask;
  HWND owner;
  std::wstring verb, file;
};
std::vector<ShellRequest> shell_requests;
sdtest::ImportHook* lookup_hook = nullptr;

BOOL WINAPI RecordingShellExecute(SHELLEXECUTEINFOW* info) {
  shell_requests.push_back({info->fMask, info->hwnd, info->lpVerb, info->lpFile});
  return TRUE;  // starts nothing
}

FARPROC WINAPI ShellExecuteStandIn(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) && std::strcmp(name, "ShellExecuteExW") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RecordingShellExecute));
  return lookup_hook->Original<decltype(&GetProcAddress)>()(module, name);
}

// The verified file is opened once the start is complete (the caller holds it until then) and
// without the zone check its mark of the web would otherwise ask for.
TEST(SystemCalls, TheShellOpensTheFileSynchronouslyWithoutTheZoneCheck) {
  {
    sdtest::ImportHook hook("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&ShellExecuteStandIn));
    lookup_hook = &hook;
    platform::ShellOpen(nullptr, "C:\\setup\\Nomik30_Install.exe");
    lookup_hook = nullptr;
  }
  ASSERT_EQ(shell_requests.size(), 1u);
  const ShellRequest& request = shell_requests.front();
  EXPECT_EQ(request.mask & SEE_MASK_NOASYNC, static_cast<ULONG>(SEE_MASK_NOASYNC));
  EXPECT_EQ(request.mask & SEE_MASK_NOZONECHECKS, static_cast<ULONG>(SEE_MASK_NOZONECHECKS));
  EXPECT_EQ(request.verb, L"open");
  EXPECT_EQ(request.file, L"C:\\setup\\Nomik30_Install.exe");
}

}  // namespace
