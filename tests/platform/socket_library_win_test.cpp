// The run-time loading of the socket library, as start-up reports it.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/socket.h"
#include "platform/winsock_win.h"
#include "tests/support/tcp_listener.h"

namespace {

using namespace std::chrono_literals;

// Goes through LoadWinsock, which takes the library's name, and returns the exception's message or
// "started", so one comparison covers both outcomes.
std::string FailureOf(std::string_view library) {
  try {
    platform::LoadWinsock(library);
  } catch (const platform::SocketLibraryError& e) {
    return e.what();
  }
  return "started";
}

TEST(SocketLibrary, StartsAndStartsAgain) {
  // The second call finds the library already started and must still not throw.
  EXPECT_NO_THROW(platform::StartSocketLibrary());
  EXPECT_NO_THROW(platform::StartSocketLibrary());
}

TEST(SocketLibrary, MissingLibraryIsReportedByName) {
  EXPECT_EQ(FailureOf("wsock32.dll"), "started");
  // The message is the requested name followed by fixed text, so the comparison also proves that
  // the right library is blamed.
  EXPECT_EQ(FailureOf("no_such_wsock.dll"), "no_such_wsock.dll could not be loaded.");
}

TEST(SocketLibrary, LibraryWithoutTheSocketCallsCountsAsNotLoaded) {
  // kernel32 loads in every process but exports no WSAStartup.
  EXPECT_EQ(FailureOf("kernel32.dll"), "kernel32.dll could not be loaded.");
}

TEST(SocketLibrary, FailedLoadLeavesTheStartedLibraryWorking) {
  // Started here so that the test does not depend on another one having run first.
  platform::StartSocketLibrary();
  EXPECT_NE(FailureOf("no_such_wsock.dll"), "started");
  sdtest::TcpListener listener;
  ASSERT_EQ(listener.ListenOnLoopback(), platform::SocketStatus::Ok);
  platform::TcpSocket client;
  // A complete loopback connect after the failed load shows that the socket calls loaded earlier
  // are still usable.
  EXPECT_EQ(client.Connect("127.0.0.1", listener.Port(), 2s), platform::SocketStatus::Ok);
}

}  // namespace
