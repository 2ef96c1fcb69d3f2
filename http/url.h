// Splits an "http://" address into what the connection and the request line need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace http {

struct Url {
  std::string host;                   // without the port
  std::optional<std::uint16_t> port;  // when the address names one
  std::string target;                 // from the first "/" on, without "#..."; "/" when empty
};

// Throws HttpError(BadUrl) for another scheme, an empty or over-long host, or a bad port.
// Every "\" becomes "/" (addresses typed on Windows); the rest of the target goes out unaltered.
Url SplitUrl(std::string_view address);

}  // namespace http
