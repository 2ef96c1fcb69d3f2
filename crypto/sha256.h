// SHA-256 as FIPS 180-4 defines it, with a portable engine and one for the x86 SHA extensions.
// The engine is chosen once, at first use, from CPUID and a known-answer self-test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental hashing. Final() returns the digest and leaves the object as if newly
// constructed, so it can hash the next message.
class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  Sha256Digest Final();

 private:
  void Reset();

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_;  // the start of a block not yet complete
  std::size_t pending_size_;
  std::uint64_t total_size_;  // bytes fed so far; FIPS 180-4 caps the message at 2^64 bits
};

Sha256Digest Sha256Of(const void* data, std::size_t size);

// 64 lowercase hexadecimal digits.
std::string ToHex(const Sha256Digest& d);

// Exactly 64 hexadecimal digits, either case; anything else (other lengths, blanks, signs,
// a "0x" prefix) gives nullopt.
std::optional<Sha256Digest> ParseHexDigest(std::string_view hex);

enum class Sha256Engine { Portable, ShaNi };

Sha256Engine ActiveSha256Engine();

// Switches the engine every later block goes through; for tests and benchmarks. False, and no
// change, when that engine cannot run here.
bool ForceSha256Engine(Sha256Engine e);

// True when the CPU has the SHA extensions with SSSE3 and SSE4.1, the OS saves SSE state,
// and the hardware engine passed its known-answer self-test.
bool ShaNiAvailable();

}  // namespace crypto
