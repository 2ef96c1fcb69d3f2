// Failures of a transfer as named values; the client throws them inside HttpError.
#pragma once

#include <stdexcept>
#include <string>

namespace http {

// Why a transfer failed. The outside contract of a download is a plain flag; the kind is
// for tests and for whoever debugs a failure.
enum class Error {
  BadUrl,
  Resolve,
  Connect,
  Timeout,
  Io,                // reset, or any other socket failure
  ClosedEarly,       // the peer closed before the head or the announced body was complete
  HeadTooLarge,      // a line over kMaxLineBytes, or more than kMaxHeadBytes of head
  BadStatusLine,     // a code that is not a number, or a NUL in the line
  BadHeaderLine,     // a NUL, no colon, or a continuation with no header before it
  BadContentLength,  // negative, not a 32-bit signed count, or values that disagree
  BadChunkSize,      // does not fit a 32-bit signed count, or its line is over kMaxLineBytes
  HttpStatus,        // the answer was not a 2xx
  Redirect,          // the answer carried a Location header
  Sink,              // the body could not be written
  BodyTooLarge,      // the body would run past the size the caller expects
  Unsupported,       // a setting asks for what this client does not do; nothing was sent
};
// In the same words as platform::to_string(SocketStatus): a short phrase.
const char* to_string(Error e);

class HttpError : public std::runtime_error {
 public:
  HttpError(Error kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Error kind() const { return kind_; }

 private:
  Error kind_;
};

}  // namespace http
