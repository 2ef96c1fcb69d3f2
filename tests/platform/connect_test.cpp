// The one connect loop of both platforms over their own connect of one address: whatever way an
// address fails, the next one is tried; only the deadline ends the tries early.
#include "platform/socket_connect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/socket.h"
#include "tests/support/printers.h"
#include "tests/support/tcp_listener.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using sdtest::TcpListener;

SocketAddress LoopbackAddress(std::uint16_t port) {
  std::vector<SocketAddress> found;
  EXPECT_EQ(ResolveAddresses("127.0.0.1", port, SocketClock::now() + 2s, found), SocketStatus::Ok);
  return found.empty() ? SocketAddress{} : found.front();
}

std::uint16_t UnusedPort() {
  TcpListener listener;
  EXPECT_EQ(listener.ListenOnLoopback(), SocketStatus::Ok);
  return listener.Port();
}

// The first address fails, the second is a listening server. `injected`: the failure the first
// address reports instead of the platform's own connect; without it the platform connects.
struct FirstFails {
  const char* name;
  SocketAddress first;
  std::optional<SocketStatus> injected;
};

TEST(ConnectToFirst, AnyFailureOfAnAddressMovesOnToTheNext) {
  TcpListener listener;
  ASSERT_EQ(listener.ListenOnLoopback(), SocketStatus::Ok);
  const SocketAddress server = LoopbackAddress(listener.Port());
  SocketAddress no_such_family = server;
  no_such_family.family = 0x7ead;  // no socket can be made for it
  const FirstFails cases[] = {
      {"no socket for its family", no_such_family, std::nullopt},
      {"refused", LoopbackAddress(UnusedPort()), std::nullopt},
      {"reported unreachable", server, SocketStatus::ConnectFailed},
      {"reset", server, SocketStatus::Reset},
      {"any other failure of a call", server, SocketStatus::Failed},
  };
  for (const FirstFails& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SocketAddress> addresses = {c.first, server};
    std::vector<const SocketAddress*> tried;
    const AddressConnector connect_one = [&](const SocketAddress& address, Milliseconds timeout, TcpSocket& connected) {
      tried.push_back(&address);
      if (&address == &addresses[0] && c.injected) return *c.injected;
      return ConnectAddress(address, timeout, connected);
    };
    TcpSocket socket;
    EXPECT_EQ(ConnectToFirst(addresses, SocketClock::now() + 5s, connect_one, socket), SocketStatus::Ok);
    EXPECT_EQ(tried.size(), 2u);
    ASSERT_TRUE(socket.IsOpen());
    TcpSocket peer;
    EXPECT_EQ(listener.Accept(2s, peer), SocketStatus::Ok) << "the server was reached";
  }
}

TEST(ConnectToFirst, WhenNoneConnectsTheLastFailureIsTheAnswer) {
  const std::vector<SocketAddress> addresses = {SocketAddress{}, LoopbackAddress(UnusedPort())};
  int calls = 0;
  const AddressConnector connect_one = [&](const SocketAddress& address, Milliseconds timeout, TcpSocket& connected) {
    ++calls;
    return calls == 1 ? SocketStatus::Reset : ConnectAddress(address, timeout, connected);
  };
  TcpSocket socket;
  EXPECT_EQ(ConnectToFirst(addresses, SocketClock::now() + 5s, connect_one, socket), SocketStatus::ConnectFailed);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(socket.IsOpen());
}

TEST(ConnectToFirst, TheDeadlineEndsTheTries) {
  const std::vector<SocketAddress> addresses(3);
  std::vector<Milliseconds> limits;
  const AddressConnector connect_one = [&](const SocketAddress&, Milliseconds timeout, TcpSocket&) {
    limits.push_back(timeout);
    return SocketStatus::Timeout;
  };
  TcpSocket socket;
  // A deadline far off, so that a loaded machine's pause before the first try leaves it nearly whole.
  constexpr Milliseconds kLeft = 60s;
  EXPECT_EQ(ConnectToFirst(addresses, SocketClock::now() + kLeft, connect_one, socket), SocketStatus::Timeout);
  ASSERT_EQ(limits.size(), 1u) << "no address after the one that used up the time";
  EXPECT_GT(limits[0], kLeft - 30s) << "the first try gets what is left of the deadline";
  EXPECT_LE(limits[0], kLeft);
}

}  // namespace
}  // namespace platform
