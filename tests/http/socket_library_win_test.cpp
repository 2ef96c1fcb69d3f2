// The run-time loading of the socket library, as start-up reports it.
#include <gtest/gtest.h>

#include "platform/socket.h"

namespace {

// Turns the outcome into text, either the exception's message or "started", so one EXPECT_EQ can
// check both success and the exact wording. Any other exception type passes through and fails the
// test.
std::string FailureOf(std::string_view library) {
  try {
    platform::StartSocketLibrary(library);
  } catch (const platform::SocketLibraryError& e) {
    return e.what();
  }
  return "started";
}

TEST(SocketLibrary, StartsAndStartsAgain) {
  EXPECT_NO_THROW(platform::StartSocketLibrary());
  // Repeated starts must not throw, whether the library is left to the default or named.
  EXPECT_NO_THROW(platform::StartSocketLibrary());
  EXPECT_NO_THROW(platform::StartSocketLibrary("wsock32.dll"));
}

TEST(SocketLibrary, MissingLibraryIsReportedByName) {
  EXPECT_EQ(FailureOf("wsock32.dll"), "started");
  EXPECT_EQ(FailureOf("no_such_wsock.dll"), "no_such_wsock.dll could not be loaded.");
}

TEST(SocketLibrary, LibraryWithoutTheSocketCallsCountsAsNotLoaded) {
  // kernel32 loads in every process but exports no WSAStartup.
  EXPECT_EQ(FailureOf("kernel32.dll"), "kernel32.dll could not be loaded.");
}

TEST(SocketLibrary, FailedLoadLeavesTheStartedLibraryWorking) {
  // The failure has to come first: the listener then shows that sockets still work after it.
  EXPECT_NE(FailureOf("no_such_wsock.dll"), "started");
  platform::TcpListener listener;
  EXPECT_EQ(listener.ListenOnLoopback(), platform::SocketStatus::Ok);
}

}  // namespace
