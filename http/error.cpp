#include "http/error.h"

namespace http {

const char* to_string(Error e) {
  switch (e) {
    case Error::BadUrl:
      return "BadUrl";
    case Error::Resolve:
      return "Resolve";
    case Error::Connect:
      return "Connect";
    case Error::Timeout:
      return "Timeout";
    case Error::Io:
      return "Io";
    case Error::ClosedEarly:
      return "ClosedEarly";
    case Error::HeadTooLarge:
      return "HeadTooLarge";
    case Error::BadStatusLine:
      return "BadStatusLine";
    case Error::BadContentLength:
      return "BadContentLength";
    case Error::BadChunkSize:
      return "BadChunkSize";
    case Error::HttpStatus:
      return "HttpStatus";
    case Error::Redirect:
      return "Redirect";
    case Error::Sink:
      return "Sink";
    case Error::BodyTooLarge:
      return "BodyTooLarge";
  }
  return "Unknown";
}

}  // namespace http
