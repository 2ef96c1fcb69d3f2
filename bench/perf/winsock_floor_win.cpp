// The floor under Wine for this design: GET over a plain blocking Winsock socket, receives of
// 32768 bytes each written into the file at once, then the file re-read for its SHA-256 the way
// the program reads it.
//   winsock_floor PORT PATH_ON_SERVER FILE  -> prints the digest
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "crypto/sha256.h"
#include "platform/file.h"
#include "ui/file_digest.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: winsock_floor PORT PATH FILE\n");
    return 2;
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  const std::string request = std::string("GET ") + argv[2] + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (send(s, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) return 1;

  HANDLE file = CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  static char buffer[32768];
  bool in_head = true;
  std::string head;
  for (int i = 0; i < (1 << 24); ++i) {  // bounded: 512 GiB at most
    const int got = recv(s, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    const char* body = buffer;
    int size = got;
    if (in_head) {
      head.append(buffer, static_cast<std::size_t>(got));
      const std::size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      in_head = false;
      const std::size_t skip = end + 4 - (head.size() - static_cast<std::size_t>(got));
      body += skip;
      size -= static_cast<int>(skip);
    }
    DWORD done = 0;
    if (size > 0 && (!WriteFile(file, body, static_cast<DWORD>(size), &done, nullptr) || done != DWORD(size))) return 1;
  }
  CloseHandle(file);
  closesocket(s);

  crypto::Sha256Digest digest;
  try {
    platform::HeldFile written = platform::HeldFile::Open(argv[3]);
    digest = ui::DigestOf(written);
  } catch (const platform::FileError&) {
    return 1;
  }
  for (unsigned char b : digest) std::printf("%02x", b);
  std::printf("\n");
  return 0;
}
