// A listening socket on 127.0.0.1 with a port the system picks, for the servers of tests and
// benchmarks. One body per platform (tcp_listener_posix.cpp, tcp_listener_win.cpp); what it
// accepts is a platform::TcpSocket like the program's own.
#pragma once

#include <cstdint>

#include "platform/socket.h"

namespace sdtest {

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  platform::SocketStatus ListenOnLoopback();
  std::uint16_t Port() const { return port_; }
  // Timeout when no client connects within timeout.
  platform::SocketStatus Accept(platform::Milliseconds timeout, platform::TcpSocket& peer);

 private:
  platform::TcpSocket::Handle handle_ = platform::TcpSocket::kInvalid;
  std::uint16_t port_ = 0;
};

}  // namespace sdtest
