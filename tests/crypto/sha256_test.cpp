#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace crypto {
namespace {

// Read here, apart from the engine's own detection, so that a detection which wrongly says no
// turns the hardware tests into failures instead of skips. Every OS these tests run on saves
// the SSE registers.
bool CpuHasShaExtensions() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && ((b >> 29) & 1);
#else
  return false;
#endif
}

constexpr const char* kNoShaHere = "this processor has no SHA extensions";

const char* EngineName(Sha256Engine e) { return e == Sha256Engine::ShaNi ? "ShaNi" : "Portable"; }

std::string HexOf(const std::string& message) { return ToHex(Sha256Of(message.data(), message.size())); }

// Feeds `message` in pieces whose sizes cycle through `pieces`.
std::string HexOfPieces(const std::string& message, const std::vector<std::size_t>& pieces) {
  Sha256 hash;
  std::size_t at = 0;
  for (std::size_t i = 0; at < message.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], message.size() - at);
    hash.Update(message.data() + at, n);
    at += n;
  }
  return ToHex(hash.Final());
}

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

struct Vector {
  const char* name;
  std::string message;
  const char* digest;
};

// FIPS 180-4 examples and the NIST CAVP / FIPS 180-2 "one million a" message.
const std::vector<Vector>& NistVectors() {
  static const std::vector<Vector> vectors = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  return vectors;
}

// Runs each test on one engine, skipped where that engine cannot run, and puts the default back.
class Sha256OnEngine : public ::testing::TestWithParam<Sha256Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Sha256Engine::ShaNi && !CpuHasShaExtensions()) GTEST_SKIP() << kNoShaHere;
    ASSERT_TRUE(ForceSha256Engine(GetParam())) << EngineName(GetParam()) << " refused on a processor that has it";
    ASSERT_EQ(ActiveSha256Engine(), GetParam());
  }
  void TearDown() override { RestoreDefaultEngine(); }

 public:
  static void RestoreDefaultEngine() {
    ForceSha256Engine(ShaNiAvailable() ? Sha256Engine::ShaNi : Sha256Engine::Portable);
  }
};

TEST_P(Sha256OnEngine, NistVectorsInOneCall) {
  for (const Vector& v : NistVectors()) EXPECT_EQ(HexOf(v.message), v.digest) << v.name;
}

TEST_P(Sha256OnEngine, NistVectorsInPieces) {
  // Splits around the 64-byte block: a byte at a time, just short of, exactly and just over a
  // block, and mixed sizes that leave every possible amount pending.
  const std::vector<std::vector<std::size_t>> splits = {
      {1}, {63}, {64}, {65}, {127}, {128}, {1, 63, 64, 65}, {3, 200, 17, 4096}, {55, 56, 57},
  };
  for (const Vector& v : NistVectors()) {
    for (const auto& pieces : splits) {
      EXPECT_EQ(HexOfPieces(v.message, pieces), v.digest)
          << v.name << ", first piece " << pieces[0] << " of " << pieces.size();
    }
  }
}

TEST_P(Sha256OnEngine, UnalignedInput) {
  // The whole blocks are hashed from the caller's buffer, so every alignment must work.
  const std::string million(1000000 + 16, 'a');
  for (std::size_t offset = 0; offset < 16; ++offset) {
    EXPECT_EQ(ToHex(Sha256Of(million.data() + offset, 1000000)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")
        << "offset " << offset;
  }
}

TEST_P(Sha256OnEngine, FinalStartsOver) {
  Sha256 hash;
  hash.Update("abc", 3);
  EXPECT_EQ(ToHex(hash.Final()), NistVectors()[1].digest);
  EXPECT_EQ(ToHex(hash.Final()), NistVectors()[0].digest);
  hash.Update("ab", 2);
  hash.Update("c", 1);
  EXPECT_EQ(ToHex(hash.Final()), NistVectors()[1].digest);
}

TEST_P(Sha256OnEngine, EmptyUpdatesChangeNothing) {
  Sha256 hash;
  hash.Update(nullptr, 0);
  hash.Update("a", 1);
  hash.Update(nullptr, 0);
  hash.Update("bc", 2);
  EXPECT_EQ(ToHex(hash.Final()), NistVectors()[1].digest);
}

#if defined(__i386__)
// 32-bit Windows promises a window procedure or thread only a 4-byte aligned stack, while GCC
// code assumes 16 and may spill XMM registers with instructions that fault when it is not.
// The digest check runs from a click handler, so hash on a stack that is off by 4.
void HashAbc(Sha256Digest* out) { *out = Sha256Of("abc", 3); }

void CallOnMisalignedStack(void (*fn)(Sha256Digest*), Sha256Digest* out) {
  // Aligns, then leaves the stack 4 bytes off the 16 that the call would normally arrive with.
  asm volatile(
      "mov %%esp, %%esi\n\t"
      "and $-16, %%esp\n\t"
      "sub $8, %%esp\n\t"
      "push %1\n\t"
      "call *%0\n\t"
      "mov %%esi, %%esp\n\t"
      :
      : "r"(fn), "r"(out)
      : "eax", "ecx", "edx", "esi", "memory", "cc");
}

TEST_P(Sha256OnEngine, HashesOnAStackAlignedToOnlyFourBytes) {
  Sha256Digest digest{};
  CallOnMisalignedStack(&HashAbc, &digest);
  EXPECT_EQ(ToHex(digest), NistVectors()[1].digest);
}
#endif

INSTANTIATE_TEST_SUITE_P(Engines, Sha256OnEngine, ::testing::Values(Sha256Engine::Portable, Sha256Engine::ShaNi),
                         [](const auto& param_info) { return std::string(EngineName(param_info.param)); });

TEST(Sha256Engines, HardwareMatchesPortableOnRandomData) {
  if (!CpuHasShaExtensions()) GTEST_SKIP() << kNoShaHere;
  ASSERT_TRUE(ShaNiAvailable());
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {511u, 512u, 513u, 4095u, 4096u, 4097u, 65536u + 13, (1u << 20) + 7}) {
    lengths.push_back(n);
  }
  const std::vector<std::uint8_t> data = RandomBytes((1 << 20) + 64, 20240601);
  for (std::size_t n : lengths) {
    for (std::size_t offset : {0u, 1u, 7u}) {
      ASSERT_TRUE(ForceSha256Engine(Sha256Engine::Portable));
      const Sha256Digest portable = Sha256Of(data.data() + offset, n);
      ASSERT_TRUE(ForceSha256Engine(Sha256Engine::ShaNi));
      const Sha256Digest shani = Sha256Of(data.data() + offset, n);
      EXPECT_EQ(ToHex(shani), ToHex(portable)) << "length " << n << ", offset " << offset;
    }
  }
  Sha256OnEngine::RestoreDefaultEngine();
}

TEST(Sha256Engines, SwitchingMidMessageKeepsTheState) {
  if (!CpuHasShaExtensions()) GTEST_SKIP() << kNoShaHere;
  ASSERT_TRUE(ShaNiAvailable());
  const std::string million(1000000, 'a');
  Sha256 hash;
  for (std::size_t at = 0; at < million.size(); at += 1000) {
    ASSERT_TRUE(ForceSha256Engine(at % 3000 == 0 ? Sha256Engine::Portable : Sha256Engine::ShaNi));
    hash.Update(million.data() + at, 1000);
  }
  EXPECT_EQ(ToHex(hash.Final()), NistVectors()[4].digest);
  Sha256OnEngine::RestoreDefaultEngine();
}

// The first use chooses; taken during static initialisation, before any test forces one.
const Sha256Engine kEngineChosenFirst = ActiveSha256Engine();

TEST(Sha256Engines, FirstChoiceIsTheHardwareWhenItCanRun) {
  std::printf("SHA-256 engine chosen: %s\n", EngineName(kEngineChosenFirst));
  EXPECT_EQ(kEngineChosenFirst, CpuHasShaExtensions() ? Sha256Engine::ShaNi : Sha256Engine::Portable);
}

TEST(Sha256Engines, ForcingSwitchesOrRefuses) {
  EXPECT_TRUE(ForceSha256Engine(Sha256Engine::Portable));
  EXPECT_EQ(ActiveSha256Engine(), Sha256Engine::Portable);
  EXPECT_EQ(ForceSha256Engine(Sha256Engine::ShaNi), CpuHasShaExtensions());
  EXPECT_EQ(ActiveSha256Engine(), CpuHasShaExtensions() ? Sha256Engine::ShaNi : Sha256Engine::Portable);
  Sha256OnEngine::RestoreDefaultEngine();
}

TEST(Sha256Hex, ToHexIsLowercase) {
  const std::string abc = "abc";
  EXPECT_EQ(ToHex(Sha256Of(abc.data(), abc.size())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Hex, ParseHexDigest) {
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string abc = "abc";
  const Sha256Digest expected = Sha256Of(abc.data(), abc.size());
  struct Case {
    const char* name;
    std::string text;
    bool good;
  };
  // `lower` with the characters from `at` on replaced by `with`.
  auto with_at = [&lower](std::size_t at, std::string_view with) {
    std::string text = lower;
    text.replace(at, with.size(), with);
    return text;
  };
  std::string mixed = lower;
  for (std::size_t i = 0; i < mixed.size(); i += 2) {
    mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
  }
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<Case> cases = {
      {"lowercase", lower, true},
      {"uppercase", upper, true},
      {"mixed case", mixed, true},
      {"63 digits", lower.substr(0, 63), false},
      {"65 digits", lower + "0", false},
      {"128 digits", lower + lower, false},
      {"empty", "", false},
      {"g in place of a digit", with_at(0, "g"), false},
      {"G in place of a digit", with_at(63, "G"), false},
      {"blank at the end", with_at(63, " "), false},
      {"leading blank", with_at(0, " "), false},
      {"0x prefix", with_at(0, "0x"), false},
      {"sign", with_at(0, "+"), false},
      {"NUL inside", with_at(10, std::string_view("\0", 1)), false},
      {"high-bit byte", with_at(0, "\xb0"), false},
  };
  for (const Case& c : cases) {
    const std::optional<Sha256Digest> parsed = ParseHexDigest(c.text);
    ASSERT_EQ(parsed.has_value(), c.good) << c.name;
    if (c.good) {
      EXPECT_EQ(*parsed, expected) << c.name;
    }
  }
  const std::optional<Sha256Digest> zeros = ParseHexDigest(std::string(64, '0'));
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(*zeros, Sha256Digest{});
  EXPECT_EQ(ToHex(*ParseHexDigest(upper)), lower);
}

}  // namespace
}  // namespace crypto
