// The common controls (tooltips) of the comctl32 the manifest selects, version 6, loaded at run
// time so that the exe's import table names no DLL that Windows might take from its folder.
#pragma once

#include <windows.h>

namespace platform {

// InitCommonControlsEx for these ICC_ classes. comctl32 stays loaded for the rest of the
// process: the window classes it registers live in it. False when it cannot be loaded.
bool StartCommonControls(DWORD classes);

}  // namespace platform
