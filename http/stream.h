// A blocking byte stream: the HTTP code talks to this, not to a socket, so the parser can be
// fed from memory by tests and fuzzers.
#pragma once

#include <cstddef>

namespace http {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Returns 1..max bytes, or 0 when the peer closed the stream. Throws HttpError on a
  // failure or when no byte arrives within the stream's timeout.
  virtual std::size_t ReadSome(char* buffer, std::size_t max) = 0;
  virtual void WriteAll(const char* data, std::size_t size) = 0;
};

}  // namespace http
