// Resource IDs and version numbers, shared by SetupDownload.rc and the C++ code. Plain macros
// only: windres reads this file through its C preprocessor and the portable code includes it
// without windows.h.
#ifndef SETUPDOWNLOAD_RES_RESOURCE_H
#define SETUPDOWNLOAD_RES_RESOURCE_H

// The program's icon. The lowest icon ID, so Explorer and the taskbar pick it as the exe's icon.
#define IDI_APP 1

// The buttons' hammer-and-wrench glyph, 24 x 24, 256 colours; its bottom-left pixel is the
// transparent colour (magenta).
#define IDB_GLYPH 101

#define SD_VERSION_MAJOR 1
#define SD_VERSION_MINOR 0
#define SD_VERSION_PATCH 0
#define SD_VERSION_BUILD 0
#define SD_VERSION_STRING "1.0.0.0"

#endif
