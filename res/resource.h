// Resource IDs, shared by SetupDownload.rc and the C++ code. Plain macros
// only: windres reads this file through its C preprocessor and the portable code includes it
// without windows.h.
#ifndef SETUPDOWNLOAD_RES_RESOURCE_H
#define SETUPDOWNLOAD_RES_RESOURCE_H

// The program's icon. The lowest icon ID, so Explorer and the taskbar pick it as the exe's icon.
#define IDI_APP 1

// The buttons' hammer-and-wrench glyph, 24 x 24, 256 colours; its bottom-left pixel is the
// transparent colour (magenta).
#define IDB_GLYPH 101

// The settings block (RCDATA): the server, the file tokens and the digests of a release, which
// tools/stamp.py writes into a copy of the built exe. Fixed size, so stamping rewrites it in
// place. Layout, values in ASCII and NUL-padded to their fields:
//     0  16  SD_SETTINGS_MAGIC
//    16   4  format, little-endian 1
//    20   4  state, little-endian: 0 as built, 1 stamped
//    24 264  [Server] Host, with an optional :port
//   288  32  [Nomik30] Token
//   320  64  [Nomik30] SHA256
//   384  32  [OrvanePro] Token
//   416  64  [OrvanePro] SHA256
//   480  32  zero
#define IDR_SETTINGS 201
#define SD_SETTINGS_BLOCK_SIZE 512
#define SD_SETTINGS_MAGIC "SetupDownloadCfg"

#endif
