// What the HTTP fuzz targets share: the broken-invariant trap, the few control bytes at the
// front of an input (how the stream splits its reads, how it ends, when the sink fails), the
// in-memory stream and a sink that also checks the work notifications around it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "http/error.h"
#include "http/IdHTTP.h"
#include "http/limits.h"
#include "http/stream.h"

namespace fuzzhttp {

// Set by the corpus replay so a broken invariant names the file that broke it.
inline const char* current_input = nullptr;

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "invariant broken: %s (%s:%d)%s%s\n", what, file, line, current_input ? " input " : "",
               current_input ? current_input : "");
  std::fflush(stderr);
  __builtin_trap();
}

#define FUZZ_CHECK(cond, what)                                 \
  do {                                                         \
    if (!(cond)) ::fuzzhttp::Broken(what, __FILE__, __LINE__); \
  } while (0)

// Reads the stream hands out: four sizes taken in turn, each picked by a nibble of the first
// two input bytes. 0 means "as much as asked", so one plain byte 0x00 pair gives whole reads.
class ReadPlan {
 public:
  ReadPlan() = default;
  ReadPlan(std::uint8_t a, std::uint8_t b) : sizes_{Size(a & 15), Size(a >> 4), Size(b & 15), Size(b >> 4)} {}

  std::size_t Next() { return sizes_[next_++ % sizes_.size()]; }

 private:
  static std::size_t Size(int nibble) {
    static constexpr std::array<std::size_t, 16> kSizes = {
        std::numeric_limits<std::size_t>::max(), 1, 2, 3, 4, 5, 7, 8, 13, 16, 64, 255, 1024, 4095, 16385, 32768};
    return kSizes[static_cast<std::size_t>(nibble)];
  }
  std::array<std::size_t, 4> sizes_{std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max(),
                                    std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max()};
  std::size_t next_ = 0;
};

// How the stream behaves once its bytes are used up: an orderly close, or a socket failure.
enum class EndKind { Close, Reset, Timeout };

struct Controls {
  ReadPlan plan;
  EndKind end = EndKind::Close;
  bool reserve_fails = false;                                             // a full disk at Reserve
  std::uint64_t write_limit = std::numeric_limits<std::uint64_t>::max();  // a full disk after that many bytes
};

// Byte 0-1: the read plan. Byte 2: bits 0-1 the end (0 and 3 close, 1 reset, 2 timeout),
// bit 2 Reserve fails, bits 3-7 n: the sink fails past n*n*16 written bytes (0: never).
inline Controls TakeControls(std::string_view& input) {
  std::array<std::uint8_t, 3> bytes{};
  for (std::size_t i = 0; i < bytes.size() && !input.empty(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
  }
  Controls c;
  c.plan = ReadPlan(bytes[0], bytes[1]);
  const int end = bytes[2] & 3;
  c.end = end == 1 ? EndKind::Reset : end == 2 ? EndKind::Timeout : EndKind::Close;
  c.reserve_fails = (bytes[2] & 4) != 0;
  const std::uint64_t n = bytes[2] >> 3;
  if (n > 0) c.write_limit = n * n * 16;
  return c;
}

inline http::Error EndError(EndKind end) { return end == EndKind::Timeout ? http::Error::Timeout : http::Error::Io; }

// Which reads and writes the client made under a deadline: the request and the head must be,
// the body must not. Offsets are where in the answer each read began.
struct DeadlineLog {
  bool request_under_deadline = false;
  std::optional<std::size_t> last_read_under_deadline;
  std::optional<std::size_t> first_read_without;
};

// The server's side: the answer in reads the plan chooses, then the chosen end. Time does not
// pass in memory, so a deadline only gets logged.
class FuzzStream final : public http::ByteStream {
 public:
  FuzzStream(std::string_view answer, const Controls& controls, bool* destroyed, DeadlineLog* deadlines = nullptr)
      : answer_(answer), plan_(controls.plan), end_(controls.end), destroyed_(destroyed), deadlines_(deadlines) {}
  ~FuzzStream() override {
    if (destroyed_) *destroyed_ = true;
  }

  std::size_t ReadSome(char* buffer, std::size_t max) override {
    FUZZ_CHECK(max >= 1, "read of zero bytes asked");
    FUZZ_CHECK(max <= http::kMaxReceiveBytes, "one receive asked for more than kMaxReceiveBytes");
    if (deadlines_ && limited_) deadlines_->last_read_under_deadline = at_;
    if (deadlines_ && !limited_ && !deadlines_->first_read_without) deadlines_->first_read_without = at_;
    if (at_ == answer_.size()) {
      // A client that reads again after the end would spin on a closed socket.
      FUZZ_CHECK(++reads_at_end_ == 1, "read again after the stream ended");
      if (end_ != EndKind::Close) throw http::HttpError(EndError(end_), "stream failed at its end");
      return 0;
    }
    const std::size_t size = std::min({max, plan_.Next(), answer_.size() - at_});
    std::memcpy(buffer, answer_.data() + at_, size);
    at_ += size;
    return size;
  }
  void WriteAll(const char* data, std::size_t size) override {
    if (deadlines_) deadlines_->request_under_deadline = limited_;
    request.append(data, size);
  }
  void SetDeadline(std::optional<http::Deadline> deadline) override {
    FUZZ_CHECK(!(deadline && deadlines_ && deadlines_->first_read_without), "a deadline set again after the head");
    limited_ = deadline.has_value();
  }

  std::string request;

 private:
  std::string_view answer_;
  ReadPlan plan_;
  EndKind end_;
  std::size_t at_ = 0;
  int reads_at_end_ = 0;
  bool* destroyed_;
  DeadlineLog* deadlines_;
  bool limited_ = false;
};

// The file side, plus the order of the work notifications around it. Keeps only the bytes
// written; a reserved area is a number, so an announced 2 GiB costs nothing.
class CheckingSink final : public http::BodySink {
 public:
  explicit CheckingSink(const Controls& controls)
      : reserve_fails_(controls.reserve_fails), write_limit_(controls.write_limit) {}

  void Reserve(std::uint32_t bytes) override {
    FUZZ_CHECK(open_, "Reserve outside a begin..end");
    FUZZ_CHECK(total_ > 0, "Reserve in a group without an announced size");
    FUZZ_CHECK(bytes == static_cast<std::uint32_t>(total_), "Reserve of another size than announced");
    FUZZ_CHECK(!reserved_, "second Reserve in one group");
    FUZZ_CHECK(body.size() == group_start_, "Reserve after a write of the same group");
    reserved_ = true;
    reserves.push_back(bytes);
    if (reserve_fails_) throw std::runtime_error("disk full at reserve");
  }

  void Write(const char* data, std::size_t size) override {
    FUZZ_CHECK(open_, "body written outside a begin..end");
    if (total_ > 0) {
      FUZZ_CHECK(reserved_, "write before the Reserve of an announced size");
      FUZZ_CHECK(body.size() + size <= group_start_ + static_cast<std::uint64_t>(total_),
                 "write past the reserved area of the announced size");
    }
    if (body.size() + size > write_limit_) {
      write_failed_ = true;
      throw std::runtime_error("disk full at write");
    }
    body.append(data, size);
  }

  void Begin(std::int32_t total) {
    FUZZ_CHECK(!open_, "begin inside a begin");
    FUZZ_CHECK(total >= 0, "negative announced size");
    open_ = true;
    total_ = total;
    reserved_ = false;
    group_start_ = body.size();
    last_count_ = 0;
    totals.push_back(total);
  }

  void Progress(std::int32_t count) {
    FUZZ_CHECK(open_, "progress outside a begin..end");
    FUZZ_CHECK(count > 0, "progress count not positive");
    if (total_ > 0) FUZZ_CHECK(count <= total_, "progress count over the announced size");
    FUZZ_CHECK(count >= last_count_, "progress count went back");
    FUZZ_CHECK(count - last_count_ <= static_cast<std::int32_t>(http::kMaxReceiveBytes),
               "progress step larger than one receive");
    last_count_ = count;
  }

  // Received bytes may be gathered into larger writes, so the file catches up with the count
  // only by the group's end: then everything counted must be in it, unless the disk gave out.
  void End() {
    FUZZ_CHECK(open_, "end without a begin");
    if (!write_failed_) {
      FUZZ_CHECK(static_cast<std::uint64_t>(last_count_) <= body.size() - group_start_,
                 "progress counts bytes not written");
    }
    open_ = false;
  }

  bool Open() const { return open_; }

  std::string body;
  std::vector<std::int32_t> totals;
  std::vector<std::uint32_t> reserves;

 private:
  bool reserve_fails_;
  std::uint64_t write_limit_;
  bool open_ = false;
  std::int32_t total_ = 0;
  bool reserved_ = false;
  std::uint64_t group_start_ = 0;
  std::int32_t last_count_ = 0;
  bool write_failed_ = false;
};

}  // namespace fuzzhttp
