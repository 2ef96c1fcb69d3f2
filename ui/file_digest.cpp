#include "ui/file_digest.h"

namespace ui {

crypto::Sha256Digest DigestOf(platform::HeldFile& file) {
  crypto::Sha256 hash;
  file.ReadInBlocks([&](const char* data, std::size_t size) { hash.Update(data, size); });
  return hash.Final();
}

}  // namespace ui
