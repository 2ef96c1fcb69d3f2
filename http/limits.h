// Every length the client accepts from the network is bounded by one of these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace http {

inline constexpr std::size_t kMaxReceiveBytes = 32768;                // one receive from the network
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} * 1024;  // status, header or chunk-size line
inline constexpr std::size_t kMaxHeadBytes = std::size_t{64} * 1024;  // status line and headers together
inline constexpr std::size_t kMaxStatusDigits = 9;                    // keeps the code inside an int
inline constexpr std::size_t kMaxUrlBytes = std::size_t{8} * 1024;    // an address we are asked to GET
inline constexpr std::size_t kMaxHostBytes = 255;                     // the longest DNS name
// A body length, a chunk size and an expected size: the transfer notifications count in 32 signed bits.
inline constexpr std::int32_t kMaxBodyBytes = 2147483647;

}  // namespace http
