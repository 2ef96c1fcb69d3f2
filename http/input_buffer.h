// The one receive buffer of a response: lines are parsed in place, and body bytes that came
// with them are handed out before the stream is read again.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "http/limits.h"
#include "http/stream.h"

namespace http {

class InputBuffer {
 public:
  explicit InputBuffer(ByteStream& stream) : stream_(stream) {}
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  enum class LineStatus { Ok, Closed, TooLong };
  struct Line {
    LineStatus status;
    std::string_view text;  // without LF and an optional CR before it; valid until the next call
    std::size_t raw_size;   // bytes the line took, line end included
  };
  // Reads up to the next LF. TooLong as soon as the line is known to exceed max_bytes, so an
  // endless line costs no more than one buffer.
  Line ReadLine(std::size_t max_bytes);

  // Hands out (and consumes) up to max bytes that are already buffered; no receive.
  std::string_view TakeBuffered(std::size_t max);
  // One receive of at most max bytes (and at most kMaxReceiveBytes) once the buffer is
  // empty. Empty when the peer closed the stream.
  std::string_view Receive(std::size_t max);

 private:
  static_assert(kMaxLineBytes + 2 <= kMaxReceiveBytes, "a whole line must fit the buffer");

  std::size_t Buffered() const { return end_ - begin_; }
  void Compact();
  std::size_t ReadInto(char* at, std::size_t max);

  ByteStream& stream_;
  std::array<char, kMaxReceiveBytes> data_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace http
