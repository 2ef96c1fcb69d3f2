// An owner of one reference to a COM interface, released once when the owner goes: the
// GdiHandle of COM objects.
#pragma once

#include <memory>

namespace controls {

template <class I>
struct ComReleaser {
  void operator()(I* object) const { object->Release(); }
};

template <class I>
using ComOwner = std::unique_ptr<I, ComReleaser<I>>;

}  // namespace controls
