// The parts of a path, by the platform's separators.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Characters after which a path's directory part ends.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "\\:";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// The path up to and including its last separator, as a program's own directory: empty when it
// has none.
std::string DirectoryOf(std::string_view path, std::string_view separators = kPathSeparators);

}  // namespace platform
