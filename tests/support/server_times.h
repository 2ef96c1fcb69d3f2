// When a test server took its first connection and when it last began to send, close or reset
// (the client cannot have seen the end before that): a test that bounds a transfer's time can
// then tell the server's share of it from the client's.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace sdtest {

struct ServerTimes {
  std::optional<std::chrono::steady_clock::time_point> accepted;   // the first connection
  std::optional<std::chrono::steady_clock::time_point> last_sent;  // the last send, close or reset began
};

// Written by a server's thread, read by the test's.
class ServerTimeline {
 public:
  void Accepted() {
    const std::lock_guard lock(mutex_);
    if (!times_.accepted) times_.accepted = std::chrono::steady_clock::now();
  }
  void Sent() {
    const std::lock_guard lock(mutex_);
    times_.last_sent = std::chrono::steady_clock::now();
  }
  ServerTimes Times() const {
    const std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  mutable std::mutex mutex_;
  ServerTimes times_;
};

}  // namespace sdtest
