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
// network is followed by one. Throws HttpError.
void ReadBody(InputBuffer& in, const BodyFraming& framing, BodySink& sink, const WorkEvents& events);

}  // namespace http
