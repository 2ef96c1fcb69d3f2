#include "platform/winsock_win.h"

#include <string>

#include "platform/socket.h"
#include "platform/system_library_win.h"
#include "platform/wide_win.h"

namespace platform {

Winsock LoadWinsock(std::string_view library_name) {
  const SocketLibraryError not_loaded(std::string(library_name) + " could not be loaded.");
  // From the system directory only: by bare name the program's folder would be searched first.
  SystemLibrary library = SystemLibrary::Load(Widen(library_name));
  if (!library) throw not_loaded;
  Winsock table;
#define SD_WINSOCK_BIND(name)                          \
  table.name = library.Find<decltype(&::name)>(#name); \
  if (!table.name) throw not_loaded;
  SD_WINSOCK_EXPORTS(SD_WINSOCK_BIND)
#undef SD_WINSOCK_BIND
  WSADATA data{};
  if (table.WSAStartup(MAKEWORD(1, 1), &data) != 0) throw SocketLibraryError("Winsock Initialization Error.");
  library.KeepForProcess();
  return table;
}

}  // namespace platform
