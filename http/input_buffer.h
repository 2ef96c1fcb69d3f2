// The one receive buffer of a response: lines are parsed in place, and body bytes that came
// with them are handed out before the stream is read again.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "http/limits.h"
#include "http/stream.h"

namespace http {

class InputBuffer {
 public:
  // Lines use the first kMaxReceiveBytes; the rest lets body receives lie side by side.
  static constexpr std::size_t kCapacity = 32 * kMaxReceiveBytes;

  explicit InputBuffer(ByteStream& stream)
      : stream_(stream), data_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}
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

  // Body bytes of several receives gathered for one write, without a copy: once nothing is
  // buffered, each receive (at most kMaxReceiveBytes) lands right after the previous one and
  // stays valid until Rewind. AppendRoom says how many bytes still fit.
  std::string_view ReceiveAppend(std::size_t max);
  std::size_t AppendRoom() const { return kCapacity - end_; }
  // The appended bytes were written: the buffer starts over. Only when nothing is buffered.
  void Rewind();
  std::size_t Buffered() const { return end_ - begin_; }

 private:
  static_assert(kMaxLineBytes + 2 <= kMaxReceiveBytes, "a whole line must fit the buffer");

  void Compact();
  std::size_t ReadInto(char* at, std::size_t max);

  ByteStream& stream_;
  std::unique_ptr<char[]> data_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace http
