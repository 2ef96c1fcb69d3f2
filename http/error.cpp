#include "http/error.h"

namespace http {

const char* to_string(Error e) {
  switch (e) {
    case Error::BadUrl:
      return "bad address";
    case Error::Resolve:
      return "host name not resolved";
    case Error::Connect:
      return "connection failed";
    case Error::Timeout:
      return "timed out";
    case Error::Io:
      return "socket failure";
    case Error::ClosedEarly:
      return "closed early";
    case Error::HeadTooLarge:
      return "response head too large";
    case Error::BadStatusLine:
      return "bad status line";
    case Error::BadHeaderLine:
      return "bad header line";
    case Error::BadContentLength:
      return "bad Content-Length";
    case Error::BadChunkSize:
      return "bad chunk size";
    case Error::HttpStatus:
      return "not a success status";
    case Error::Redirect:
      return "redirect not followed";
    case Error::Sink:
      return "body not written";
    case Error::BodyTooLarge:
      return "body past the expected size";
    case Error::Unsupported:
      return "setting not supported";
  }
  return "unknown error";
}

}  // namespace http
