// The digest the installer action checks, through the path the program takes: a file on disk,
// held and read block after block by platform::HeldFile, hashed by ui::DigestOf. Both builds.
#include "ui/file_digest.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_directory.h"

namespace ui {
namespace {

// Bytes that differ from one MiB to the next, so a block read twice or out of place shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + (i >> 20)) % 251);
  return bytes;
}

class FileDigestTest : public ::testing::Test {
 protected:
  std::string HexDigestOfFile(const std::string& content) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
    platform::HeldFile file = platform::HeldFile::Open(path_);
    return crypto::ToHex(DigestOf(file));
  }

  sdtest::ScratchDirectory scratch_{"sd-digest"};
  const std::string path_ = (scratch_.path() / "Nomik30_Install.exe").string();
};

TEST_F(FileDigestTest, AFileOfSeveralBlocksHasItsKnownDigest) {
  // Worked out apart from this program (Python's hashlib.sha256 over the same bytes).
  EXPECT_EQ(HexDigestOfFile(Pattern((std::size_t{3} << 20) + 17)),
            "bbd5b509a4ace208d96b432b5b2c32d94b810171b47b6ae11fd558be60f60a46");
  // FIPS 180-2's long example: a million times 'a'.
  EXPECT_EQ(HexDigestOfFile(std::string(1'000'000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_F(FileDigestTest, EachSizeAroundABlockEdgeHashesAsTheWholeFile) {
  constexpr std::size_t kBlock = platform::HeldFile::kBlockBytes;
  // The hash's own 64-byte blocks and padding edges, then the file's blocks and their edges.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{56}, std::size_t{64}, std::size_t{65}, kBlock - 1,
        kBlock, kBlock + 1, 2 * kBlock - 1, 2 * kBlock, 2 * kBlock + 63}) {
    const std::string content = Pattern(size);
    EXPECT_EQ(HexDigestOfFile(content), crypto::ToHex(crypto::Sha256Of(content.data(), content.size())))
        << size << " bytes";
  }
}

}  // namespace
}  // namespace ui
