// Files the program writes and reads: the downloaded setup file, created anew and held
// exclusively while it is written, and the re-read for its digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An open file that nobody else may open while we hold it. Creating one replaces an
// existing plain file of that name; a name that is a link (symbolic link, junction or other
// reparse point, or a file with more than one hard link) is refused and left as it is.
// Writes append; ExtendBy grows the file past what has been written without moving the write
// position, so a transfer that breaks off leaves the announced size with a zero tail.
class TargetFile {
 public:
  static TargetFile CreateExclusive(const std::string& path);  // throws FileError

  TargetFile(TargetFile&& other) noexcept;
  TargetFile& operator=(TargetFile&& other) noexcept;
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;
  ~TargetFile();

  void Write(const char* data, std::size_t size);  // throws FileError
  void ExtendBy(std::uint32_t bytes);               // throws FileError
  void Close();                                     // throws FileError if the last write fails
  std::uint64_t written() const { return written_; }

 private:
  explicit TargetFile(std::intptr_t handle) : handle_(handle) {}
  void Release() noexcept;

  std::intptr_t handle_;
  std::uint64_t written_ = 0;
};

// Calls consume for each block of the file, in order. False when the file cannot be
// opened or read to its end.
bool ReadFileInBlocks(const std::string& path, const std::function<void(const char*, std::size_t)>& consume);

}  // namespace platform
