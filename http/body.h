// Reads a response body as its framing says, into a sink, with begin/progress/end events.
#pragma once

#include <cstdint>
#include <functional>

#include "http/input_buffer.h"
#include "http/response.h"

namespace http {

class BodySink;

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
