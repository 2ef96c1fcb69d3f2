// The SHA-256 block function on the x86 SHA extensions (SHA256RNDS2, SHA256MSG1, SHA256MSG2).
// Only the functions marked SD_SHA_TARGET may use these instructions: the rest of this file, the
// CPUID check included, must run on any x86, so the file gets no -msha/-msse4.1 flags.
#include "crypto/sha256_engines.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#define SD_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#define SD_SHA_INLINE SD_SHA_TARGET __attribute__((always_inline)) inline

// GCC assumes a 16-byte aligned stack and spills XMM registers with instructions that fault
// on less, but 32-bit Windows guarantees only 4 bytes (a window procedure, where the digest is
// checked, can be entered so). The block function realigns its own frame there.
#if defined(__i386__)
#define SD_SHA_ENTRY SD_SHA_TARGET __attribute__((force_align_arg_pointer))
#else
#define SD_SHA_ENTRY SD_SHA_TARGET
#endif

namespace crypto::detail {
namespace {

// Four rounds. `wk` holds W[t..t+3] + K[t..t+3]; SHA256RNDS2 does two rounds from the low
// two words, so the high two are moved down for the second.
SD_SHA_INLINE void Rounds4(__m128i& abef, __m128i& cdgh, __m128i wk) {
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

SD_SHA_INLINE __m128i K4(std::size_t group) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(&kSha256K[4 * group]));
}

// Completes the message words of the group after `cur`: `partial` is what SHA256MSG1 made of
// the group three before it (W[t-16] + s0(W[t-15])); this adds W[t-7] and s1(W[t-2]).
SD_SHA_INLINE __m128i NextGroup(__m128i partial, __m128i cur, __m128i prev) {
  return _mm_sha256msg2_epu32(_mm_add_epi32(partial, _mm_alignr_epi8(cur, prev, 4)), cur);
}

SD_SHA_ENTRY void Sha256BlocksShaNi(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  // Message words are big-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // state[] is A..H; SHA256RNDS2 wants {A,B,E,F} and {C,D,G,H}, highest word first.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  __m128i badc = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(badc, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, badc, 0xF0);

  for (; count != 0; --count, blocks += 64) {
    const __m128i abef_in = abef;
    const __m128i cdgh_in = cdgh;
    const auto* in = reinterpret_cast<const __m128i*>(blocks);

    // Groups of four rounds; m0..m3 hold the message words of four consecutive groups in
    // turn, each refilled from the three before it while the rounds run.
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), byte_swap);
    Rounds4(abef, cdgh, _mm_add_epi32(m0, K4(0)));
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byte_swap);
    Rounds4(abef, cdgh, _mm_add_epi32(m1, K4(1)));
    m0 = _mm_sha256msg1_epu32(m0, m1);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byte_swap);
    Rounds4(abef, cdgh, _mm_add_epi32(m2, K4(2)));
    m1 = _mm_sha256msg1_epu32(m1, m2);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byte_swap);
    Rounds4(abef, cdgh, _mm_add_epi32(m3, K4(3)));
    m0 = NextGroup(m0, m3, m2);
    m2 = _mm_sha256msg1_epu32(m2, m3);

    // After the rounds of group G: complete group G+1 and start group G+3, while those exist.
    for (std::size_t g = 4; g < 16; g += 4) {
      Rounds4(abef, cdgh, _mm_add_epi32(m0, K4(g)));
      m1 = NextGroup(m1, m0, m3);
      m3 = _mm_sha256msg1_epu32(m3, m0);
      Rounds4(abef, cdgh, _mm_add_epi32(m1, K4(g + 1)));
      m2 = NextGroup(m2, m1, m0);
      if (g + 1 <= 12) m0 = _mm_sha256msg1_epu32(m0, m1);
      Rounds4(abef, cdgh, _mm_add_epi32(m2, K4(g + 2)));
      m3 = NextGroup(m3, m2, m1);
      if (g + 2 <= 12) m1 = _mm_sha256msg1_epu32(m1, m2);
      Rounds4(abef, cdgh, _mm_add_epi32(m3, K4(g + 3)));
      if (g + 3 <= 14) m0 = NextGroup(m0, m3, m2);
      if (g + 3 <= 12) m2 = _mm_sha256msg1_epu32(m2, m3);
    }

    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }

  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

}  // namespace

Sha256Blocks ShaNiBlocksIfRunnable() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return nullptr;
  // FXSR, SSE and SSE2 matter on 32-bit processors only; x86-64 always has them.
  const bool sse = (d & bit_FXSAVE) && (d & bit_SSE) && (d & bit_SSE2) && (c & bit_SSSE3) && (c & bit_SSE4_1);
  if (!sse) return nullptr;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & bit_SHA)) return nullptr;
  if (!OsSavesSseState()) return nullptr;
  return &Sha256BlocksShaNi;
}

}  // namespace crypto::detail

#else

namespace crypto::detail {
Sha256Blocks ShaNiBlocksIfRunnable() { return nullptr; }
}  // namespace crypto::detail

#endif
