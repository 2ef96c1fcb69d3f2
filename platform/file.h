// Files the program writes and reads: the downloaded setup file, created anew and held
// exclusively while it is written, then held for reading while it is checked and started.
// One way to fail: every call here that can fail throws FileError, naming what failed and the
// system's reason. The one call that never fails its caller, MarkFromTheInternet, says whether
// it marked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Owns one open file of the platform: a HANDLE or a descriptor, kept as an integer so this
// header stays free of the platform's; -1 (INVALID_HANDLE_VALUE, or no descriptor) is none.
class FileHandle {
 public:
  explicit FileHandle(std::intptr_t value = -1) : value_(value) {}
  FileHandle(FileHandle&& other) noexcept : value_(std::exchange(other.value_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      Release();
      value_ = std::exchange(other.value_, -1);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Release(); }

  std::intptr_t get() const { return value_; }
  explicit operator bool() const { return value_ != -1; }
  // Closes the file now; throws when the system reports that closing failed (a late write
  // error). Nothing to close counts as closed.
  void Close();

 private:
  // Closes without asking how it went: for the destructor, where nothing can be reported.
  // False when closing failed.
  bool Release() noexcept;

  std::intptr_t value_;
};

// An open file that nobody else may open while we hold it. Creating one replaces an
// existing plain file of that name; a name that is a link (symbolic link, junction or other
// reparse point, or a file with more than one hard link) is refused and left as it is.
// Writes append; ExtendBy grows the file past what has been written without moving the write
// position, so a transfer that breaks off leaves the announced size with a zero tail.
class TargetFile {
 public:
  static TargetFile CreateExclusive(const std::string& path);  // throws FileError

  void Write(const char* data, std::size_t size);  // throws FileError
  void ExtendBy(std::uint32_t bytes);              // throws FileError
  void Close();                                    // throws FileError if the last write fails
  std::uint64_t written() const { return written_; }
  const FileHandle& handle() const { return handle_; }

 private:
  explicit TargetFile(FileHandle handle) : handle_(std::move(handle)) {}

  FileHandle handle_;
  std::uint64_t written_ = 0;
};

// The fetched file, held open for reading from its check until it has been started, so that the
// file that was checked is the file that is started. Windows: read sharing only, so while it is
// held nobody can open it for writing or deleting, and renaming it is deleting its old name; a
// link is refused, since holding a link's target would not hold the name the shell opens. POSIX
// has no share modes: a shared lock keeps TargetFile's writers out, and a symbolic link is
// refused.
class HeldFile {
 public:
  static HeldFile Open(const std::string& path);  // throws FileError when it cannot be held so

  // What one block holds; the file's last block may hold less.
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  // Calls consume for each block of the file, from its start to its end, one read and one call
  // after the other on the calling thread; throws FileError.
  void ReadInBlocks(const std::function<void(const char*, std::size_t)>& consume);

 private:
  // The system copies each block in from its cache, faster into a start on a cache line than into
  // the 16-byte alignment the heap gives: 1 GiB hashed in about 1 % less time, natively and under
  // Wine.
  struct alignas(64) Block {
    char bytes[kBlockBytes];
  };

  explicit HeldFile(FileHandle handle) : handle_(std::move(handle)) {}

  FileHandle handle_;
};

// The mark of the web: the Zone.Identifier stream that tells Windows a file came from the
// internet, so that a user who opens it later is checked and warned as for any download.
std::string ZoneIdentifierText(std::string_view url);  // [ZoneTransfer], ZoneId=3, HostUrl=url

// The system calls the mark needs; tests replace them.
struct ZoneMarkCalls {
  // Whether the file's volume keeps named streams (FILE_NAMED_STREAMS); false on POSIX.
  std::function<bool(const TargetFile& file)> VolumeHasNamedStreams;
  // Creates the stream (a name "file:stream") anew with text; throws FileError.
  std::function<void(const std::string& stream_path, const std::string& text)> WriteStream;
};
ZoneMarkCalls SystemZoneMarkCalls();

// Writes path's Zone.Identifier stream naming url, only where the volume has named streams:
// elsewhere the name would make a third file beside the setup file. True when written; a volume
// without streams, missing calls or a failed write leave everything as it was.
bool MarkFromTheInternet(const TargetFile& file, const std::string& path, std::string_view url,
                         const ZoneMarkCalls& calls) noexcept;

}  // namespace platform
