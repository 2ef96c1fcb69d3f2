// Downloads N MiB from a loopback server in this process through TFrmMain::DownloadFile, so
// /usr/bin/time -v can show the peak resident set of the whole download path. The server sends
// from one fixed block: its own memory does not grow with N either.
//
//   memory_bench <MiB> <directory>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "tests/support/tcp_listener.h"
#include "ui/UMain.h"

namespace {

using platform::SocketStatus;
constexpr std::size_t kBlock = std::size_t{64} * 1024;
constexpr std::chrono::milliseconds kWait{10000};

char PatternAt(std::uint64_t offset) { return static_cast<char>(offset % 251); }

// One connection: reads the request head, answers with `size` bytes of the pattern.
void Serve(sdtest::TcpListener& listener, std::uint64_t size) {
  platform::TcpSocket peer;
  if (listener.Accept(kWait, peer) != SocketStatus::Ok) return;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const auto got = peer.Receive(buffer, sizeof buffer, kWait);
    if (got.status != SocketStatus::Ok) return;
    request.append(buffer, got.bytes);
  }
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  if (peer.SendAll(head.data(), head.size(), kWait) != SocketStatus::Ok) return;
  std::vector<char> block(kBlock);
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - at));
    for (std::size_t i = 0; i < n; ++i) block[i] = PatternAt(at + i);
    if (peer.SendAll(block.data(), n, kWait) != SocketStatus::Ok) return;
    at += n;
  }
  peer.Close();
}

// The size and the last bytes of the file; reading it whole would only add a read buffer.
bool Check(const std::filesystem::path& path, std::uint64_t size) {
  if (std::filesystem::file_size(path) != size) return false;
  std::ifstream in(path, std::ios::binary);
  const std::uint64_t tail = std::min<std::uint64_t>(size, 4096);
  in.seekg(static_cast<std::streamoff>(size - tail));
  for (std::uint64_t at = size - tail; at < size; ++at) {
    char c = 0;
    if (!in.get(c) || c != PatternAt(at)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <MiB> <directory>\n", argv[0]);
    return 2;
  }
  const std::uint64_t size = std::strtoull(argv[1], nullptr, 10) << 20;
  if (size == 0 || size > 2047ull << 20) {
    std::fprintf(stderr, "MiB: 1 to 2047 (one Content-Length)\n");
    return 2;
  }
  const std::filesystem::path target = std::filesystem::path(argv[2]) / "memory_bench.bin";

  sdtest::TcpListener listener;
  if (listener.ListenOnLoopback() != SocketStatus::Ok) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::thread server([&] { Serve(listener, size); });

  ui::TFrmMain::Services services = ui::TFrmMain::PlatformServices();
  services.ProgramPath = [&] { return (std::filesystem::path(argv[2]) / "SetupDownload").string(); };
  services.ShellOpen = [](void*, const std::string&) {};
  std::uint64_t notifications = 0;
  services.ProcessMessages = [&] { ++notifications; };
  bool ok = false;
  double seconds = 0;
  {
    ui::TFrmMain form(services);
    const auto started = std::chrono::steady_clock::now();
    ok = form.DownloadFile("http://127.0.0.1:" + std::to_string(listener.Port()) + "/bench.bin", target.string(),
                           static_cast<std::uint32_t>(size));
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  server.join();
  ok = ok && Check(target, size);
  std::filesystem::remove(target);
  std::printf("%s %llu MiB in %.3f s (%.0f MiB/s), %llu progress notifications\n", ok ? "ok" : "FAILED",
              static_cast<unsigned long long>(size >> 20), seconds, static_cast<double>(size >> 20) / seconds,
              static_cast<unsigned long long>(notifications));
  return ok ? 0 : 1;
}
