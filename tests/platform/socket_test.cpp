// platform::TcpSocket on loopback: what each kind of peer behaviour turns into.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/socket.h"
#include "tests/support/printers.h"
#include "tests/support/tcp_listener.h"

namespace {

using namespace std::chrono_literals;
using platform::SocketStatus;
using platform::TcpSocket;
using sdtest::TcpListener;

// A connected client and server on loopback, all in one thread. Connect can finish before Accept
// is called because the system completes the handshake for a listening socket. The checks are
// EXPECT because gtest's ASSERT macros cannot be used in a constructor, so a failed setup does not
// stop the test.
struct Pair {
  Pair() {
    EXPECT_EQ(listener.ListenOnLoopback(), SocketStatus::Ok);
    EXPECT_EQ(client.Connect("127.0.0.1", listener.Port(), 2s), SocketStatus::Ok);
    EXPECT_EQ(listener.Accept(2s, server), SocketStatus::Ok);
  }
  TcpListener listener;
  TcpSocket client;
  TcpSocket server;
};

TEST(TcpSocket, BytesThenOrderlyClose) {
  Pair pair;
  ASSERT_EQ(pair.server.SendAll("hello", 5, 1s), SocketStatus::Ok);
  pair.server.Close();
  std::string got;
  // Smaller than the message, so "hello" needs at least two reads and the loop has to join the
  // pieces.
  char buffer[3];
  for (;;) {
    const auto received = pair.client.Receive(buffer, sizeof buffer, 1s);
    // The bytes sent before the close must all arrive first; only then does Receive report Closed,
    // which ends the loop.
    if (received.status == SocketStatus::Closed) break;
    ASSERT_EQ(received.status, SocketStatus::Ok);
    ASSERT_LE(received.bytes, sizeof buffer);
    got.append(buffer, received.bytes);
  }
  EXPECT_EQ(got, "hello");
}

TEST(TcpSocket, SilenceIsATimeout) {
  Pair pair;
  char buffer[8];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pair.client.Receive(buffer, sizeof buffer, 200ms).status, SocketStatus::Timeout);
  // The bound is 50 ms below the requested 200 ms, leaving room for timer granularity while still
  // catching a Receive that returns at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST(TcpSocket, PeerThatStopsReadingMakesSendTimeOut) {
  Pair pair;
  // One block is 1 MiB, so the loop offers at most 256 MiB, and it stops at the first send that is
  // not Ok.
  const std::string block(1 << 20, 'x');
  SocketStatus status = SocketStatus::Ok;
  // The socket buffers fill up after a few MiB at most.
  for (int i = 0; i < 256 && status == SocketStatus::Ok; ++i)
    status = pair.client.SendAll(block.data(), block.size(), 200ms);
  EXPECT_EQ(status, SocketStatus::Timeout);
}

TEST(TcpSocket, MoveHandsOverTheConnection) {
  Pair pair;
  TcpSocket moved(std::move(pair.client));
  // The moved-from socket must no longer count as open, since the connection now belongs to the
  // new object.
  EXPECT_FALSE(pair.client.IsOpen());
  ASSERT_TRUE(moved.IsOpen());
  ASSERT_EQ(moved.SendAll("x", 1, 1s), SocketStatus::Ok);
  char byte = 0;
  EXPECT_EQ(pair.server.Receive(&byte, 1, 1s).bytes, 1u);
  EXPECT_EQ(byte, 'x');
}

TEST(TcpSocket, ConnectFailures) {
  // A port the system just handed out, whose listener is gone before the connect, so a refusal is
  // expected there.
  std::uint16_t unused_port;
  {
    TcpListener listener;
    ASSERT_EQ(listener.ListenOnLoopback(), SocketStatus::Ok);
    unused_port = listener.Port();
  }
  TcpSocket socket;
  EXPECT_EQ(socket.Connect("127.0.0.1", unused_port, 2s), SocketStatus::ConnectFailed);
  // The .invalid top-level domain is reserved and never resolves, so the failure comes from the
  // lookup and not from the connect.
  EXPECT_EQ(socket.Connect("no-such-host.invalid", 80, 2s), SocketStatus::ResolveFailed);
  EXPECT_FALSE(socket.IsOpen());
}

TEST(TcpListener, AcceptWithoutClientTimesOut) {
  TcpListener listener;
  ASSERT_EQ(listener.ListenOnLoopback(), SocketStatus::Ok);
  EXPECT_NE(listener.Port(), 0);
  TcpSocket peer;
  EXPECT_EQ(listener.Accept(50ms, peer), SocketStatus::Timeout);
  // A timed-out Accept must leave the caller's socket unopened.
  EXPECT_FALSE(peer.IsOpen());
}

}  // namespace
