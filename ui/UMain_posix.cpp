#include "ui/UMain.h"

namespace ui {

// Without the window there is nothing more to tear down than the members.
TFrmMain::~TFrmMain() = default;

}  // namespace ui
