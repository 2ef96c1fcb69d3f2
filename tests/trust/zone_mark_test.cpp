// The mark of the web with the system's own calls, on a file in the system's temporary folder.
// Where its volume keeps named streams (NTFS on Windows) the setup file carries the stream
// "<name>:Zone.Identifier" naming the internet zone and the address; where it does not (Linux, and
// Wine, which answers "NTFS" without FILE_NAMED_STREAMS) nothing is written. Either way the
// folder holds the setup file alone: above all no file "<name>:Zone.Identifier" beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/files.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

TEST(ZoneMark, TheStreamWhereTheVolumeHasStreamsAndNeverAThirdFile) {
  const sdtest::ScratchDirectory scratch("sd-zone");
  const fs::path& dir = scratch.path();
  const std::string path = (dir / "Nomik30_Install.exe").string();
  bool streams = false;
  {
    platform::TargetFile file = platform::TargetFile::CreateExclusive(path);
    const platform::ZoneMarkCalls calls = platform::SystemZoneMarkCalls();
    streams = calls.VolumeHasNamedStreams(file);
    EXPECT_EQ(platform::MarkFromTheInternet(file, path, "http://download.example/x", calls), streams);
    file.Write("MZ", 2);
    file.Close();
  }
  RecordProperty("named_streams", streams ? "yes" : "no");
#ifndef _WIN32
  EXPECT_FALSE(streams) << "only Windows has named streams";
#endif
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Nomik30_Install.exe"});
  EXPECT_EQ(sdtest::ReadAll(path), "MZ");
  if (streams) {
    EXPECT_EQ(sdtest::ReadAll(path + ":Zone.Identifier"),
              "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=http://download.example/x\r\n");
  }
}

}  // namespace
