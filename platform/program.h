// The running program's place on disk, its own image's data, and the shell that starts other
// programs.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string ProgramPath();  // full path of the running executable, UTF-8

// Hands path to the shell's "open" with owner as the owning window (may be null) and returns
// once the start is complete. Whether the shell manages to start it is not reported.
void ShellOpen(void* owner, const std::string& path);

// The bytes of resource id (RCDATA) in the running program's own image, valid for as long as
// the program runs; empty when it has none.
std::string_view ProgramResourceData(int id);

}  // namespace platform
