#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <memory>

#include "platform/file.h"

namespace platform {
namespace {

[[noreturn]] void Fail(const char* what) { throw FileError(std::string(what) + ": " + std::strerror(errno)); }

int Fd(const FileHandle& handle) { return static_cast<int>(handle.get()); }

}  // namespace

bool FileHandle::Release() noexcept {
  if (value_ == -1) return true;
  const int rc = ::close(static_cast<int>(std::exchange(value_, -1)));
  return rc == 0;
}

void FileHandle::Close() {
  if (!Release()) Fail("cannot close the file");
}

TargetFile TargetFile::CreateExclusive(const std::string& path) {
  // POSIX has no share modes; an exclusive advisory lock taken before truncating keeps
  // two writers (and a test's lock holder) apart the same way. O_NOFOLLOW and fstat judge the
  // name as it stands, on the open descriptor, so nothing can swap it between check and write.
  FileHandle fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0755));
  if (!fd) Fail(errno == ELOOP ? "the file name is a link" : "cannot create the file");
  if (::flock(Fd(fd), LOCK_EX | LOCK_NB) != 0) Fail("the file is in use");
  struct stat info;
  if (::fstat(Fd(fd), &info) != 0) Fail("cannot examine the file");
  // Writing through a link would write a file that someone else chose; such a file is left as it is.
  if (!S_ISREG(info.st_mode)) throw FileError("the file name is not a plain file");
  if (info.st_nlink > 1) throw FileError("the file has other names (hard links)");
  if (::ftruncate(Fd(fd), 0) != 0) Fail("cannot empty the file");
  return TargetFile(std::move(fd));
}

void TargetFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(Fd(handle_), data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) Fail("cannot write the file");
    data += done;
    size -= static_cast<std::size_t>(done);
    written_ += static_cast<std::uint64_t>(done);
  }
}

void TargetFile::ExtendBy(std::uint32_t bytes) {
  if (::ftruncate(Fd(handle_), static_cast<off_t>(written_ + bytes)) != 0) Fail("cannot extend the file");
}

void TargetFile::Close() { handle_.Close(); }

HeldFile HeldFile::Open(const std::string& path) {
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) Fail(errno == ELOOP ? "the file name is a link" : "cannot open the file");
  struct stat status;
  if (::fstat(Fd(fd), &status) != 0) Fail("cannot examine the file");
  if (!S_ISREG(status.st_mode)) throw FileError("the file name is not a plain file");
  if (::flock(Fd(fd), LOCK_SH | LOCK_NB) != 0) Fail("the file is in use");
  return HeldFile(std::move(fd));
}

void HeldFile::ReadInBlocks(const std::function<void(const char*, std::size_t)>& consume) {
  const int fd = Fd(handle_);
  if (::lseek(fd, 0, SEEK_SET) != 0) Fail("cannot seek");
  const auto block = std::make_unique_for_overwrite<Block>();
  for (;;) {
    const ssize_t got = ::read(fd, block->bytes, kBlockBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("cannot read the file");
    if (got == 0) return;
    consume(block->bytes, static_cast<std::size_t>(got));
  }
}

ZoneMarkCalls SystemZoneMarkCalls() {
  ZoneMarkCalls calls;
  // POSIX files have no named streams, and nothing reads a zone here.
  calls.VolumeHasNamedStreams = [](const TargetFile&) { return false; };
  calls.WriteStream = [](const std::string&, const std::string&) { throw FileError("no named streams here"); };
  return calls;
}

}  // namespace platform
