#include "crypto/sha256_engines.h"

namespace crypto::detail {

// x86-64 makes SSE part of the base architecture, and Linux enables FXSAVE/FXRSTOR on every
// x86 processor that has it, so there is nothing to ask.
bool OsSavesSseState() { return true; }

}  // namespace crypto::detail
