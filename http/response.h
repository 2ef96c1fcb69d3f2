// The head of a response (status line and headers) and what it says about the body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/input_buffer.h"

namespace http {

struct Header {
  std::string name;
  std::string value;  // leading blanks and tabs removed; continuation lines joined by one blank
};

struct ResponseHead {
  std::string version;  // "1.1" from "HTTP/1.1"; empty when the line does not start so
  int status = 0;
  std::string reason;
  std::vector<Header> headers;

  // The first header of that name, compared without regard to case; nullptr when absent.
  const std::string* Find(std::string_view name) const;
};

// Reads the status line and headers up to the empty line. Throws HttpError: HeadTooLarge,
// BadStatusLine, BadHeaderLine (a NUL, no colon, a continuation before any header),
// ClosedEarly, or whatever the stream throws.
ResponseHead ReadResponseHead(InputBuffer& in);

// Parses one status line into head (without its line end). Throws HttpError(BadStatusLine),
// also for a NUL anywhere in the line.
void ParseStatusLine(std::string_view line, ResponseHead& head);

enum class Framing { Empty, Length, Chunked, UntilClose };
struct BodyFraming {
  Framing framing;
  std::int32_t length;  // for Framing::Length
};
// Decides how the body ends. Throws HttpError(BadContentLength) for a negative length, one over
// kMaxBodyBytes, or Content-Length values (lines or comma-separated elements) that read
// differently; an unparsable length counts as none, and so do several that all count as none.
BodyFraming ChooseFraming(const ResponseHead& head);

enum class ChunkSizeResult { Size, NotHex, TooLarge };
// The size at the start of a chunk-size line, read as hex up to the first blank.
ChunkSizeResult ParseChunkSize(std::string_view line, std::int32_t& size);

// After a success: does the server want this connection closed?
bool WantsClose(const ResponseHead& head);

}  // namespace http
