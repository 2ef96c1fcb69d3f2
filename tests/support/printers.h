// How a failing test shows the program's status values: in the words of their to_string, rather
// than as the bytes of an enum.
#pragma once

#include <ostream>

#include "http/error.h"
#include "platform/socket.h"

namespace http {
inline void PrintTo(Error error, std::ostream* out) { *out << to_string(error); }
}  // namespace http

namespace platform {
inline void PrintTo(SocketStatus status, std::ostream* out) { *out << to_string(status); }
}  // namespace platform
