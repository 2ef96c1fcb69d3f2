// The Winsock 1.1 calls the program makes, from wsock32.dll loaded at run time: listed once, in
// SD_WINSOCK_EXPORTS, which gives both the table's fields and their binding, so adding a call is
// adding its name there.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string_view>

#define SD_WINSOCK_EXPORTS(X) \
  X(WSAStartup)               \
  X(WSAGetLastError)          \
  X(socket)                   \
  X(connect)                  \
  X(send)                     \
  X(recv)                     \
  X(select)                   \
  X(closesocket)              \
  X(WSAAsyncGetHostByName)    \
  X(WSACancelAsyncRequest)    \
  X(inet_addr)                \
  X(htons)                    \
  X(ioctlsocket)              \
  X(setsockopt)

namespace platform {

// The decltype of each declaration gives the exact calling convention without linking ws2_32.
struct Winsock {
#define SD_WINSOCK_FIELD(name) decltype(&::name) name = nullptr;
  SD_WINSOCK_EXPORTS(SD_WINSOCK_FIELD)
#undef SD_WINSOCK_FIELD
};

// Loads library_name from the system directory, binds every export and starts Winsock 1.1 in it;
// the library then stays loaded until the process ends. Throws SocketLibraryError with
// "<name> could not be loaded." (missing, or without one of the exports) or
// "Winsock Initialization Error.".
Winsock LoadWinsock(std::string_view library_name);

}  // namespace platform
