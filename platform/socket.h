// TCP over the system's sockets. Every call that waits is bounded by a timeout, so nothing
// built on these can hang. One body per platform: socket_posix.cpp, socket_win.cpp (Winsock,
// loaded at run time from wsock32.dll).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The system's socket library could not be loaded or started.
class SocketLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kSocketLibraryName = "wsock32.dll";

// Loads and starts the socket library once per process; later calls return at once. Throws
// SocketLibraryError with "<name> could not be loaded." or "Winsock Initialization Error.".
// There is nothing to load on POSIX. Thread-safe.
void StartSocketLibrary();

enum class SocketStatus {
  Ok,
  Closed,  // the peer closed its side in order
  Timeout,
  ResolveFailed,
  ConnectFailed,  // refused or unreachable
  Reset,          // the peer reset the connection, or it broke
  Failed,         // any other failure of the system call
};
inline const char* to_string(SocketStatus status) {
  switch (status) {
    case SocketStatus::Ok:
      return "ok";
    case SocketStatus::Closed:
      return "closed by peer";
    case SocketStatus::Timeout:
      return "timed out";
    case SocketStatus::ResolveFailed:
      return "host name not resolved";
    case SocketStatus::ConnectFailed:
      return "connection failed";
    case SocketStatus::Reset:
      return "connection reset";
    case SocketStatus::Failed:
      return "socket failure";
  }
  return "unknown socket status";
}

using Milliseconds = std::chrono::milliseconds;

// Owns one connected TCP socket (non-blocking underneath; the timeouts come from polling).
class TcpSocket {
 public:
  // Wide enough for a POSIX descriptor and a Winsock SOCKET alike.
  using Handle = std::intptr_t;
  static constexpr Handle kInvalid = -1;

  TcpSocket() = default;
  // Takes over a connected socket of the platform's.
  explicit TcpSocket(Handle handle) : handle_(handle) {}
  ~TcpSocket() { Close(); }
  TcpSocket(TcpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }
  TcpSocket& operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kInvalid;
    }
    return *this;
  }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves host with the platform's resolver (a numeric address works too) and connects,
  // trying each address in turn, the lookup and the connects within the one timeout: Timeout
  // when the resolver has not answered by then. Closes a socket held before.
  SocketStatus Connect(const std::string& host, std::uint16_t port, Milliseconds timeout);

  struct Received {
    SocketStatus status;  // Ok with bytes > 0, or Closed with bytes == 0, or a failure
    std::size_t bytes;
  };
  // One receive of at most max bytes; Timeout when no byte arrives within timeout.
  Received Receive(char* buffer, std::size_t max, Milliseconds timeout);
  // Sends everything; Timeout when the peer takes no byte within timeout.
  SocketStatus SendAll(const char* data, std::size_t size, Milliseconds timeout);

  bool IsOpen() const { return handle_ != kInvalid; }
  // Orderly close: the peer reads the end of the stream.
  void Close();
  // Abortive close: the peer sees a connection reset.
  void Reset();

 private:
  Handle handle_ = kInvalid;
};

}  // namespace platform
