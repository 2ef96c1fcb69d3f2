/*
 * Cuts just after the last separator: with "/", "/a/b" gives "/a/" and "b" gives "".
 */
#include "platform/path.h"

namespace platform {

std::string DirectoryOf(std::string_view path, std::string_view separators) {
  const std::size_t last = path.find_last_of(separators);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

}  // namespace platform
