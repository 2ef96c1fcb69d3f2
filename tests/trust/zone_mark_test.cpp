// The mark of the web with the system's own calls: on a volume without named streams (Linux, and
// Wine, which answers "NTFS" without FILE_NAMED_STREAMS) nothing is written, above all no file
// "<name>:Zone.Identifier" beside the setup file. On Windows with NTFS the stream is written; that
// is a rule read in docs/windows-notes.md, not something this test bed can show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

TEST(ZoneMark, NoStreamsMeansNoThirdFile) {
  const sdtest::ScratchDirectory scratch("sd-zone");
  const fs::path& dir = scratch.path();
  const std::string path = (dir / "Nomik30_Install.exe").string();
  {
    platform::TargetFile file = platform::TargetFile::CreateExclusive(path);
    const platform::ZoneMarkCalls calls = platform::SystemZoneMarkCalls();
    EXPECT_FALSE(calls.VolumeHasNamedStreams(file));
    EXPECT_FALSE(platform::MarkFromTheInternet(file, path, "http://download.example/x", calls));
    file.Write("MZ", 2);
    file.Close();
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Nomik30_Install.exe"});
}

}  // namespace
