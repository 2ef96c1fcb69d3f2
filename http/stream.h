// A blocking byte stream: the HTTP code talks to this, not to a socket, so the parser can be
// fed from memory by tests and fuzzers.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace http {

using Deadline = std::chrono::steady_clock::time_point;

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Returns 1..max bytes, or 0 when the peer closed the stream. Throws HttpError on a
  // failure, when no byte arrives within the stream's timeout, or once the deadline has passed.
  virtual std::size_t ReadSome(char* buffer, std::size_t max) = 0;
  virtual void WriteAll(const char* data, std::size_t size) = 0;
  // From now on no read or write waits past deadline (HttpError(Timeout) instead); nullopt
  // leaves only the timeout per wait. A stream that never waits may ignore it.
  virtual void SetDeadline(std::optional<Deadline> deadline) = 0;
};

}  // namespace http
