// The ByteStream of a TCP connection: the client's default Connect.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "http/stream.h"

namespace http {

// Resolves host and connects to it within timeout and by deadline, the lookup included; every
// later read or write that makes no progress for timeout, or goes past the deadline the stream is
// given, throws HttpError(Timeout). Failures map to Resolve, Connect, Timeout or Io.
std::unique_ptr<ByteStream> ConnectSocketStream(const std::string& host, std::uint16_t port,
                                                std::chrono::milliseconds timeout, Deadline deadline);

}  // namespace http
