/*
 * Hashes bytes with SHA-256: Update gathers input into 64-byte blocks and feeds them through one
 * block-function pointer, and Final pads the remainder, writes the digest and resets the object.
 * Both engines keep the eight state words in the same order, so the pointer may change between
 * calls without spoiling a hash in progress. That pointer is shared by the whole process and
 * picked on first use: the hardware engine if it runs here and passes two known answers, otherwise
 * the portable one. The hex helpers turn digests into text and back.
 */
#include "crypto/sha256.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "crypto/sha256_engines.h"

namespace crypto {
namespace detail {
namespace {

std::uint32_t LoadBe32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift; a plain uint8_t would promote to int, and
  // shifting by 24 could reach the sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

void StoreBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// One round (FIPS 180-4, 6.2.2 step 3) with the renaming of the eight words left to the
// caller, who rotates the arguments instead of moving values.
inline void Round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e, std::uint32_t f,
                  std::uint32_t g, std::uint32_t& h, std::uint32_t k_plus_w) {
  // The last term picks, bit by bit, f where e is set and g where it is clear.
  const std::uint32_t t1 =
      h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + ((e & f) ^ (~e & g)) + k_plus_w;
  // The second term is the bitwise majority of a, b and c.
  const std::uint32_t t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
  d += t1;
  h = t1 + t2;
}

}  // namespace

void Sha256BlocksPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  auto s0 = [](std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); };
  auto s1 = [](std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); };
  for (; count != 0; --count, blocks += 64) {
    // The message schedule in sixteen named words, so that they stay in registers: wj holds
    // W[t + j] during rounds t .. t+15.
    std::uint32_t w0 = LoadBe32(blocks), w1 = LoadBe32(blocks + 4), w2 = LoadBe32(blocks + 8),
                  w3 = LoadBe32(blocks + 12), w4 = LoadBe32(blocks + 16), w5 = LoadBe32(blocks + 20),
                  w6 = LoadBe32(blocks + 24), w7 = LoadBe32(blocks + 28), w8 = LoadBe32(blocks + 32),
                  w9 = LoadBe32(blocks + 36), w10 = LoadBe32(blocks + 40), w11 = LoadBe32(blocks + 44),
                  w12 = LoadBe32(blocks + 48), w13 = LoadBe32(blocks + 52), w14 = LoadBe32(blocks + 56),
                  w15 = LoadBe32(blocks + 60);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; t += 16) {
      if (t != 0) {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], in place.
        w0 += s1(w14) + w9 + s0(w1);
        w1 += s1(w15) + w10 + s0(w2);
        // From here on s1 reads words already renewed in this pass, so the order of these lines
        // matters. At t = 16, w2 turns from W[2] into W[18] using the new W[16] in w0 and the
        // still old W[11] and W[3].
        w2 += s1(w0) + w11 + s0(w3);
        w3 += s1(w1) + w12 + s0(w4);
        w4 += s1(w2) + w13 + s0(w5);
        w5 += s1(w3) + w14 + s0(w6);
        w6 += s1(w4) + w15 + s0(w7);
        w7 += s1(w5) + w0 + s0(w8);
        w8 += s1(w6) + w1 + s0(w9);
        w9 += s1(w7) + w2 + s0(w10);
        w10 += s1(w8) + w3 + s0(w11);
        w11 += s1(w9) + w4 + s0(w12);
        w12 += s1(w10) + w5 + s0(w13);
        w13 += s1(w11) + w6 + s0(w14);
        w14 += s1(w12) + w7 + s0(w15);
        w15 += s1(w13) + w8 + s0(w0);
      }
      const std::uint32_t* k = &kSha256K[t];
      // Round changes only its d and h arguments, so the next call passes the names shifted by
      // one: the fresh h becomes its a. After eight calls each name is back in its place, so a to
      // h line up with state[] when the loop ends.
      Round(a, b, c, d, e, f, g, h, k[0] + w0);
      Round(h, a, b, c, d, e, f, g, k[1] + w1);
      Round(g, h, a, b, c, d, e, f, k[2] + w2);
      Round(f, g, h, a, b, c, d, e, k[3] + w3);
      Round(e, f, g, h, a, b, c, d, k[4] + w4);
      Round(d, e, f, g, h, a, b, c, k[5] + w5);
      Round(c, d, e, f, g, h, a, b, k[6] + w6);
      Round(b, c, d, e, f, g, h, a, k[7] + w7);
      Round(a, b, c, d, e, f, g, h, k[8] + w8);
      Round(h, a, b, c, d, e, f, g, k[9] + w9);
      Round(g, h, a, b, c, d, e, f, k[10] + w10);
      Round(f, g, h, a, b, c, d, e, k[11] + w11);
      Round(e, f, g, h, a, b, c, d, k[12] + w12);
      Round(d, e, f, g, h, a, b, c, k[13] + w13);
      Round(c, d, e, f, g, h, a, b, k[14] + w14);
      Round(b, c, d, e, f, g, h, a, k[15] + w15);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

}  // namespace detail

namespace {

using detail::Sha256Blocks;

constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// Known answers run through an engine before it is trusted: "abc" (one block) and the 448-bit
// message (two blocks in one call), padded by hand, from FIPS 180-4's examples.
bool PassesSelfTest(Sha256Blocks blocks) {
  std::uint8_t one[64] = {'a', 'b', 'c', 0x80};
  // The message length in bits: 3 bytes times 8.
  one[63] = 24;
  constexpr std::array<std::uint32_t, 8> kAbc = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                                 0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
  std::array<std::uint32_t, 8> state = kInitialState;
  blocks(state.data(), one, 1);
  if (state != kAbc) return false;

  static const char kMessage[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  std::uint8_t two[128] = {};
  std::copy_n(kMessage, 56, two);
  // With 0x80 at byte 56 the eight length bytes no longer fit in the first block, which is why
  // this message takes two.
  two[56] = 0x80;
  // 448 is 0x01C0, so the big-endian length ends in the bytes 0x01 and 0xC0.
  two[126] = 448 >> 8;
  two[127] = 448 & 0xff;
  constexpr std::array<std::uint32_t, 8> kTwo = {0x248d6a61, 0xd20638b8, 0xe5c02693, 0x0c3e6039,
                                                 0xa33ce459, 0x64ff2167, 0xf6ecedd4, 0x19db06c1};
  state = kInitialState;
  blocks(state.data(), two, 2);
  return state == kTwo;
}

// The hardware engine if it can run here and computes right; decided once.
Sha256Blocks UsableShaNi() {
  // A function-local static is initialised once even when several threads arrive together; a null
  // result is kept too, so a failed test is not repeated.
  static const Sha256Blocks usable = [] {
    const Sha256Blocks shani = detail::ShaNiBlocksIfRunnable();
    return shani && PassesSelfTest(shani) ? shani : nullptr;
  }();
  return usable;
}

// Null until the first use chooses; ForceSha256Engine replaces it afterwards.
std::atomic<Sha256Blocks> g_active{nullptr};

Sha256Blocks ActiveBlocks() {
  // Relaxed order is enough: the pointer leads to code, not to data another thread must have
  // finished writing.
  Sha256Blocks active = g_active.load(std::memory_order_relaxed);
  if (active) return active;
  const Sha256Blocks shani = UsableShaNi();
  Sha256Blocks expected = nullptr;
  // A concurrent ForceSha256Engine that got here first wins.
  g_active.compare_exchange_strong(expected, shani ? shani : &detail::Sha256BlocksPortable);
  // Reads again instead of returning its own choice, since the exchange may have lost to another
  // thread.
  return g_active.load(std::memory_order_relaxed);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Sha256::Sha256() { Reset(); }

void Sha256::Reset() {
  state_ = kInitialState;
  pending_size_ = 0;
  total_size_ = 0;
}

void Sha256::Update(const void* data, std::size_t size) {
  // Also keeps a null pointer with size 0 away from memcpy below.
  if (size == 0) return;
  const auto* in = static_cast<const std::uint8_t*>(data);
  const Sha256Blocks blocks = ActiveBlocks();
  total_size_ += size;

  if (pending_size_ != 0) {
    const std::size_t take = std::min(pending_.size() - pending_size_, size);
    std::memcpy(pending_.data() + pending_size_, in, take);
    pending_size_ += take;
    in += take;
    size -= take;
    // Still short of a block means all input was taken. Between calls pending_size_ therefore
    // stays below 64, which Final relies on for its 0x80 byte.
    if (pending_size_ < pending_.size()) return;
    blocks(state_.data(), pending_.data(), 1);
    pending_size_ = 0;
  }
  // Whole blocks straight from the caller's buffer, whatever its alignment.
  if (const std::size_t whole = size / 64; whole != 0) {
    blocks(state_.data(), in, whole);
    in += whole * 64;
    size -= whole * 64;
  }
  std::memcpy(pending_.data(), in, size);
  pending_size_ = size;
}

Sha256Digest Sha256::Final() {
  const Sha256Blocks blocks = ActiveBlocks();
  // Taken from the bytes passed to Update, so the padding written below does not count.
  const std::uint64_t bit_length = total_size_ * 8;

  // Padding: 0x80, zeros up to 8 bytes before a block's end, then the length in bits.
  pending_[pending_size_++] = 0x80;
  // No room left for the length: 55 pending bytes become 56 and fit in one block, while 56 become
  // 57 and need a second block of zeros and length.
  if (pending_size_ > 56) {
    std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(pending_size_), pending_.end(), 0);
    blocks(state_.data(), pending_.data(), 1);
    pending_size_ = 0;
  }
  std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(pending_size_), pending_.begin() + 56, 0);
  detail::StoreBe32(pending_.data() + 56, static_cast<std::uint32_t>(bit_length >> 32));
  detail::StoreBe32(pending_.data() + 60, static_cast<std::uint32_t>(bit_length));
  blocks(state_.data(), pending_.data(), 1);

  Sha256Digest digest;
  for (std::size_t i = 0; i < state_.size(); ++i) detail::StoreBe32(&digest[4 * i], state_[i]);
  Reset();
  return digest;
}

Sha256Digest Sha256Of(const void* data, std::size_t size) {
  Sha256 hash;
  hash.Update(data, size);
  return hash.Final();
}

std::string ToHex(const Sha256Digest& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(2 * d.size(), '0');
  for (std::size_t i = 0; i < d.size(); ++i) {
    hex[2 * i] = kDigits[d[i] >> 4];
    hex[2 * i + 1] = kDigits[d[i] & 0xf];
  }
  return hex;
}

std::optional<Sha256Digest> ParseHexDigest(std::string_view hex) {
  Sha256Digest d;
  // Checked first, so the loop can index two digits per byte without running past the end.
  if (hex.size() != 2 * d.size()) return std::nullopt;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    // Must come before the digits are combined, as -1 would otherwise blend into a byte. For "ba"
    // the values 11 and 10 give 11 * 16 + 10 = 186.
    if (high < 0 || low < 0) return std::nullopt;
    d[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return d;
}

Sha256Engine ActiveSha256Engine() {
  // Asking makes the choice if no hash has run yet.
  return ActiveBlocks() == &detail::Sha256BlocksPortable ? Sha256Engine::Portable : Sha256Engine::ShaNi;
}

bool ForceSha256Engine(Sha256Engine e) {
  Sha256Blocks blocks = &detail::Sha256BlocksPortable;
  if (e == Sha256Engine::ShaNi) {
    blocks = UsableShaNi();
    // Returns before the store, so the current engine stays in place.
    if (!blocks) return false;
  }
  g_active.store(blocks, std::memory_order_relaxed);
  return true;
}

bool ShaNiAvailable() { return UsableShaNi() != nullptr; }

}  // namespace crypto
