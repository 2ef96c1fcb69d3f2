// Faults the scripted server cannot express: a reset that is a real reset under Wine too, and a
// stream that never ends. One connection per server, on 127.0.0.1, on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/socket.h"
#include "tests/support/server_times.h"
#include "tests/support/tcp_listener.h"

namespace sdtest {

class FaultServer {
 public:
  enum class End {
    // Abortive close with part of the request left unread: the kernel answers with a reset even
    // where the zero linger is ignored (Wine).
    Reset,
    // Sends `filler` again and again until the client leaves, or kMaxFloodBytes have gone out.
    Flood,
  };

  static constexpr std::size_t kMaxFloodBytes = 64u << 20;

  // Reads the first byte of the request, sends prefix, waits `settle` so the client has it, then
  // ends as told.
  FaultServer(std::string prefix, End end, std::string filler = {},
              std::chrono::milliseconds settle = std::chrono::milliseconds(100));
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  std::uint16_t Port() const { return listener_.Port(); }
  // Bytes of filler sent before the client left.
  std::size_t FloodBytes() const { return flooded_; }
  // When the connection was taken and when the server last sent, closed or reset.
  ServerTimes Times() const { return timeline_.Times(); }

 private:
  void Serve();

  std::string prefix_;
  End end_;
  std::string filler_;
  std::chrono::milliseconds settle_;
  sdtest::TcpListener listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> flooded_{0};
  ServerTimeline timeline_;
  std::thread thread_;
};

// A loopback port with nobody listening: taken from the system, then released.
std::uint16_t UnusedPort();

}  // namespace sdtest
