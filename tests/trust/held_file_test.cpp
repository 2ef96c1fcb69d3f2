// The fetched file as it is held from its check until its start: read in full through the one
// handle, and kept from writers. Both builds; under Wine the Windows share modes are enforced.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/scratch_directory.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

class HeldFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }

  sdtest::ScratchDirectory scratch_{"sd-held"};
  const fs::path dir_ = scratch_.path();
  const std::string path_ = (dir_ / "Nomik30_Install.exe").string();
};

std::string ReadThrough(platform::HeldFile& file) {
  std::string all;
  EXPECT_NO_THROW(file.ReadInBlocks([&](const char* data, std::size_t size) { all.append(data, size); }));
  return all;
}

TEST_F(HeldFileTest, ReadsTheWholeFileFromItsStartEachTime) {
  // More than one block of 1 MiB, with a pattern that shows a block out of place.
  std::string content;
  for (int i = 0; content.size() < 2'500'000; ++i) content += std::to_string(i) + ',';
  Write(content);
  std::optional<platform::HeldFile> file = platform::HeldFile::Open(path_);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadThrough(*file), content);
  EXPECT_EQ(ReadThrough(*file), content);
}

TEST_F(HeldFileTest, AnEmptyFileReadsAsNothing) {
  Write("");
  std::optional<platform::HeldFile> file = platform::HeldFile::Open(path_);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadThrough(*file), "");
}

TEST_F(HeldFileTest, WhatCannotBeOpenedSoIsNotHeld) {
  EXPECT_THROW(platform::HeldFile::Open(path_), platform::FileError) << "missing";
  EXPECT_THROW(platform::HeldFile::Open(dir_.string()), platform::FileError) << "a directory";
  platform::TargetFile writer = platform::TargetFile::CreateExclusive(path_);
  EXPECT_THROW(platform::HeldFile::Open(path_), platform::FileError) << "still being written";
}

TEST_F(HeldFileTest, WhileHeldTheDownloadCannotRewriteIt) {
  Write("MZ checked");
  std::optional<platform::HeldFile> file = platform::HeldFile::Open(path_);
  ASSERT_TRUE(file);
  EXPECT_THROW(platform::TargetFile::CreateExclusive(path_), platform::FileError);
  file.reset();
  EXPECT_NO_THROW(platform::TargetFile::CreateExclusive(path_));
}

TEST_F(HeldFileTest, ASymbolicLinkIsRefused) {
  Write("MZ elsewhere");
  const fs::path link = dir_ / "link.exe";
  std::error_code error;
  fs::create_symlink(path_, link, error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  EXPECT_THROW(platform::HeldFile::Open(link.string()), platform::FileError);
  EXPECT_NO_THROW(platform::HeldFile::Open(path_));
}

#ifdef _WIN32
// What an outsider would try between the check and the start; each must meet the held handle.
TEST_F(HeldFileTest, WhileHeldNobodyCanWriteRenameOrDeleteIt) {
  Write("MZ checked");
  const std::wstring path = fs::path(path_).wstring();
  const std::wstring moved = (dir_ / "moved.exe").wstring();
  std::optional<platform::HeldFile> file = platform::HeldFile::Open(path_);
  ASSERT_TRUE(file);

  const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "write";
  EXPECT_FALSE(MoveFileExW(path.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "rename";
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "delete";
  // A reader, as the start of the program is, still gets in.
  const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

  file.reset();
  EXPECT_TRUE(MoveFileExW(path.c_str(), moved.c_str(), 0)) << GetLastError();
  EXPECT_EQ(sdtest::ReadAll(moved), "MZ checked");
}
#endif

}  // namespace
