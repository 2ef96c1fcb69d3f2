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

// The settings block (RCDATA): the server, and per setup file its token, digest and size, of a
// release, which tools/stamp.py writes into a copy of the built exe. Fixed size, so stamping
// rewrites it in place. This is the one statement of its layout: ui/settings_block.cpp expands
// SD_SETTINGS_FIELDS and the stamp tool reads the same lines. Values in ASCII, NUL-padded to
// their fields (offset, size in bytes):
//     0  16  SD_SETTINGS_MAGIC
//    16   4  format, little-endian SD_SETTINGS_FORMAT
//    20   4  state, little-endian: 0 as built, 1 stamped
//    24 ...  the fields of SD_SETTINGS_FIELDS, FIELD(section, key, offset, size) each, side by
//            side to the end of the block
#define IDR_SETTINGS 201
#define SD_SETTINGS_BLOCK_SIZE 512
#define SD_SETTINGS_MAGIC "SetupDownloadCfg"
#define SD_SETTINGS_FORMAT_OFFSET 16
#define SD_SETTINGS_STATE_OFFSET 20
// L: the .rc file writes it as a 32-bit value.
#define SD_SETTINGS_FORMAT 2L
#define SD_SETTINGS_FIELDS(FIELD)   \
  FIELD(Server, Host, 24, 264)      \
  FIELD(Nomik30, Token, 288, 32)    \
  FIELD(Nomik30, SHA256, 320, 64)   \
  FIELD(Nomik30, Size, 384, 16)     \
  FIELD(OrvanePro, Token, 400, 32)  \
  FIELD(OrvanePro, SHA256, 432, 64) \
  FIELD(OrvanePro, Size, 496, 16)

#endif
