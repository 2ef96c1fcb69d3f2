// What a file handle's information says its name is, and which kinds each of the program's two
// files accepts. Apart from the opening, so that the refusal of a link can be tested under Wine,
// which cannot make one.
#pragma once

#include <windows.h>

namespace platform {

enum class FileKind { Plain, HardLinked, Link, Directory };

// A reparse point (symbolic link, junction or any other) is a Link whatever else it is.
FileKind KindOf(const BY_HANDLE_FILE_INFORMATION& info);

// Why the download may not write through a name of this kind; null for a plain file.
const char* TargetFileRefusal(FileKind kind);

// Whether the checked file may be held (and started) under a name of this kind: holding a
// link's target would not hold the name that the shell opens.
bool HeldFileAccepts(FileKind kind);

}  // namespace platform
