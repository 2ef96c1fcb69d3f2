// The settings block as tools/stamp.py writes it and the build leaves it. The layout is spelled
// out here by offset, apart from the program's own constants, so a change to either side shows.
#include "ui/settings_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ui {
namespace {

constexpr const char* kHost = "download.orvane.example:8080";
constexpr const char* kNomikToken = "00112233445566778899aabbccddeeff";
constexpr const char* kNomikSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kOrvaneToken = "ffeeddccbbaa99887766554433221100";
constexpr const char* kOrvaneSha = "FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210";

// The block as the build leaves it: magic, format 1, state 0, zeros to 512 bytes.
std::string UnstampedBlock() {
  std::string block(512, '\0');
  std::memcpy(block.data(), "SetupDownloadCfg", 16);
  block[16] = 1;
  return block;
}

void Put(std::string& block, std::size_t offset, const std::string& value) {
  block.replace(offset, value.size(), value);
}

std::string StampedBlock(const std::string& host = kHost) {
  std::string block = UnstampedBlock();
  block[20] = 1;
  Put(block, 24, host);
  Put(block, 288, kNomikToken);
  Put(block, 320, kNomikSha);
  Put(block, 384, kOrvaneToken);
  Put(block, 416, kOrvaneSha);
  return block;
}

TEST(SettingsBlock, AStampedBlockGivesItsFiveValues) {
  const std::optional<SupportSettings> s = ParseSettingsBlock(StampedBlock());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->host, kHost);
  EXPECT_EQ(s->nomik30.token, kNomikToken);
  EXPECT_EQ(s->nomik30.sha256, kNomikSha);
  EXPECT_EQ(s->orvane_pro.token, kOrvaneToken);
  EXPECT_EQ(s->orvane_pro.sha256, kOrvaneSha);
}

TEST(SettingsBlock, TheLongestHostFitsItsField) {
  const std::string label(63, 'a');
  const std::string host = label + "." + label + "." + label + "." + std::string(61, 'b') + ":65535";
  ASSERT_EQ(host.size(), 253u + 6u);
  const std::optional<SupportSettings> s = ParseSettingsBlock(StampedBlock(host));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->host, host);
}

// A stamped block with bytes overwritten at offset.
std::string With(std::size_t offset, const std::string& bytes, const std::string& host = kHost) {
  std::string block = StampedBlock(host);
  Put(block, offset, bytes);
  return block;
}

// Every block the program must not take: it then has no settings at all.
TEST(SettingsBlock, AnythingButAWellFormedStampedBlockIsRefusedWhole) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string block;
  } cases[] = {
      {"as built", UnstampedBlock()},
      {"empty", ""},
      {"one byte short", StampedBlock().substr(0, 511)},
      {"one byte long", StampedBlock() + '\0'},
      {"magic", With(0, "s")},
      {"format 2", With(16, "\x02")},
      {"format high byte", With(19, "\x01")},
      {"state 2", With(20, "\x02")},
      {"values but state 0", With(20, "\0"s)},
      {"no host", StampedBlock("")},
      {"host with a path", StampedBlock("evil.example/x")},
      {"port 0", StampedBlock("host:0")},
      {"a second value behind the host's NUL", With(40, "b", "a.example")},
      {"host running into the next field", With(24, std::string(264, 'a'))},
      {"uppercase token", With(288, "00112233445566778899AABBCCDDEEFF")},
      {"short token", With(288 + 31, "\0"s)},
      {"no Nomik30 digest", With(320, std::string(64, '\0'))},
      {"digest not hex", With(416, "g")},
      {"short digest", With(416 + 63, "\0"s)},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSettingsBlock(c.block), std::nullopt) << c.name;
}

}  // namespace
}  // namespace ui
