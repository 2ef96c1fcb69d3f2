#include "tests/faults/fault_server.h"

#include <stdexcept>

namespace sdtest {
namespace {

using platform::SocketStatus;
constexpr std::chrono::milliseconds kSlice{20};
constexpr std::chrono::milliseconds kGiveUp{10000};

}  // namespace

FaultServer::FaultServer(std::string prefix, End end, std::string filler, std::chrono::milliseconds settle)
    : prefix_(std::move(prefix)), end_(end), filler_(std::move(filler)), settle_(settle) {
  if (listener_.ListenOnLoopback() != SocketStatus::Ok) throw std::runtime_error("fault server cannot listen");
  if (end_ == End::Flood && filler_.empty()) throw std::invalid_argument("a flood needs a filler");
  thread_ = std::thread([this] { Serve(); });
}

FaultServer::~FaultServer() {
  stopping_ = true;
  thread_.join();
}

void FaultServer::Serve() {
  platform::TcpSocket peer;
  const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
  while (!stopping_ && listener_.Accept(kSlice, peer) != SocketStatus::Ok) {
    if (std::chrono::steady_clock::now() > deadline) return;
  }
  if (stopping_) return;
  timeline_.Accepted();
  // One byte only: the rest of the request stays unread, which turns the close into a reset.
  char first = 0;
  for (;;) {
    const auto got = peer.Receive(&first, 1, kSlice);
    if (got.status == SocketStatus::Ok) break;
    if (got.status != SocketStatus::Timeout || stopping_) return;
  }
  timeline_.Sent();
  if (!prefix_.empty() && peer.SendAll(prefix_.data(), prefix_.size(), kGiveUp) != SocketStatus::Ok) return;
  if (end_ == End::Flood) {
    // Whole fillers in blocks of some kilobytes: sent a few bytes at a time, the flood would
    // crawl under Wine, where every send goes through the wineserver.
    std::string block;
    while (block.size() < 16384) block += filler_;
    // Endless as far as any bound of the client goes, but not for a client that has none: a
    // regression must fail its row, not fill the disk.
    while (!stopping_ && flooded_ < kMaxFloodBytes) {
      timeline_.Sent();
      if (peer.SendAll(block.data(), block.size(), kGiveUp) != SocketStatus::Ok) break;
      flooded_ += block.size();
    }
    timeline_.Sent();
    peer.Close();
    return;
  }
  const auto until = std::chrono::steady_clock::now() + settle_;
  while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kSlice);
  timeline_.Sent();
  peer.Reset();
}

std::uint16_t UnusedPort() {
  TcpListener listener;
  if (listener.ListenOnLoopback() != SocketStatus::Ok) throw std::runtime_error("cannot find a free port");
  return listener.Port();
}

}  // namespace sdtest
