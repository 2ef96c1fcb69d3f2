// In-memory ends for the client: a stream that hands out a fixed answer in reads of a chosen
// size, a sink that behaves like the target file, and a recorder of the work notifications.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/IdHTTP.h"
#include "tests/support/printers.h"

namespace httptest {

class MemoryStream final : public http::ByteStream {
 public:
  MemoryStream(std::string answer, std::size_t bytes_per_read, std::string* written, bool* closed)
      : answer_(std::move(answer)), per_read_(bytes_per_read), written_(written), closed_(closed) {}
  ~MemoryStream() override {
    if (closed_) *closed_ = true;
  }

  std::size_t ReadSome(char* buffer, std::size_t max) override {
    const std::size_t size = std::min({max, per_read_, answer_.size() - at_});
    std::memcpy(buffer, answer_.data() + at_, size);
    at_ += size;
    return size;
  }
  void WriteAll(const char* data, std::size_t size) override {
    if (written_) written_->append(data, size);
  }
  void SetDeadline(std::optional<http::Deadline>) override {}  // never waits

 private:
  std::string answer_;
  std::size_t per_read_;
  std::size_t at_ = 0;
  std::string* written_;
  bool* closed_;
};

// Like the target file: Reserve extends it with zeros past the written position.
class MemorySink final : public http::BodySink {
 public:
  void Reserve(std::uint32_t bytes) override {
    reserves.push_back(bytes);
    if (data.size() < position + bytes) data.resize(position + bytes, '\0');
  }
  void Write(const char* bytes, std::size_t size) override {
    if (data.size() < position + size) data.resize(position + size);
    data.replace(position, size, bytes, size);
    position += size;
  }

  std::string data;
  std::size_t position = 0;
  std::vector<std::uint32_t> reserves;
};

struct WorkGroup {
  std::int32_t total = 0;
  std::vector<std::int32_t> counts;
  bool ended = false;
};

// The notifications as begin..end groups; anything out of order is kept in `misordered`.
class WorkLog {
 public:
  void Attach(http::TIdHTTP& client) {
    client.OnWorkBegin = [this](void* sender, http::TWorkMode mode, std::int32_t total) {
      Check(sender, mode);
      if (open_) misordered.push_back("begin inside a begin");
      groups.push_back({total, {}, false});
      open_ = true;
      ++begins;
    };
    client.OnWork = [this](void* sender, http::TWorkMode mode, std::int32_t count) {
      Check(sender, mode);
      if (!open_)
        misordered.push_back("progress outside a begin");
      else
        groups.back().counts.push_back(count);
    };
    client.OnWorkEnd = [this](void* sender, http::TWorkMode mode) {
      Check(sender, mode);
      if (!open_)
        misordered.push_back("end without a begin");
      else
        groups.back().ended = true;
      open_ = false;
    };
    client_ = &client;
  }

  std::vector<WorkGroup> groups;
  std::vector<std::string> misordered;
  // The begins so far, for a server's thread to wait on (ScriptedServer's Reply::Await).
  std::atomic<int> begins{0};

 private:
  void Check(void* sender, http::TWorkMode mode) {
    if (sender != client_) misordered.push_back("wrong sender");
    if (mode != http::TWorkMode::wmRead) misordered.push_back("not wmRead");
  }
  bool open_ = false;
  http::TIdHTTP* client_ = nullptr;
};

// A client whose connections are MemoryStreams over answer.
struct MemoryClient {
  explicit MemoryClient(std::string answer, std::size_t bytes_per_read = http::kMaxReceiveBytes) {
    client.Connect = [this, answer = std::move(answer), bytes_per_read](
                         const std::string& host, std::uint16_t port, std::chrono::milliseconds,
                         http::Deadline) -> std::unique_ptr<http::ByteStream> {
      still_open_at_connect.push_back(connections > 0 && !closed);
      connected_host = host;
      connected_port = port;
      ++connections;
      closed = false;
      return std::make_unique<MemoryStream>(answer, bytes_per_read, &request, &closed);
    };
    log.Attach(client);
  }

  http::TIdHTTP client;
  WorkLog log;
  MemorySink sink;
  std::string request;
  std::string connected_host;
  std::uint16_t connected_port = 0;
  int connections = 0;
  bool closed = false;
  std::vector<bool> still_open_at_connect;  // per connect: was the previous stream still open?
};

}  // namespace httptest
