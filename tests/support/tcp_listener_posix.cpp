/*
 * Listens on a loopback port chosen by the system and hands out accepted connections as
 * non-blocking sockets. ListenOnLoopback has to succeed first, since it sets the handle that
 * Accept polls and the port that callers read. The destructor closes that handle.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/tcp_listener.h"

namespace sdtest {

using platform::SocketStatus;

TcpListener::~TcpListener() {
  if (handle_ != platform::TcpSocket::kInvalid) close(static_cast<int>(handle_));
}

SocketStatus TcpListener::ListenOnLoopback() {
  if (handle_ != platform::TcpSocket::kInvalid) return SocketStatus::Failed;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return SocketStatus::Failed;
  handle_ = fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zeroed address asks for port 0, so bind lets the system choose and getsockname writes the
  // choice back into the same struct.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return SocketStatus::Failed;
  port_ = ntohs(address.sin_port);
  return SocketStatus::Ok;
}

SocketStatus TcpListener::Accept(platform::Milliseconds timeout, platform::TcpSocket& peer) {
  pollfd entry{static_cast<int>(handle_), POLLIN, 0};
  const int ready = poll(&entry, 1, static_cast<int>(timeout.count()));
  if (ready == 0) return SocketStatus::Timeout;
  if (ready < 0) return SocketStatus::Failed;
  const int fd = accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  // A client can vanish between poll and accept4; the non-blocking listener then yields Timeout
  // instead of hanging.
  if (fd < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? SocketStatus::Timeout : SocketStatus::Failed;
  peer = platform::TcpSocket(fd);
  return SocketStatus::Ok;
}

}  // namespace sdtest
