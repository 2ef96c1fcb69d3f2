// The digest the installer action checks before it starts a fetched file.
#pragma once

#include "crypto/sha256.h"
#include "platform/file.h"

namespace ui {

// The held file's SHA-256: read from its start, block after block, each block hashed on the
// calling thread before the next is read. The SHA-256 benchmark times this same function, so its
// figures are the program's. Throws platform::FileError when the file cannot be read.
crypto::Sha256Digest DigestOf(platform::HeldFile& file);

}  // namespace ui
