// Network faults at every phase of a download, through TFrmMain::DownloadFile over real sockets on
// 127.0.0.1. Each row states the result, the file left behind, the response code seen, the
// notification outline and whether the client's timeout is what ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/faults/fault_server.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_server.h"
#include "ui/UMain.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sdtest::FaultServer;
using sdtest::Reply;
using sdtest::ScriptedServer;
using Clock = std::chrono::steady_clock;

// The client's Timeout in the rows that a stall ends: the program's 30 s scaled down.
constexpr auto kTimeout = 300ms;
constexpr auto kHeadTimeout = 2 * kTimeout;  // for the rows that trickle past it
// The Timeout of every other row: it must end by itself, so a loaded machine's pause can turn
// none of its slow bytes into a stall, and a row that ends by a timeout where it should not
// stands out by seconds.
constexpr auto kPatientTimeout = 10s;
// What a loaded machine may add to a row's own bound: its pauses come at any time, the time
// until the client had connected and the script's own pacing are left out.
constexpr auto kLoadMargin = 3s;
constexpr auto kGap = 50ms;  // between the head and the body, so the body comes in its own receive
constexpr std::int32_t kMaxLength = 2147483647;
[[maybe_unused]] constexpr std::size_t kFirstBlock = 4096;

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('A' + i * 7 % 26);
  return text;
}
const std::string kBody = Pattern(100);
const std::string k40 = kBody.substr(0, 40);

std::string Head(const std::vector<std::string>& headers, int status = 200) {
  return sdtest::Response(status, headers, {}, "OK");
}
const std::string kLengthHead = Head({"Content-Length: 100"});
const std::string kCloseHead = Head({"Connection: close"});
const std::string kChunkedHead = Head({"Transfer-Encoding: chunked"});

// A server for one row, kept alive while the row runs, with what it can tell of its own times;
// starting it sets the address to fetch.
struct Server {
  std::shared_ptr<void> keep;
  std::function<sdtest::ServerTimes()> times = [] { return sdtest::ServerTimes{}; };
};
template <class S>
Server Kept(std::shared_ptr<S> server) {
  return {server, [server] { return server->Times(); }};
}
using Start = std::function<Server(std::string& url)>;

Start Scripted(std::vector<Reply> script) {
  return [script = std::move(script)](std::string& url) {
    auto server = std::make_shared<ScriptedServer>(script);
    url = server->Url("/setup.exe");
    return Kept(server);
  };
}
Start Once(Reply reply) { return Scripted({std::move(reply)}); }
Start Fault(std::string prefix, FaultServer::End end, std::string filler = {}) {
  return [prefix = std::move(prefix), end, filler = std::move(filler)](std::string& url) {
    auto server = std::make_shared<FaultServer>(prefix, end, filler);
    url = "http://127.0.0.1:" + std::to_string(server->Port()) + "/setup.exe";
    return Kept(server);
  };
}
Start ResetAfter(std::string prefix) { return Fault(std::move(prefix), FaultServer::End::Reset); }
Start Flood(std::string prefix, std::string filler) {
  return Fault(std::move(prefix), FaultServer::End::Flood, std::move(filler));
}
Start Refused() {
  return [](std::string& url) {
    url = "http://127.0.0.1:" + std::to_string(sdtest::UnusedPort()) + "/setup.exe";
    return Server{};
  };
}

#ifndef _WIN32
// A listener whose accept queue (backlog 0) one idle connection fills: the kernel drops the
// next SYN, so the connect itself stalls. Raw POSIX: the platform layer has no backlog setting.
struct FullBacklog {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port = 0;
  FullBacklog() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 0) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), size) != 0)
      throw std::runtime_error("cannot fill a listener's backlog");
    port = ntohs(address.sin_port);
  }
  ~FullBacklog() {
    ::close(filler);
    ::close(listener);
  }
};
Start BacklogFull() {
  return [](std::string& url) {
    auto server = std::make_shared<FullBacklog>();
    url = "http://127.0.0.1:" + std::to_string(server->port) + "/setup.exe";
    return Server{server};
  };
}
#endif

// The file afterwards: exactly `size` bytes, `prefix` first and zeros after it.
struct FileIs {
  std::uint64_t size;
  std::string prefix;
};
FileIs Exactly(std::string contents) {
  const std::uint64_t size = contents.size();
  return {size, std::move(contents)};
}
FileIs Empty() { return {0, {}}; }
FileIs Sized(std::uint64_t size, std::string prefix) { return {size, std::move(prefix)}; }

// One begin..end pair: the total it announced and how many progress notifications it may carry.
struct Group {
  std::int32_t total;
  int min_events;
  int max_events;
};

// A row states only what differs from a failure that leaves an empty file, no head and no
// notifications: one row a line where it fits, the fields in this order.
struct Row {
  const char* fault;
  const char* phase;
  Start start;
  bool ok = false;                            // DownloadFile's result
  FileIs file = Empty();                      // the file left behind
  int code = 0;                               // ResponseCode() afterwards: 0 while no whole head arrived
  std::vector<Group> work = {};               // the begin..end pairs
  bool by_timeout = false;                    // a stall (Timeout kTimeout) ends it; else kPatientTimeout
  std::chrono::milliseconds head_timeout{0};  // the client's HeadTimeout when set; by_timeout then means it
  bool reported_as_it_comes = false;          // a progress notification comes before the server's last byte
  std::uint32_t expected_size = kMaxLength;   // DownloadFile's bound on the body
};

struct Recorded {
  std::int32_t total;
  std::vector<std::int32_t> counts;
  bool ended = false;
};

std::string CheckFile(const fs::path& path, const FileIs& want) {
  std::error_code error;
  const std::uint64_t size = fs::file_size(path, error);
  if (error) return "no file: " + error.message();
  if (size != want.size) return "size " + std::to_string(size) + ", want " + std::to_string(want.size);
  std::ifstream in(path, std::ios::binary);
  std::string head(want.prefix.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (head != want.prefix) return "prefix differs: " + head.substr(0, 60);
  static const std::vector<char> zeros(1 << 20, '\0');
  std::vector<char> block(zeros.size());
  std::uint64_t at = want.prefix.size();
#ifdef _WIN32
  // Reading 2 GiB of zeros takes seconds under Wine: a 2 GiB file is checked by samples instead,
  // the first and last MiB whole and 4 KiB every 16 MiB (natively the holes prove all of it).
  if (want.size > (64u << 20)) {
    auto zero_at = [&](std::uint64_t offset, std::size_t length) {
      in.clear();
      in.seekg(static_cast<std::streamoff>(offset));
      in.read(block.data(), static_cast<std::streamsize>(length));
      return in.gcount() == static_cast<std::streamsize>(length) &&
             std::memcmp(block.data(), zeros.data(), length) == 0;
    };
    bool zero =
        zero_at(at, static_cast<std::size_t>(zeros.size() - at)) && zero_at(want.size - zeros.size(), zeros.size());
    for (std::uint64_t offset = 16u << 20; zero && offset < want.size - zeros.size(); offset += 16u << 20)
      zero = zero_at(offset, 4096);
    return zero ? std::string() : "a sampled block is not zero";
  }
#else
  // Past the first block a 2 GiB file is checked by its holes: no data there means zeros.
  if (want.size > (64u << 20) && want.prefix.size() <= kFirstBlock) {
    in.read(block.data(), static_cast<std::streamsize>(kFirstBlock - want.prefix.size()));
    if (std::memcmp(block.data(), zeros.data(), static_cast<std::size_t>(in.gcount())) != 0) return "non-zero byte";
    const int fd = ::open(path.c_str(), O_RDONLY);
    const off_t data = ::lseek(fd, static_cast<off_t>(kFirstBlock), SEEK_DATA);
    const int seek_error = errno;
    ::close(fd);
    if (data == -1 && seek_error == ENXIO) return {};
    // A file system that does not report holes, or real data: read it all.
    in.clear();
    in.seekg(static_cast<std::streamoff>(want.prefix.size()));
  }
#endif
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    if (std::memcmp(block.data(), zeros.data(), got) != 0) return "non-zero byte after " + std::to_string(at);
    at += got;
  }
  return {};
}

class FaultTable : public ::testing::Test {
 protected:
  void Run(const Row& row) {
    SCOPED_TRACE(std::string(row.fault) + " | " + row.phase);
    const fs::path target = dir_ / "setup.exe";
    std::string url;
    const Server server = row.start(url);
    std::vector<Recorded> work;
    std::vector<std::string> misordered;
    Clock::time_point started{}, ended{};
    std::optional<Clock::time_point> head_in, first_progress, last_event;  // notifications
    bool result = false;
    int code = -1;
    {
      ui::TFrmMain::Services services;
      services.ProgramPath = [this] { return (dir_ / "SetupDownload").string(); };
      services.ShellOpen = [](void*, const std::string&) { ADD_FAILURE() << "nothing may be opened"; };
      services.ProcessMessages = [] {};
      ui::TFrmMain form(services);
      form.IdHTTP.Timeout = row.by_timeout && row.head_timeout == 0ms ? kTimeout : kPatientTimeout;
      if (row.head_timeout > 0ms) form.IdHTTP.HeadTimeout = row.head_timeout;
      // Record the notifications and still let the form's own handlers run.
      auto begin = form.IdHTTP.OnWorkBegin;
      auto progress = form.IdHTTP.OnWork;
      auto end = form.IdHTTP.OnWorkEnd;
      bool open = false;
      form.IdHTTP.OnWorkBegin = [&](void* sender, http::TWorkMode mode, std::int32_t total) {
        if (open) misordered.push_back("begin inside a begin");
        open = true;
        if (!head_in) head_in = Clock::now();
        last_event = Clock::now();
        work.push_back({total, {}});
        begin(sender, mode, total);
      };
      form.IdHTTP.OnWork = [&](void* sender, http::TWorkMode mode, std::int32_t count) {
        if (!open)
          misordered.push_back("progress outside a begin");
        else
          work.back().counts.push_back(count);
        if (!first_progress) first_progress = Clock::now();
        last_event = Clock::now();
        progress(sender, mode, count);
      };
      form.IdHTTP.OnWorkEnd = [&](void* sender, http::TWorkMode mode) {
        if (!open)
          misordered.push_back("end without a begin");
        else
          work.back().ended = true;
        open = false;
        end(sender, mode);
      };

      started = Clock::now();
      result = form.DownloadFile(url, target.string(), row.expected_size);
      ended = Clock::now();
      code = form.IdHTTP.ResponseCode();
    }  // the form's connection closes before the server stops

    EXPECT_EQ(result, row.ok);
    EXPECT_EQ(CheckFile(target, row.file), "");
    EXPECT_EQ(code, row.code);
    EXPECT_TRUE(misordered.empty()) << misordered.front();
    ASSERT_EQ(work.size(), row.work.size()) << "begin..end pairs";
    for (std::size_t i = 0; i < work.size(); ++i) {
      SCOPED_TRACE("pair " + std::to_string(i));
      EXPECT_EQ(work[i].total, row.work[i].total);
      EXPECT_TRUE(work[i].ended);
      EXPECT_GE(static_cast<int>(work[i].counts.size()), row.work[i].min_events);
      EXPECT_LE(static_cast<int>(work[i].counts.size()), row.work[i].max_events);
      std::int32_t previous = 0;
      for (std::int32_t count : work[i].counts) {
        EXPECT_GT(count, previous);
        if (work[i].total > 0) {
          EXPECT_LE(count, work[i].total);
        }
        previous = count;
      }
    }
    const auto between = [](Clock::time_point from, Clock::time_point to) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
    };
    const auto at = [&](std::optional<Clock::time_point> t) {
      return t ? std::to_string(between(started, *t).count()) + " ms" : std::string("never");
    };
    const sdtest::ServerTimes times = server.times();
    const auto ms = between(started, ended);
    const std::string timeline = "the server accepted at " + at(times.accepted) + " and last sent at " +
                                 at(times.last_sent) + "; the client's first notification came at " + at(head_in) +
                                 ", its first progress at " + at(first_progress) + ", its last at " + at(last_event) +
                                 ", the download ended at " + at(ended);
    // The program's own bounds, scaled down, with a loaded machine's margin. A stall is timed from
    // what the server did last (its last send, close or reset; or the connection, or the start):
    // the client cannot have waited for the network before it.
    const auto after_server = between(times.last_sent.value_or(times.accepted.value_or(started)), ended);
    if (row.by_timeout && row.head_timeout > 0ms) {
      EXPECT_GE(ms, row.head_timeout - 20ms) << "ended by the head's deadline: " << timeline;
      EXPECT_LT(ms, row.head_timeout + kLoadMargin) << "ended at the head's deadline: " << timeline;
    } else if (row.by_timeout) {
      EXPECT_GE(after_server, kTimeout - 20ms) << "ended by the stall timeout: " << timeline;
      EXPECT_LT(after_server, kTimeout + kLoadMargin) << "ended at the first stall: " << timeline;
    } else {
      EXPECT_LT(after_server, kLoadMargin) << "ended with the server's end, not by a timeout: " << timeline;
    }
    if (row.reported_as_it_comes) {
      EXPECT_TRUE(first_progress && times.last_sent && *first_progress < *times.last_sent)
          << "progress while the body still came: " << timeline;
    }
    ::testing::Test::RecordProperty(std::string(row.fault) + " | " + row.phase, std::to_string(ms.count()) + " ms");
    ::testing::Test::RecordProperty(std::string(row.fault) + " | " + row.phase + " | timeline", timeline);
    fs::remove(target);
    EXPECT_FALSE(fs::exists(target)) << "the file was left open";
  }

  sdtest::ScratchDirectory scratch_{"sd-faults"};
  const fs::path dir_ = scratch_.path();
};

// ---- rows ---------------------------------------------------------------------------------

const std::vector<Row>& RefusedAndReset() {
  // clang-format off
  static const std::vector<Row> rows = {
      {.fault = "refused", .phase = "connect", .start = Refused()},
      {.fault = "reset", .phase = "request", .start = ResetAfter("")},
      {.fault = "reset", .phase = "status line", .start = ResetAfter("HTTP/1.1 20")},
      {.fault = "reset", .phase = "headers", .start = ResetAfter("HTTP/1.1 200 OK\r\nContent-Len")},
      {.fault = "reset", .phase = "before the body", .start = ResetAfter(kLengthHead), .file = Sized(100, ""),
       .code = 200, .work = {{100, 0, 0}}},
      {.fault = "reset", .phase = "body (length)", .start = ResetAfter(kLengthHead + k40), .file = Sized(100, k40),
       .code = 200, .work = {{100, 0, 1}}},
#ifndef _WIN32
      // Only a real reset tells this apart from the close that ends the body; Wine's sockets
      // turn the server's abortive close into an orderly one (FaultServerSelf below).
      {.fault = "reset", .phase = "body (until close)", .start = ResetAfter(kCloseHead + k40), .file = Exactly(k40),
       .code = 200, .work = {{0, 0, 1}}},
#endif
      {.fault = "reset", .phase = "chunk size line", .start = ResetAfter(kChunkedHead + "6"), .code = 200},
      {.fault = "reset", .phase = "inside a chunk", .start = ResetAfter(kChunkedHead + "64\r\n" + k40),
       .file = Sized(100, k40), .code = 200, .work = {{100, 0, 1}}},
      {.fault = "reset", .phase = "between chunks", .start = ResetAfter(kChunkedHead + "28\r\n" + k40 + "\r\n"),
       .file = Exactly(k40), .code = 200, .work = {{40, 0, 1}}},
  };
  // clang-format on
  return rows;
}

const std::vector<Row>& ClosedEarly() {
  // clang-format off
  static const std::vector<Row> rows = {
      {.fault = "closed", .phase = "request", .start = Once(Reply().Close())},
      // With the request unread the kernel turns this close into a reset.
      {.fault = "closed", .phase = "with the request unread",
       .start = Once(Reply().WithoutReadingRequest().Pause(kGap).Close())},
      {.fault = "closed", .phase = "status line", .start = Once(Reply().Send("HTTP/1.1 20").Close())},
      {.fault = "closed", .phase = "headers",
       .start = Once(Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n").Close())},
      {.fault = "closed", .phase = "before the body", .start = Once(Reply().Send(kLengthHead).Close()),
       .file = Sized(100, ""), .code = 200, .work = {{100, 0, 0}}},
      {.fault = "closed", .phase = "body (length)",
       .start = Once(Reply().Send(kLengthHead).Pause(kGap).Send(k40).Close()), .file = Sized(100, k40), .code = 200,
       .work = {{100, 0, 1}}},
      // A close is how this framing ends: not a fault.
      {.fault = "closed", .phase = "body (until close)",
       .start = Once(Reply().Send(kCloseHead).Pause(kGap).Send(k40).Close()), .ok = true, .file = Exactly(k40),
       .code = 200, .work = {{0, 0, 1}}},
      {.fault = "closed", .phase = "chunk size line", .start = Once(Reply().Send(kChunkedHead + "2").Close()),
       .code = 200},
      {.fault = "closed", .phase = "inside a chunk", .start = Once(Reply().Send(kChunkedHead + "64\r\n" + k40).Close()),
       .file = Sized(100, k40), .code = 200, .work = {{100, 0, 1}}},
      {.fault = "closed", .phase = "chunk's line end",
       .start = Once(Reply().Send(kChunkedHead + "28\r\n" + k40).Close()), .file = Exactly(k40), .code = 200,
       .work = {{40, 0, 1}}},
      {.fault = "closed", .phase = "between chunks",
       .start = Once(Reply().Send(kChunkedHead + "28\r\n" + k40 + "\r\n").Close()), .file = Exactly(k40), .code = 200,
       .work = {{40, 0, 1}}},
      // The last chunk has been announced: the body is whole.
      {.fault = "closed", .phase = "after the last chunk",
       .start = Once(Reply().Send(kChunkedHead + "28\r\n" + k40 + "\r\n0\r\n").Close()), .ok = true,
       .file = Exactly(k40), .code = 200, .work = {{40, 0, 1}}},
  };
  // clang-format on
  return rows;
}

const std::vector<Row>& Stalls() {
  // clang-format off
  static const std::vector<Row> rows = {
#ifndef _WIN32
      {.fault = "stall", .phase = "connect", .start = BacklogFull(), .by_timeout = true},
#endif
      {.fault = "stall", .phase = "request", .start = Once(Reply().Stall()), .by_timeout = true},
      {.fault = "stall", .phase = "status line", .start = Once(Reply().Send("HTTP/1.1 20").Stall()),
       .by_timeout = true},
      {.fault = "stall", .phase = "headers", .start = Once(Reply().Send("HTTP/1.1 200 OK\r\nContent-Len").Stall()),
       .by_timeout = true},
      {.fault = "stall", .phase = "before the body", .start = Once(Reply().Send(kLengthHead).Stall()),
       .file = Sized(100, ""), .code = 200, .work = {{100, 0, 0}}, .by_timeout = true},
      {.fault = "stall", .phase = "body (length)",
       .start = Once(Reply().Send(kLengthHead).Pause(kGap).Send(k40).Stall()), .file = Sized(100, k40), .code = 200,
       .work = {{100, 0, 1}}, .by_timeout = true},
      // Only a close ends this framing; silence is a failure.
      {.fault = "stall", .phase = "body (until close)",
       .start = Once(Reply().Send(kCloseHead).Pause(kGap).Send(k40).Stall()), .file = Exactly(k40), .code = 200,
       .work = {{0, 0, 1}}, .by_timeout = true},
      {.fault = "stall", .phase = "chunk size line", .start = Once(Reply().Send(kChunkedHead + "6").Stall()),
       .code = 200, .by_timeout = true},
      {.fault = "stall", .phase = "inside a chunk", .start = Once(Reply().Send(kChunkedHead + "64\r\n" + k40).Stall()),
       .file = Sized(100, k40), .code = 200, .work = {{100, 0, 1}}, .by_timeout = true},
      {.fault = "stall", .phase = "between chunks",
       .start = Once(Reply().Send(kChunkedHead + "28\r\n" + k40 + "\r\n").Stall()), .file = Exactly(k40), .code = 200,
       .work = {{40, 0, 1}}, .by_timeout = true},
      // The last chunk's line end never comes.
      {.fault = "stall", .phase = "after the last chunk",
       .start = Once(Reply().Send(kChunkedHead + "28\r\n" + k40 + "\r\n0\r\n").Stall()), .file = Exactly(k40),
       .code = 200, .work = {{40, 0, 1}}, .by_timeout = true},
  };
  // clang-format on
  return rows;
}

const std::string k20 = kBody.substr(0, 20);

const std::vector<Row>& Slow() {
  // clang-format off
  static const std::vector<Row> rows = {
      // Each byte comes well inside the timeout, and progress is reported while the body comes.
      // How many receives carry the bytes is the machine's business (one per byte when idle);
      // the memory-stream tests count one notification per read.
      {.fault = "1 byte / 100 ms", .phase = "body (length)",
       .start = Once(Reply().Send(Head({"Content-Length: 20"})).Pause(100ms).SendPaced(k20, 1, 100ms)), .ok = true,
       .file = Exactly(k20), .code = 200, .work = {{20, 2, 20}}, .reported_as_it_comes = true},
      {.fault = "1 byte / 100 ms", .phase = "whole answer (until close)",
       .start = Once(Reply().SendPaced("HTTP/1.1 200 A\r\n\r\n" + k20.substr(0, 3), 1, 100ms).Close()), .ok = true,
       .file = Exactly(k20.substr(0, 3)), .code = 200, .work = {{0, 1, 3}}},
      {.fault = "1 byte / 100 ms", .phase = "chunked body",
       .start = Once(Reply().Send(kChunkedHead).Pause(100ms).SendPaced("5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n", 1, 100ms)),
       .ok = true, .file = Exactly("helloabc"), .code = 200, .work = {{5, 1, 5}, {3, 1, 3}},
       .reported_as_it_comes = true},
  };
  // clang-format on
  return rows;
}

// Every byte comes inside the stall timeout, but the head as a whole takes longer than
// HeadTimeout: the head's deadline ends it. The body has no such deadline, only the stall.
const std::vector<Row>& TrickledHead() {
  // clang-format off
  static const std::vector<Row> rows = {
      {.fault = "1 byte / 100 ms", .phase = "head longer than HeadTimeout",
       .start = Once(Reply().SendPaced(kLengthHead + kBody, 1, 100ms)), .by_timeout = true,
       .head_timeout = kHeadTimeout},
      {.fault = "1 byte / 100 ms", .phase = "body longer than HeadTimeout",
       .start = Once(Reply().Send(Head({"Content-Length: 20"})).Pause(100ms).SendPaced(k20, 1, 100ms)), .ok = true,
       .file = Exactly(k20), .code = 200, .work = {{20, 2, 20}}, .head_timeout = kHeadTimeout,
       .reported_as_it_comes = true},
  };
  // clang-format on
  return rows;
}

const std::vector<Row>& Endless() {
  const std::string pad(4096, 'a');
  // clang-format off
  static const std::vector<Row> rows = {
      {.fault = "endless line", .phase = "status line", .start = Flood("HTTP/1.1 200 ", pad)},
      {.fault = "endless line", .phase = "header", .start = Flood("HTTP/1.1 200 OK\r\nX-Long: ", pad)},
      {.fault = "endless headers", .phase = "headers",
       .start = Flood("HTTP/1.1 200 OK\r\n", "X-Pad: 0123456789abcdef\r\n")},
      {.fault = "endless line", .phase = "before the status line",
       .start = Flood("", std::string("\x16\x03\x01\x02\x00", 5))},
      {.fault = "endless line", .phase = "chunk size line", .start = Flood(kChunkedHead + "1", "0"), .code = 200},
      {.fault = "endless line", .phase = "between chunks", .start = Flood(kChunkedHead + "3\r\nabc\r\n", "f"),
       .file = Exactly("abc"), .code = 200, .work = {{3, 0, 1}}},
  };
  // clang-format on
  return rows;
}

const std::vector<Row>& Garbage() {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  // clang-format off
  static const std::vector<Row> rows = {
      {.fault = "garbage", .phase = "line before the status line", .start = Once(Reply().Send("garbage\r\n" + ok))},
      {.fault = "garbage", .phase = "empty line before the status line", .start = Once(Reply().Send("\r\n" + ok))},
      {.fault = "garbage", .phase = "binary before the status line",
       .start = Once(Reply().Send(std::string("\0\x01\xff\r\n", 5) + ok))},
      {.fault = "garbage", .phase = "no line end, then close",
       .start = Once(Reply().Send(std::string("\x15\x03\x01\x00\x02\x02\x28", 7)).Close())},
      {.fault = "garbage", .phase = "a header line without a colon",
       .start = Once(Reply().Send(Head({"No colon here", "Content-Length: 2"}) + "ok"))},
  };
  // clang-format on
  return rows;
}

const std::vector<Row>& Lengths() {
  // clang-format off
  static const std::vector<Row> rows = {
      {.fault = "Content-Length", .phase = "2^31",
       .start = Once(Reply().Send(Head({"Content-Length: 2147483648"}) + "ok").Close()), .code = 200},
      {.fault = "Content-Length", .phase = "2^64",
       .start = Once(Reply().Send(Head({"Content-Length: 18446744073709551616"}) + "ok").Close()), .code = 200},
      {.fault = "Content-Length", .phase = "-1",
       .start = Once(Reply().Send(Head({"Content-Length: -1"}) + "ok").Close()), .code = 200},
      {.fault = "Content-Length", .phase = "-2^63",
       .start = Once(Reply().Send(Head({"Content-Length: -9223372036854775808"}) + "ok").Close()), .code = 200},
      {.fault = "Content-Length", .phase = "2, then 5",
       .start = Once(Reply().Send(Head({"Content-Length: 2", "Content-Length: 5"}) + "hello").Close()), .code = 200},
      // 0 and unparsable mean no length: the body runs until the close.
      {.fault = "Content-Length", .phase = "0", .start = Once(Reply().Send(Head({"Content-Length: 0"}) + "ok").Close()),
       .ok = true, .file = Exactly("ok"), .code = 200, .work = {{0, 0, 1}}},
      {.fault = "Content-Length", .phase = "12abc",
       .start = Once(Reply().Send(Head({"Content-Length: 12abc"}) + "ok").Close()), .ok = true, .file = Exactly("ok"),
       .code = 200, .work = {{0, 0, 1}}},
      {.fault = "chunk size", .phase = "2^31", .start = Once(Reply().Send(kChunkedHead + "80000000\r\n" + k40).Close()),
       .code = 200},
      {.fault = "chunk size", .phase = "20 hex digits",
       .start = Once(Reply().Send(kChunkedHead + "ffffffffffffffffffff\r\n" + k40).Close()), .code = 200},
      {.fault = "chunk size", .phase = "2^31 after a good chunk",
       .start = Once(Reply().Send(kChunkedHead + "3\r\nabc\r\n80000000\r\n").Close()), .file = Exactly("abc"),
       .code = 200, .work = {{3, 0, 1}}},
  };
  // clang-format on
  return rows;
}

const std::vector<Row>& TooLong() {
  // clang-format off
  static const std::vector<Row> rows = {
      {.fault = "longer than announced", .phase = "then close",
       .start = Once(Reply().Send(Head({"Content-Length: 5"}) + "helloEXTRA").Close()), .ok = true,
       .file = Exactly("hello"), .code = 200, .work = {{5, 0, 1}}},
      {.fault = "longer than announced", .phase = "then endless",
       .start = Flood(Head({"Content-Length: 5"}) + "hello", "EXTRA"), .ok = true, .file = Exactly("hello"),
       .code = 200, .work = {{5, 0, 1}}},
      {.fault = "longer than announced", .phase = "after the last chunk",
       .start = Once(Reply().Send(kChunkedHead + "5\r\nhello\r\n0\r\n\r\nJUNK").Close()), .ok = true,
       .file = Exactly("hello"), .code = 200, .work = {{5, 0, 1}}},
  };
  // clang-format on
  return rows;
}

const std::vector<Row>& AnswerFirst() {
  // clang-format off
  static const std::vector<Row> rows = {
      {.fault = "answer before the request", .phase = "length",
       .start = Once(Reply().WithoutReadingRequest().Send(Head({"Content-Length: 100"}) + kBody)), .ok = true,
       .file = Exactly(kBody), .code = 200, .work = {{100, 0, 1}}},
      // The close comes only once the request is in, so it is an orderly one.
      {.fault = "answer before the request", .phase = "until close",
       .start = Scripted({Reply().WithoutReadingRequest().Send(kCloseHead + kBody), Reply().Close()}), .ok = true,
       .file = Exactly(kBody), .code = 200, .work = {{0, 0, 1}}},
      {.fault = "answer before the request", .phase = "chunked",
       .start = Once(Reply().WithoutReadingRequest().Send(kChunkedHead + sdtest::Chunked(kBody, {60}))), .ok = true,
       .file = Exactly(kBody), .code = 200, .work = {{60, 0, 1}, {40, 0, 1}}},
      {.fault = "answer before the request", .phase = "404",
       .start = Once(Reply().WithoutReadingRequest().Send(Head({"Content-Length: 9"}, 404) + "not found")),
       .file = Exactly("not found"), .code = 404, .work = {{9, 0, 1}}},
  };
  // clang-format on
  return rows;
}

std::string Repeated(const std::string& piece, std::size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  return text.substr(0, size);
}

// A body past the size DownloadFile expects, in every framing: it fails before the file is
// extended past the size, or at the byte that would pass it, with nothing past it written. A body
// of at most the size is read as before (the controls, and a 404 page that still lands).
const std::vector<Row>& PastTheExpectedSize() {
  const std::string sixteen = "0123456789abcdef";
  const std::string chunk = "10\r\n" + sixteen + "\r\n";
  // clang-format off
  static const std::vector<Row> rows = {
      {.fault = "past the size", .phase = "Content-Length above it",
       .start = Once(Reply().Send(kLengthHead + kBody).Close()), .code = 200, .expected_size = 99},
      {.fault = "past the size", .phase = "Content-Length 2^31 - 1 above it",
       .start = Once(Reply().Send(Head({"Content-Length: 2147483647"}) + k40)), .code = 200, .expected_size = 100000},
      {.fault = "at the size", .phase = "Content-Length equal to it",
       .start = Once(Reply().Send(kLengthHead + kBody).Close()), .ok = true, .file = Exactly(kBody), .code = 200,
       .work = {{100, 0, 1}}, .expected_size = 100},
      {.fault = "past the size", .phase = "until close, then close",
       .start = Once(Reply().Send(kCloseHead).Pause(kGap).Send(kBody).Close()), .file = Exactly(k40), .code = 200,
       .work = {{0, 0, 1}}, .expected_size = 40},
      {.fault = "past the size", .phase = "until close, endless", .start = Flood(kCloseHead, sixteen),
       .file = Exactly(Repeated(sixteen, 100000)), .code = 200, .work = {{0, 1, 100000}}, .expected_size = 100000},
      {.fault = "at the size", .phase = "until close, then close",
       .start = Once(Reply().Send(kCloseHead).Pause(kGap).Send(kBody).Close()), .ok = true, .file = Exactly(kBody),
       .code = 200, .work = {{0, 0, 1}}, .expected_size = 100},
      {.fault = "past the size", .phase = "a chunk above what is left",
       .start = Once(Reply().Send(kChunkedHead + "28\r\n" + k40 + "\r\n28\r\n" + k40 + "\r\n0\r\n\r\n")),
       .file = Exactly(k40), .code = 200, .work = {{40, 0, 1}}, .expected_size = 79},
      {.fault = "past the size", .phase = "chunked, endless", .start = Flood(kChunkedHead, chunk),
       .file = Exactly(Repeated(sixteen, 992)), .code = 200, .work = std::vector<Group>(62, {16, 0, 1}),
       .expected_size = 1000},
      {.fault = "at the size", .phase = "chunked",
       .start = Once(Reply().Send(kChunkedHead + sdtest::Chunked(kBody, {60}))), .ok = true, .file = Exactly(kBody),
       .code = 200, .work = {{60, 0, 1}, {40, 0, 1}}, .expected_size = 100},
      {.fault = "at the size", .phase = "a 404 page",
       .start = Once(Reply().Send(Head({"Content-Length: 9"}, 404) + "not found")), .file = Exactly("not found"),
       .code = 404, .work = {{9, 0, 1}}, .expected_size = 9},
  };
  // clang-format on
  return rows;
}

TEST_F(FaultTable, RefusedAndReset) {
  for (const Row& row : RefusedAndReset()) Run(row);
}
TEST_F(FaultTable, ClosedEarly) {
  for (const Row& row : ClosedEarly()) Run(row);
}
TEST_F(FaultTable, StallLongerThanTheTimeout) {
  for (const Row& row : Stalls()) Run(row);
}
TEST_F(FaultTable, OneByteEvery100ms) {
  for (const Row& row : Slow()) Run(row);
}
TEST_F(FaultTable, HeadTrickledPastItsDeadline) {
  for (const Row& row : TrickledHead()) Run(row);
}
TEST_F(FaultTable, EndlessLinesAndHeads) {
  for (const Row& row : Endless()) Run(row);
}
TEST_F(FaultTable, GarbageInTheHead) {
  for (const Row& row : Garbage()) Run(row);
}
TEST_F(FaultTable, LengthsOutOfRange) {
  for (const Row& row : Lengths()) Run(row);
}
TEST_F(FaultTable, BodyLongerThanAnnounced) {
  for (const Row& row : TooLong()) Run(row);
}
TEST_F(FaultTable, AnswerBeforeTheRequestIsRead) {
  for (const Row& row : AnswerFirst()) Run(row);
}
TEST_F(FaultTable, BodyPastTheExpectedSize) {
  for (const Row& row : PastTheExpectedSize()) Run(row);
}

// 2^31 - 1 is the largest length accepted: the file is extended to it before the body, so a cut
// leaves 2 GiB minus one byte, 40 of them written. Sparse on Linux; see the CMakeLists for Wine.
TEST_F(FaultTable, LargestLengthWithAShortBody) {
  Run({.fault = "Content-Length",
       .phase = "2^31 - 1, 40 bytes, then close",
       .start = Once(Reply().Send(Head({"Content-Length: 2147483647"})).Pause(kGap).Send(k40).Close()),
       .file = Sized(kMaxLength, k40),
       .code = 200,
       .work = {{kMaxLength, 0, 1}}});
}

// The reset rows stand on this: the fault server's end is a reset as the client sees it.
TEST(FaultServerSelf, ItsAbortiveCloseIsAReset) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine turns the abortive close into an orderly end";
#else
  const std::string prefix = "HTTP/1.1 200 OK\r\n";
  FaultServer server(prefix, FaultServer::End::Reset);
  platform::TcpSocket client;
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), 1000ms), platform::SocketStatus::Ok);
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(client.SendAll(request.data(), request.size(), 1000ms), platform::SocketStatus::Ok);
  std::string got;
  char buffer[256];
  platform::TcpSocket::Received last{platform::SocketStatus::Ok, 0};
  while (last.status == platform::SocketStatus::Ok) {
    last = client.Receive(buffer, sizeof buffer, 2000ms);
    got.append(buffer, last.status == platform::SocketStatus::Ok ? last.bytes : 0);
  }
  EXPECT_EQ(got, prefix);
  EXPECT_EQ(last.status, platform::SocketStatus::Reset);
#endif
}

}  // namespace
