// Reads a response body as its framing says, into a sink, with begin/progress/end events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "http/input_buffer.h"
#include "http/response.h"

namespace http {

// Where the body goes. Reserve(n) extends the destination by n bytes past what has been
// written so far (the written position does not move); Write appends at that position.
// Both throw on failure.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void Reserve(std::uint32_t bytes) = 0;
  virtual void Write(const char* data, std::size_t size) = 0;
};

struct WorkEvents {
  std::function<void(std::int32_t total)> begin;
  std::function<void(std::int32_t count)> progress;
  std::function<void()> end;
};

// Every begin gets its end, also when reading or writing fails. Bytes already buffered with
// the head (or a size line) are written without a progress event; every receive from the
// network is followed by one. At most max_bytes of body reach the sink, in every framing: a
// length or chunk size that would pass them fails before the sink reserves it (and before its
// begin), and a body that runs on past them fails there, the bytes past them unwritten (an
// answer could be as long as a server likes). Throws HttpError; BodyTooLarge for the bound.
void ReadBody(InputBuffer& in, const BodyFraming& framing, BodySink& sink, const WorkEvents& events,
              std::uint64_t max_bytes);

}  // namespace http
