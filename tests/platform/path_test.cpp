/*
 * Checks that DirectoryOf keeps everything up to and including the last separator, where any
 * character of the given set counts as one. So "C:SetupDownload.exe" gives "C:", and a bare file
 * name gives an empty string.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(DirectoryOf, CutsAfterTheLastSeparator) {
  struct Case {
    const char* path;
    const char* separators;
    const char* directory;
  } cases[] = {
      {"C:\\Program Files\\Orvane\\SetupDownload.exe", "\\:", "C:\\Program Files\\Orvane\\"},
      {"C:SetupDownload.exe", "\\:", "C:"},
      {"\\\\server\\share\\SetupDownload.exe", "\\:", "\\\\server\\share\\"},
      {"D:\\설치\\SetupDownload.exe", "\\:", "D:\\설치\\"},
      {"SetupDownload.exe", "\\:", ""},
      {"/opt/orvane/SetupDownload", "/", "/opt/orvane/"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryOf(c.path, c.separators), c.directory) << c.path;
}

}  // namespace
}  // namespace platform
