// The ByteStream of a TCP connection: the client's default Connect.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "http/stream.h"

namespace http {

// Connects to host:port within timeout and by deadline; every later read or write that makes no
// progress for timeout, or goes past the deadline the stream is given, throws HttpError(Timeout).
// Failures map to Resolve, Connect, Timeout or Io. (Resolving the name is the system's own
// blocking call, bounded by neither.)
std::unique_ptr<ByteStream> ConnectSocketStream(const std::string& host, std::uint16_t port,
                                                std::chrono::milliseconds timeout, Deadline deadline);

}  // namespace http
