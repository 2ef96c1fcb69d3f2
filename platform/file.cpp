#include "platform/file.h"

namespace platform {

TargetFile::TargetFile(TargetFile&& other) noexcept : handle_(other.handle_), written_(other.written_) {
  other.handle_ = -1;
}

TargetFile& TargetFile::operator=(TargetFile&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    written_ = other.written_;
    other.handle_ = -1;
  }
  return *this;
}

TargetFile::~TargetFile() { Release(); }

}  // namespace platform
