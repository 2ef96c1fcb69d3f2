// The link refusals of the two files, in the Windows build, from the information a handle
// reports: Wine cannot make a reparse point, so the real thing is tried natively only.
#include "platform/file_kind_win.h"

#include <gtest/gtest.h>

namespace {

using platform::FileKind;

BY_HANDLE_FILE_INFORMATION Info(DWORD attributes, DWORD links) {
  BY_HANDLE_FILE_INFORMATION info{};
  info.dwFileAttributes = attributes;
  info.nNumberOfLinks = links;
  return info;
}

TEST(FileKind, EachFileRefusesWhatWouldLeadElsewhere) {
  struct Case {
    const char* name;
    DWORD attributes;
    DWORD links;
    FileKind kind;
    bool target_accepts, held_accepts;
  } const cases[] = {
      {"plain file", FILE_ATTRIBUTE_ARCHIVE, 1, FileKind::Plain, true, true},
      {"read-only hidden file", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 1, FileKind::Plain, true, true},
      {"second hard link", FILE_ATTRIBUTE_ARCHIVE, 2, FileKind::HardLinked, false, true},
      {"symbolic link to a file", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, 1, FileKind::Link, false,
       false},
      {"junction", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 1, FileKind::Link, false, false},
      {"hard-linked reparse point", FILE_ATTRIBUTE_REPARSE_POINT, 3, FileKind::Link, false, false},
      {"directory", FILE_ATTRIBUTE_DIRECTORY, 1, FileKind::Directory, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileKind kind = platform::KindOf(Info(c.attributes, c.links));
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(platform::TargetFileRefusal(kind) == nullptr, c.target_accepts);
    EXPECT_EQ(platform::HeldFileAccepts(kind), c.held_accepts);
  }
}

}  // namespace
