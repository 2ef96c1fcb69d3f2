#include <windows.h>

#include <memory>

#include "platform/file.h"
#include "platform/file_kind_win.h"
#include "platform/wide_win.h"

namespace platform {
namespace {

HANDLE AsHandle(const FileHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

[[noreturn]] void Fail(const char* what) {
  throw FileError(std::string(what) + ": error " + std::to_string(GetLastError()));
}

void SeekTo(HANDLE h, std::uint64_t offset) {
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN)) Fail("cannot seek");
}

FileKind KindOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) Fail("cannot examine the file");
  return KindOf(info);
}

}  // namespace

FileKind KindOf(const BY_HANDLE_FILE_INFORMATION& info) {
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::Link;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  if (info.nNumberOfLinks > 1) return FileKind::HardLinked;
  return FileKind::Plain;
}

const char* TargetFileRefusal(FileKind kind) {
  switch (kind) {
    case FileKind::Plain:
      return nullptr;
    case FileKind::HardLinked:
      return "the file has other names (hard links)";
    case FileKind::Link:
      return "the file name is a link";
    case FileKind::Directory:
      return "the file name is a directory";
  }
  return "the file is of an unknown kind";
}

bool HeldFileAccepts(FileKind kind) { return kind == FileKind::Plain || kind == FileKind::HardLinked; }

bool FileHandle::Release() noexcept {
  if (value_ == -1) return true;
  return CloseHandle(reinterpret_cast<HANDLE>(std::exchange(value_, -1))) != FALSE;
}

void FileHandle::Close() {
  if (!Release()) Fail("cannot close the file");
}

TargetFile TargetFile::CreateExclusive(const std::string& path) {
  // Share mode 0: no other process can open the file while the transfer writes it. The name is
  // opened as it stands, never followed (FILE_FLAG_OPEN_REPARSE_POINT), and judged by what the
  // handle reports, so nothing can swap the name between the check and the writes.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail("cannot create the file");
  TargetFile file{FileHandle(reinterpret_cast<std::intptr_t>(h))};  // closes it on the failures below
  // Writing through a link would write a file that someone else chose; such a file is left as it is.
  if (const char* refusal = TargetFileRefusal(KindOfHandle(h))) throw FileError(refusal);
  SeekTo(h, 0);
  if (!SetEndOfFile(h)) Fail("cannot empty the file");
  return file;
}

void TargetFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD done = 0;
    const DWORD part = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!WriteFile(AsHandle(handle_), data, part, &done, nullptr) || done == 0) Fail("cannot write the file");
    data += done;
    size -= done;
    written_ += done;
  }
}

void TargetFile::ExtendBy(std::uint32_t bytes) {
  HANDLE h = AsHandle(handle_);
  SeekTo(h, written_ + bytes);
  if (!SetEndOfFile(h)) Fail("cannot extend the file");
  SeekTo(h, written_);
}

void TargetFile::Close() { handle_.Close(); }

HeldFile HeldFile::Open(const std::string& path) {
  // A reparse point is opened as itself, so that it can be told and refused.
  const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail("cannot open the file");
  HeldFile file{FileHandle(reinterpret_cast<std::intptr_t>(h))};
  const FileKind kind = KindOfHandle(h);
  if (!HeldFileAccepts(kind)) throw FileError(TargetFileRefusal(kind));
  return file;
}

void HeldFile::ReadInBlocks(const std::function<void(const char*, std::size_t)>& consume) {
  const HANDLE h = AsHandle(handle_);
  SeekTo(h, 0);
  const auto block = std::make_unique_for_overwrite<Block>();
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, block->bytes, static_cast<DWORD>(kBlockBytes), &got, nullptr)) Fail("cannot read the file");
    if (got == 0) return;
    consume(block->bytes, got);
  }
}

ZoneMarkCalls SystemZoneMarkCalls() {
  ZoneMarkCalls calls;
  calls.VolumeHasNamedStreams = [](const TargetFile& file) {
    // FAT has no streams, and Wine answers "NTFS" without the flag: there "name:stream" would be
    // a file of that name beside the setup file.
    DWORD flags = 0;
    return GetVolumeInformationByHandleW(AsHandle(file.handle()), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_NAMED_STREAMS) != 0;
  };
  calls.WriteStream = [](const std::string& stream_path, const std::string& text) {
    FileHandle stream(reinterpret_cast<std::intptr_t>(CreateFileW(Widen(stream_path).c_str(), GENERIC_WRITE, 0, nullptr,
                                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!stream) Fail("cannot create the stream");
    DWORD done = 0;
    if (!WriteFile(AsHandle(stream), text.data(), static_cast<DWORD>(text.size()), &done, nullptr) ||
        done != text.size())
      Fail("cannot write the stream");
    stream.Close();
  };
  return calls;
}

}  // namespace platform
