/*
 * Keeps the unread bytes of a response between begin_ and end_ in one block, from which lines and
 * body pieces are handed out as views rather than copies. Bytes that arrived behind a line are
 * served before the stream is asked again. Since a later call may move or overwrite the block, a
 * caller must be done with a view before then.
 */
#include "http/input_buffer.h"

#include <algorithm>
#include <cstring>

#include "http/error.h"

namespace http {

void InputBuffer::Compact() {
  if (begin_ == 0) return;
  std::memmove(data_.get(), data_.get() + begin_, Buffered());
  end_ -= begin_;
  begin_ = 0;
}

std::size_t InputBuffer::ReadInto(char* at, std::size_t max) {
  const std::size_t got = stream_.ReadSome(at, max);
  // A stream is outside code (tests, fuzzers); one that overran the buffer must not go unseen.
  if (got > max) throw HttpError(Error::Io, "stream returned more than asked");
  return got;
}

InputBuffer::Line InputBuffer::ReadLine(std::size_t max_bytes) {
  std::size_t scanned = 0;
  for (;;) {
    // Computed anew on each pass because Compact moves the bytes; scanned is relative to begin_,
    // so it survives the move and no byte is searched twice.
    const char* start = data_.get() + begin_;
    if (const void* lf = std::memchr(start + scanned, '\n', Buffered() - scanned)) {
      const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      std::string_view text(start, length);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      if (text.size() > max_bytes) return {LineStatus::TooLong, {}, 0};
      begin_ += length + 1;
      return {LineStatus::Ok, text, length + 1};
    }
    scanned = Buffered();
    // One byte of slack: the CR of a line that is exactly max_bytes long.
    if (scanned > max_bytes + 1) return {LineStatus::TooLong, {}, 0};
    Compact();
    // After Compact, end_ equals scanned, at most 16385 for a kMaxLineBytes line, so the room
    // asked for here is above zero and a result of 0 can only mean a close.
    const std::size_t got = ReadInto(data_.get() + end_, kMaxReceiveBytes - end_);
    if (got == 0) return {LineStatus::Closed, {}, 0};
    end_ += got;
  }
}

std::string_view InputBuffer::TakeBuffered(std::size_t max) {
  const std::size_t size = std::min(max, Buffered());
  const std::string_view bytes(data_.get() + begin_, size);
  begin_ += size;
  return bytes;
}

std::string_view InputBuffer::Receive(std::size_t max) {
  if (Buffered() > 0) return TakeBuffered(max);
  begin_ = end_ = 0;
  const std::size_t got = ReadInto(data_.get(), std::min(max, kMaxReceiveBytes));
  return {data_.get(), got};
}

std::string_view InputBuffer::ReceiveAppend(std::size_t max) {
  if (Buffered() > 0) return TakeBuffered(max);
  char* at = data_.get() + end_;
  const std::size_t got = ReadInto(at, std::min({max, kMaxReceiveBytes, AppendRoom()}));
  // Both ends move past the new bytes: they count as consumed, Buffered() stays 0, and the next
  // append lands right behind them.
  begin_ = end_ += got;
  return {at, got};
}

void InputBuffer::Rewind() {
  if (Buffered() == 0) begin_ = end_ = 0;
}

}  // namespace http
