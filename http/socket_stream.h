// The ByteStream of a TCP connection: the client's default Connect.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "http/stream.h"

namespace http {

// Connects to host:port within timeout; every later read or write that makes no progress for
// timeout throws HttpError(Timeout). Failures map to Resolve, Connect, Timeout or Io.
std::unique_ptr<ByteStream> ConnectSocketStream(const std::string& host, std::uint16_t port,
                                                std::chrono::milliseconds timeout);

}  // namespace http
