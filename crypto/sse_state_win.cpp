#include <windows.h>

#include "crypto/sha256_engines.h"

namespace crypto::detail {

// A 32-bit Windows reports SSE2 only when its kernel saves the XMM registers on a context
// switch (the same check 7-Zip makes before it uses SSE on x86). On x64 it is always true.
bool OsSavesSseState() {
  return IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) &&
         IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE);
}

}  // namespace crypto::detail
