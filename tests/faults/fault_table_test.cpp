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

constexpr auto kTimeout = 300ms;
constexpr auto kHeadTimeout = 2 * kTimeout;  // for the rows that trickle past it
constexpr auto kGap = 50ms;                  // between the head and the body, so the body comes in its own receive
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

// A server for one row, kept alive while the row runs; it sets the address to fetch.
using Start = std::function<std::shared_ptr<void>(std::string& url)>;

Start Scripted(std::vector<Reply> script) {
  return [script = std::move(script)](std::string& url) {
    auto server = std::make_shared<ScriptedServer>(script);
    url = server->Url("/setup.exe");
    return server;
  };
}
Start Once(Reply reply) { return Scripted({std::move(reply)}); }
Start Fault(std::string prefix, FaultServer::End end, std::string filler = {}) {
  return [prefix = std::move(prefix), end, filler = std::move(filler)](std::string& url) {
    auto server = std::make_shared<FaultServer>(prefix, end, filler);
    url = "http://127.0.0.1:" + std::to_string(server->Port()) + "/setup.exe";
    return server;
  };
}
Start ResetAfter(std::string prefix) { return Fault(std::move(prefix), FaultServer::End::Reset); }
Start Flood(std::string prefix, std::string filler) {
  return Fault(std::move(prefix), FaultServer::End::Flood, std::move(filler));
}
Start Refused() {
  return [](std::string& url) {
    url = "http://127.0.0.1:" + std::to_string(sdtest::UnusedPort()) + "/setup.exe";
    return std::shared_ptr<void>();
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
    return server;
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

struct Row {
  const char* fault;
  const char* phase;
  Start start;
  bool result;
  FileIs file;
  int response_code;  // ResponseCode() afterwards: 0 while no whole head arrived
  std::vector<Group> work;
  bool by_timeout = false;                    // the client's timeout ends it
  std::chrono::milliseconds scripted{0};      // how long the server's own pacing takes
  std::chrono::milliseconds head_timeout{0};  // the client's HeadTimeout when set; by_timeout then means it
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
    const std::shared_ptr<void> server = row.start(url);
    std::vector<Recorded> work;
    std::vector<std::string> misordered;
    Clock::duration elapsed{};
    bool result = false;
    int code = -1;
    {
      ui::TFrmMain::Services services;
      services.ProgramPath = [this] { return (dir_ / "SetupDownload").string(); };
      services.ShellOpen = [](void*, const std::string&) { ADD_FAILURE() << "nothing may be opened"; };
      services.ProcessMessages = [] {};
      ui::TFrmMain form(services);
      form.IdHTTP.Timeout = kTimeout;
      if (row.head_timeout > 0ms) form.IdHTTP.HeadTimeout = row.head_timeout;
      // Record the notifications and still let the form's own handlers run.
      auto begin = form.IdHTTP.OnWorkBegin;
      auto progress = form.IdHTTP.OnWork;
      auto end = form.IdHTTP.OnWorkEnd;
      bool open = false;
      form.IdHTTP.OnWorkBegin = [&](void* sender, http::TWorkMode mode, std::int32_t total) {
        if (open) misordered.push_back("begin inside a begin");
        open = true;
        work.push_back({total, {}});
        begin(sender, mode, total);
      };
      form.IdHTTP.OnWork = [&](void* sender, http::TWorkMode mode, std::int32_t count) {
        if (!open)
          misordered.push_back("progress outside a begin");
        else
          work.back().counts.push_back(count);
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

      const auto started = Clock::now();
      result = form.DownloadFile(url, target.string(), row.expected_size);
      elapsed = Clock::now() - started;
      code = form.IdHTTP.ResponseCode();
    }  // the form's connection closes before the server stops

    EXPECT_EQ(result, row.result);
    EXPECT_EQ(CheckFile(target, row.file), "");
    EXPECT_EQ(code, row.response_code);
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
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
    EXPECT_LT(ms, row.scripted + 3 * kTimeout) << "no hang";
    if (row.by_timeout) {
      EXPECT_GE(ms, (row.head_timeout > 0ms ? row.head_timeout : kTimeout) - 20ms) << "ended by the timeout";
    }
    ::testing::Test::RecordProperty(std::string(row.fault) + " | " + row.phase, std::to_string(ms.count()) + " ms");
    fs::remove(target);
    EXPECT_FALSE(fs::exists(target)) << "the file was left open";
  }

  sdtest::ScratchDirectory scratch_{"sd-faults"};
  const fs::path dir_ = scratch_.path();
};

// ---- rows ---------------------------------------------------------------------------------

const std::vector<Row>& RefusedAndReset() {
  static const std::vector<Row> rows = {
      {"refused", "connect", Refused(), false, Empty(), 0, {}},
      {"reset", "request", ResetAfter(""), false, Empty(), 0, {}},
      {"reset", "status line", ResetAfter("HTTP/1.1 20"), false, Empty(), 0, {}},
      {"reset", "headers", ResetAfter("HTTP/1.1 200 OK\r\nContent-Len"), false, Empty(), 0, {}},
      {"reset", "before the body", ResetAfter(kLengthHead), false, Sized(100, ""), 200, {{100, 0, 0}}},
      {"reset", "body (length)", ResetAfter(kLengthHead + k40), false, Sized(100, k40), 200, {{100, 0, 1}}},
#ifndef _WIN32
      // Only a real reset tells this apart from the close that ends the body; Wine's sockets
      // turn the server's abortive close into an orderly one (FaultServerSelf below).
      {"reset", "body (until close)", ResetAfter(kCloseHead + k40), false, Exactly(k40), 200, {{0, 0, 1}}},
#endif
      {"reset", "chunk size line", ResetAfter(kChunkedHead + "6"), false, Empty(), 200, {}},
      {"reset",
       "inside a chunk",
       ResetAfter(kChunkedHead + "64\r\n" + k40),
       false,
       Sized(100, k40),
       200,
       {{100, 0, 1}}},
      {"reset",
       "between chunks",
       ResetAfter(kChunkedHead + "28\r\n" + k40 + "\r\n"),
       false,
       Exactly(k40),
       200,
       {{40, 0, 1}}},
  };
  return rows;
}

const std::vector<Row>& ClosedEarly() {
  static const std::vector<Row> rows = {
      {"closed", "request", Once(Reply().Close()), false, Empty(), 0, {}},
      // With the request unread the kernel turns this close into a reset.
      {"closed",
       "with the request unread",
       Once(Reply().WithoutReadingRequest().Pause(kGap).Close()),
       false,
       Empty(),
       0,
       {}},
      {"closed", "status line", Once(Reply().Send("HTTP/1.1 20").Close()), false, Empty(), 0, {}},
      {"closed",
       "headers",
       Once(Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n").Close()),
       false,
       Empty(),
       0,
       {}},
      {"closed", "before the body", Once(Reply().Send(kLengthHead).Close()), false, Sized(100, ""), 200, {{100, 0, 0}}},
      {"closed",
       "body (length)",
       Once(Reply().Send(kLengthHead).Pause(kGap).Send(k40).Close()),
       false,
       Sized(100, k40),
       200,
       {{100, 0, 1}}},
      // A close is how this framing ends: not a fault.
      {"closed",
       "body (until close)",
       Once(Reply().Send(kCloseHead).Pause(kGap).Send(k40).Close()),
       true,
       Exactly(k40),
       200,
       {{0, 0, 1}}},
      {"closed", "chunk size line", Once(Reply().Send(kChunkedHead + "2").Close()), false, Empty(), 200, {}},
      {"closed",
       "inside a chunk",
       Once(Reply().Send(kChunkedHead + "64\r\n" + k40).Close()),
       false,
       Sized(100, k40),
       200,
       {{100, 0, 1}}},
      {"closed",
       "chunk's line end",
       Once(Reply().Send(kChunkedHead + "28\r\n" + k40).Close()),
       false,
       Exactly(k40),
       200,
       {{40, 0, 1}}},
      {"closed",
       "between chunks",
       Once(Reply().Send(kChunkedHead + "28\r\n" + k40 + "\r\n").Close()),
       false,
       Exactly(k40),
       200,
       {{40, 0, 1}}},
      // The last chunk has been announced: the body is whole.
      {"closed",
       "after the last chunk",
       Once(Reply().Send(kChunkedHead + "28\r\n" + k40 + "\r\n0\r\n").Close()),
       true,
       Exactly(k40),
       200,
       {{40, 0, 1}}},
  };
  return rows;
}

const std::vector<Row>& Stalls() {
  static const std::vector<Row> rows = {
#ifndef _WIN32
      {"stall", "connect", BacklogFull(), false, Empty(), 0, {}, true},
#endif
      {"stall", "request", Once(Reply().Stall()), false, Empty(), 0, {}, true},
      {"stall", "status line", Once(Reply().Send("HTTP/1.1 20").Stall()), false, Empty(), 0, {}, true},
      {"stall", "headers", Once(Reply().Send("HTTP/1.1 200 OK\r\nContent-Len").Stall()), false, Empty(), 0, {}, true},
      {"stall",
       "before the body",
       Once(Reply().Send(kLengthHead).Stall()),
       false,
       Sized(100, ""),
       200,
       {{100, 0, 0}},
       true},
      {"stall",
       "body (length)",
       Once(Reply().Send(kLengthHead).Pause(kGap).Send(k40).Stall()),
       false,
       Sized(100, k40),
       200,
       {{100, 0, 1}},
       true,
       kGap},
      // Only a close ends this framing; silence is a failure.
      {"stall",
       "body (until close)",
       Once(Reply().Send(kCloseHead).Pause(kGap).Send(k40).Stall()),
       false,
       Exactly(k40),
       200,
       {{0, 0, 1}},
       true,
       kGap},
      {"stall", "chunk size line", Once(Reply().Send(kChunkedHead + "6").Stall()), false, Empty(), 200, {}, true},
      {"stall",
       "inside a chunk",
       Once(Reply().Send(kChunkedHead + "64\r\n" + k40).Stall()),
       false,
       Sized(100, k40),
       200,
       {{100, 0, 1}},
       true},
      {"stall",
       "between chunks",
       Once(Reply().Send(kChunkedHead + "28\r\n" + k40 + "\r\n").Stall()),
       false,
       Exactly(k40),
       200,
       {{40, 0, 1}},
       true},
      // The last chunk's line end never comes.
      {"stall",
       "after the last chunk",
       Once(Reply().Send(kChunkedHead + "28\r\n" + k40 + "\r\n0\r\n").Stall()),
       false,
       Exactly(k40),
       200,
       {{40, 0, 1}},
       true},
  };
  return rows;
}

const std::string k20 = kBody.substr(0, 20);

const std::vector<Row>& Slow() {
  static const std::vector<Row> rows = {
      // Each byte comes well inside the timeout, so each receive carries one and is reported.
      {"1 byte / 100 ms",
       "body (length)",
       Once(Reply().Send(Head({"Content-Length: 20"})).Pause(100ms).SendPaced(k20, 1, 100ms)),
       true,
       Exactly(k20),
       200,
       {{20, 10, 20}},
       false,
       2000ms},
      {"1 byte / 100 ms",
       "whole answer (until close)",
       Once(Reply().SendPaced("HTTP/1.1 200 A\r\n\r\n" + k20.substr(0, 3), 1, 100ms).Close()),
       true,
       Exactly(k20.substr(0, 3)),
       200,
       {{0, 1, 3}},
       false,
       2100ms},
      {"1 byte / 100 ms",
       "chunked body",
       Once(Reply().Send(kChunkedHead).Pause(100ms).SendPaced("5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n", 1, 100ms)),
       true,
       Exactly("helloabc"),
       200,
       {{5, 3, 5}, {3, 1, 3}},
       false,
       2600ms},
  };
  return rows;
}

// Every byte comes inside the stall timeout, but the head as a whole takes longer than
// HeadTimeout: the head's deadline ends it. The body has no such deadline, only the stall.
const std::vector<Row>& TrickledHead() {
  static const std::vector<Row> rows = {
      {"1 byte / 100 ms",
       "head longer than HeadTimeout",
       Once(Reply().SendPaced(kLengthHead + kBody, 1, 100ms)),
       false,
       Empty(),
       0,
       {},
       true,
       0ms,
       kHeadTimeout},
      {"1 byte / 100 ms",
       "body longer than HeadTimeout",
       Once(Reply().Send(Head({"Content-Length: 20"})).Pause(100ms).SendPaced(k20, 1, 100ms)),
       true,
       Exactly(k20),
       200,
       {{20, 10, 20}},
       false,
       2000ms,
       kHeadTimeout},
  };
  return rows;
}

const std::vector<Row>& Endless() {
  const std::string pad(4096, 'a');
  static const std::vector<Row> rows = {
      {"endless line", "status line", Flood("HTTP/1.1 200 ", pad), false, Empty(), 0, {}},
      {"endless line", "header", Flood("HTTP/1.1 200 OK\r\nX-Long: ", pad), false, Empty(), 0, {}},
      {"endless headers",
       "headers",
       Flood("HTTP/1.1 200 OK\r\n", "X-Pad: 0123456789abcdef\r\n"),
       false,
       Empty(),
       0,
       {}},
      {"endless line",
       "before the status line",
       Flood("", std::string("\x16\x03\x01\x02\x00", 5)),
       false,
       Empty(),
       0,
       {}},
      {"endless line", "chunk size line", Flood(kChunkedHead + "1", "0"), false, Empty(), 200, {}},
      {"endless line",
       "between chunks",
       Flood(kChunkedHead + "3\r\nabc\r\n", "f"),
       false,
       Exactly("abc"),
       200,
       {{3, 0, 1}}},
  };
  return rows;
}

const std::vector<Row>& Garbage() {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  static const std::vector<Row> rows = {
      {"garbage", "line before the status line", Once(Reply().Send("garbage\r\n" + ok)), false, Empty(), 0, {}},
      {"garbage", "empty line before the status line", Once(Reply().Send("\r\n" + ok)), false, Empty(), 0, {}},
      {"garbage",
       "binary before the status line",
       Once(Reply().Send(std::string("\0\x01\xff\r\n", 5) + ok)),
       false,
       Empty(),
       0,
       {}},
      {"garbage",
       "no line end, then close",
       Once(Reply().Send(std::string("\x15\x03\x01\x00\x02\x02\x28", 7)).Close()),
       false,
       Empty(),
       0,
       {}},
  };
  return rows;
}

const std::vector<Row>& Lengths() {
  static const std::vector<Row> rows = {
      {"Content-Length",
       "2^31",
       Once(Reply().Send(Head({"Content-Length: 2147483648"}) + "ok").Close()),
       false,
       Empty(),
       200,
       {}},
      {"Content-Length",
       "2^64",
       Once(Reply().Send(Head({"Content-Length: 18446744073709551616"}) + "ok").Close()),
       false,
       Empty(),
       200,
       {}},
      {"Content-Length",
       "-1",
       Once(Reply().Send(Head({"Content-Length: -1"}) + "ok").Close()),
       false,
       Empty(),
       200,
       {}},
      {"Content-Length",
       "-2^63",
       Once(Reply().Send(Head({"Content-Length: -9223372036854775808"}) + "ok").Close()),
       false,
       Empty(),
       200,
       {}},
      // 0 and unparsable mean no length: the body runs until the close.
      {"Content-Length",
       "0",
       Once(Reply().Send(Head({"Content-Length: 0"}) + "ok").Close()),
       true,
       Exactly("ok"),
       200,
       {{0, 0, 1}}},
      {"Content-Length",
       "12abc",
       Once(Reply().Send(Head({"Content-Length: 12abc"}) + "ok").Close()),
       true,
       Exactly("ok"),
       200,
       {{0, 0, 1}}},
      {"chunk size", "2^31", Once(Reply().Send(kChunkedHead + "80000000\r\n" + k40).Close()), false, Empty(), 200, {}},
      {"chunk size",
       "20 hex digits",
       Once(Reply().Send(kChunkedHead + "ffffffffffffffffffff\r\n" + k40).Close()),
       false,
       Empty(),
       200,
       {}},
      {"chunk size",
       "2^31 after a good chunk",
       Once(Reply().Send(kChunkedHead + "3\r\nabc\r\n80000000\r\n").Close()),
       false,
       Exactly("abc"),
       200,
       {{3, 0, 1}}},
  };
  return rows;
}

const std::vector<Row>& TooLong() {
  static const std::vector<Row> rows = {
      {"longer than announced",
       "then close",
       Once(Reply().Send(Head({"Content-Length: 5"}) + "helloEXTRA").Close()),
       true,
       Exactly("hello"),
       200,
       {{5, 0, 1}}},
      {"longer than announced",
       "then endless",
       Flood(Head({"Content-Length: 5"}) + "hello", "EXTRA"),
       true,
       Exactly("hello"),
       200,
       {{5, 0, 1}}},
      {"longer than announced",
       "after the last chunk",
       Once(Reply().Send(kChunkedHead + "5\r\nhello\r\n0\r\n\r\nJUNK").Close()),
       true,
       Exactly("hello"),
       200,
       {{5, 0, 1}}},
  };
  return rows;
}

const std::vector<Row>& AnswerFirst() {
  static const std::vector<Row> rows = {
      {"answer before the request",
       "length",
       Once(Reply().WithoutReadingRequest().Send(Head({"Content-Length: 100"}) + kBody)),
       true,
       Exactly(kBody),
       200,
       {{100, 0, 1}}},
      // The close comes only once the request is in, so it is an orderly one.
      {"answer before the request",
       "until close",
       Scripted({Reply().WithoutReadingRequest().Send(kCloseHead + kBody), Reply().Close()}),
       true,
       Exactly(kBody),
       200,
       {{0, 0, 1}}},
      {"answer before the request",
       "chunked",
       Once(Reply().WithoutReadingRequest().Send(kChunkedHead + sdtest::Chunked(kBody, {60}))),
       true,
       Exactly(kBody),
       200,
       {{60, 0, 1}, {40, 0, 1}}},
      {"answer before the request",
       "404",
       Once(Reply().WithoutReadingRequest().Send(Head({"Content-Length: 9"}, 404) + "not found")),
       false,
       Exactly("not found"),
       404,
       {{9, 0, 1}}},
  };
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
  static const std::vector<Row> rows = {
      {"past the size",
       "Content-Length above it",
       Once(Reply().Send(kLengthHead + kBody).Close()),
       false,
       Empty(),
       200,
       {},
       false,
       0ms,
       0ms,
       99},
      {"past the size",
       "Content-Length 2^31 - 1 above it",
       Once(Reply().Send(Head({"Content-Length: 2147483647"}) + k40)),
       false,
       Empty(),
       200,
       {},
       false,
       0ms,
       0ms,
       100000},
      {"at the size",
       "Content-Length equal to it",
       Once(Reply().Send(kLengthHead + kBody).Close()),
       true,
       Exactly(kBody),
       200,
       {{100, 0, 1}},
       false,
       0ms,
       0ms,
       100},
      {"past the size",
       "until close, then close",
       Once(Reply().Send(kCloseHead).Pause(kGap).Send(kBody).Close()),
       false,
       Exactly(k40),
       200,
       {{0, 0, 1}},
       false,
       kGap,
       0ms,
       40},
      {"past the size",
       "until close, endless",
       Flood(kCloseHead, sixteen),
       false,
       Exactly(Repeated(sixteen, 100000)),
       200,
       {{0, 1, 100000}},
       false,
       0ms,
       0ms,
       100000},
      {"at the size",
       "until close, then close",
       Once(Reply().Send(kCloseHead).Pause(kGap).Send(kBody).Close()),
       true,
       Exactly(kBody),
       200,
       {{0, 0, 1}},
       false,
       kGap,
       0ms,
       100},
      {"past the size",
       "a chunk above what is left",
       Once(Reply().Send(kChunkedHead + "28\r\n" + k40 + "\r\n28\r\n" + k40 + "\r\n0\r\n\r\n")),
       false,
       Exactly(k40),
       200,
       {{40, 0, 1}},
       false,
       0ms,
       0ms,
       79},
      {"past the size", "chunked, endless", Flood(kChunkedHead, chunk), false, Exactly(Repeated(sixteen, 992)), 200,
       std::vector<Group>(62, {16, 0, 1}), false, 0ms, 0ms, 1000},
      {"at the size",
       "chunked",
       Once(Reply().Send(kChunkedHead + sdtest::Chunked(kBody, {60}))),
       true,
       Exactly(kBody),
       200,
       {{60, 0, 1}, {40, 0, 1}},
       false,
       0ms,
       0ms,
       100},
      {"at the size",
       "a 404 page",
       Once(Reply().Send(Head({"Content-Length: 9"}, 404) + "not found")),
       false,
       Exactly("not found"),
       404,
       {{9, 0, 1}},
       false,
       0ms,
       0ms,
       9},
  };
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
TEST_F(FaultTable, GarbageBeforeTheStatusLine) {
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
  Run({"Content-Length",
       "2^31 - 1, 40 bytes, then close",
       Once(Reply().Send(Head({"Content-Length: 2147483647"})).Pause(kGap).Send(k40).Close()),
       false,
       Sized(kMaxLength, k40),
       200,
       {{kMaxLength, 0, 1}},
       false,
       2000ms});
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
