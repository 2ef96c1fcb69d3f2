// Straight from ws2_32: the listener is no part of the program, whose own sockets come from
// wsock32 loaded at run time. Both hand out the same sockets.
#include <winsock2.h>
#include <windows.h>

#include "tests/support/tcp_listener.h"

namespace sdtest {

using platform::SocketStatus;

namespace {

SOCKET Sock(platform::TcpSocket::Handle handle) { return static_cast<SOCKET>(handle); }

// FIONBIO is an unsigned constant while ioctlsocket takes a long, hence the cast; a nonzero value
// turns non-blocking mode on.
bool MakeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, static_cast<long>(FIONBIO), &on) == 0;
}

}  // namespace

TcpListener::~TcpListener() {
  if (handle_ != platform::TcpSocket::kInvalid) closesocket(Sock(handle_));
}

SocketStatus TcpListener::ListenOnLoopback() {
  if (handle_ != platform::TcpSocket::kInvalid) return SocketStatus::Failed;
  WSADATA data{};
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return SocketStatus::Failed;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return SocketStatus::Failed;
  // Stored before bind, so the destructor closes the socket even if a later step fails; a second
  // call is then refused.
  handle_ = static_cast<platform::TcpSocket::Handle>(s);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, SOMAXCONN) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0 || !MakeNonBlocking(s))
    return SocketStatus::Failed;
  port_ = ntohs(address.sin_port);
  return SocketStatus::Ok;
}

SocketStatus TcpListener::Accept(platform::Milliseconds timeout, platform::TcpSocket& peer) {
  fd_set readable{};
  // Winsock's fd_set is a count and an array of sockets, so a single entry can be filled in
  // directly.
  readable.fd_count = 1;
  readable.fd_array[0] = Sock(handle_);
  // A negative timeout becomes zero, which makes select check once without waiting.
  const long long ms = timeout.count() < 0 ? 0 : timeout.count();
  // Splits into seconds and microseconds: 2500 ms gives 2 and 500000.
  timeval limit{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  const int ready = select(0, &readable, nullptr, nullptr, &limit);
  if (ready == 0) return SocketStatus::Timeout;
  if (ready == SOCKET_ERROR) return SocketStatus::Failed;
  const SOCKET s = accept(Sock(handle_), nullptr, nullptr);
  // If the client has gone since select, the non-blocking listener reports WSAEWOULDBLOCK, which
  // counts as no client in time.
  if (s == INVALID_SOCKET) return WSAGetLastError() == WSAEWOULDBLOCK ? SocketStatus::Timeout : SocketStatus::Failed;
  peer = platform::TcpSocket(static_cast<platform::TcpSocket::Handle>(s));
  // The peer is assigned before the mode is set, so it has already been replaced when this returns
  // Failed.
  return MakeNonBlocking(s) ? SocketStatus::Ok : SocketStatus::Failed;
}

}  // namespace sdtest
