/*
 * Moving hands the open file over and leaves -1 in the source, so that only the new owner closes
 * it.
 */
#include "platform/file.h"

namespace platform {

TargetFile::TargetFile(TargetFile&& other) noexcept : handle_(other.handle_), written_(other.written_) {
  other.handle_ = -1;
}

TargetFile& TargetFile::operator=(TargetFile&& other) noexcept {
  // Without this check, assigning an object to itself would close its file and lose the handle.
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    written_ = other.written_;
    other.handle_ = -1;
  }
  return *this;
}

TargetFile::~TargetFile() { Release(); }

HeldFile::HeldFile(HeldFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

HeldFile::~HeldFile() { Release(); }

}  // namespace platform
