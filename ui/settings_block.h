// The release's settings as the exe carries them: a fixed-size block in its own image (layout in
// res/resource.h), written by tools/stamp.py into a copy of the built exe. The program reads no
// settings file, so nothing put beside the exe decides where a download comes from or what it
// must match.
#pragma once

#include <optional>
#include <string_view>

#include "ui/installer_actions.h"

namespace ui {

// The seven values of a stamped block: the host, and each action's token, digest and size.
// nullopt for a block as the build leaves it, for one of another size, magic or format, and for
// one whose values fail their rules (HostProblem, TokenProblem, DigestProblem, SizeProblem) or
// do not fill their fields as the layout says: the block is taken whole or not at all.
std::optional<SupportSettings> ParseSettingsBlock(std::string_view block);

// The running program's own settings. Empty values when its block is not stamped; no action
// accepts those, so an unstamped exe sends no request.
SupportSettings StampedSettings();

}  // namespace ui
