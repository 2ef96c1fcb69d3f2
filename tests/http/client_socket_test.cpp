// TIdHTTP against the scripted server on 127.0.0.1: real sockets, real timing.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "memory_io.h"
#include "tests/support/scripted_server.h"

namespace {

using http::Error;
using httptest::MemorySink;
using httptest::WorkLog;
using sdtest::Chunked;
using sdtest::Reply;
using sdtest::Response;
using sdtest::ScriptedServer;
using namespace std::chrono_literals;

// The stall cases must fail after this long, while the slow but steady server sends a byte every
// 50 ms, so the value has to stay well above that gap for both tests to hold.
constexpr auto kShortTimeout = 300ms;
#ifdef _WIN32
// Consulted only by the reset case of the cut-short test, where a Windows build accepts a second
// error kind.
constexpr bool kUnderWindows = true;
#else
constexpr bool kUnderWindows = false;
#endif

// Since 7 and 26 share no factor, the text runs through all 26 letters before it repeats: a, h, o,
// v, c and so on. A lost or swapped piece therefore shows in a comparison unless it shifts the
// text by a multiple of 26; a piece of 20000 bytes shifts it by 6.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
  return text;
}

// Bundles the client with the log of its work events and the sink for its bodies. Log and sink are
// not cleared between calls of Get, so a second Get on one Client adds to what the first one left.
struct Client {
  // The log is declared after http, but the constructor body runs once all the members exist, so
  // attaching here is in order.
  Client() { log.Attach(http); }
  // The error of a Get, or nullopt when it succeeded.
  std::optional<Error> Get(const std::string& url, std::uint64_t max_body_bytes = http::TIdHTTP::kNoBodyLimit) {
    // Only HttpError becomes a return value. Any other exception leaves Get and fails the test
    // that called it.
    try {
      http.Get(url, sink, max_body_bytes);
    } catch (const http::HttpError& e) {
      return e.kind();
    }
    return std::nullopt;
  }
  http::TIdHTTP http;
  WorkLog log;
  MemorySink sink;
};

// Checks what holds for every transfer, failed ones included: each group that began has also
// ended, and its counts rise strictly from above zero. Counts of 1000, 1000 would fail, as would a
// first count of 0.
void ExpectWellFormed(const WorkLog& log) {
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(log.misordered.empty()) << log.misordered.front();
  for (const httptest::WorkGroup& group : log.groups) {
    EXPECT_TRUE(group.ended);
    std::int32_t previous = 0;
    for (std::int32_t count : group.counts) {
      EXPECT_GT(count, previous);
      // A total of 0 stands for a length that was not known beforehand, as with a close-delimited
      // body, so there is no upper limit to compare with.
      if (group.total > 0) {
        EXPECT_LE(count, group.total);
      }
      previous = count;
    }
  }
}

// Compares the whole request as one text, which fixes the order of the headers as well. The
// fragment is cut off, %2F is sent on undecoded, and Host carries no port.
TEST(ClientOverSockets, SendsExactlyTheRequestLines) {
  ScriptedServer server({Reply().Send(Response(200, {"Content-Length: 2"}, "ok"))});
  Client client;
  client.http.Request = {"text/html, */*", "Mozilla/3.0 (compatible; Indy Library)", "text/html"};
  client.http.ProtocolVersion = http::TIdHTTPProtocolVersion::pv1_1;
  EXPECT_EQ(client.Get(server.Url("/index.php?token=0123456789abcdef&x=%2F#part")), std::nullopt);
  // Stops the test here if no request came, since the next check indexes the list.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET /index.php?token=0123456789abcdef&x=%2F HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Content-Type: text/html\r\n"
            "\r\n");
  EXPECT_EQ(client.sink.data, "ok");
  EXPECT_EQ(client.http.ResponseCode(), 200);
}

TEST(ClientOverSockets, ResolvesLocalhostAndSendsHostWithoutPort) {
  ScriptedServer server({Reply().Send(Response(200, {"Content-Length: 2"}, "ok"))});
  Client client;
  // Built by hand because the host name has to be localhost; server.Url gives the numeric address,
  // as the Host line in the test above shows.
  EXPECT_EQ(client.Get("http://localhost:" + std::to_string(server.Port()) + "/a"), std::nullopt);
  ASSERT_EQ(server.Requests().size(), 1u);
  // The line ends on both sides pin the entire header, so "Host: localhost:8080" would not match.
  EXPECT_NE(server.Requests()[0].find("\r\nHost: localhost\r\n"), std::string::npos) << server.Requests()[0];
}

TEST(ClientOverSockets, DefaultPortComesFromThePortSetting) {
  ScriptedServer server({Reply().Send(Response(200, {"Content-Length: 2"}, "ok"))});
  Client client;
  // The URL below names no port, so the client can reach the scripted server only through this
  // setting. The connection count confirms that it did.
  client.http.Port = server.Port();
  EXPECT_EQ(client.Get("http://127.0.0.1/x"), std::nullopt);
  EXPECT_EQ(server.ConnectionCount(), 1);
}

// The body's bytes only once the client has begun the body: none come with the head.
auto Begun(const Client& client, int begins = 1) {
  return [&client, begins] { return client.log.begins >= begins; };
}

TEST(ClientOverSockets, LengthBodyInTimedPiecesCountsEveryReceive) {
  const std::string body = Pattern(100000);
  Client client;
  ScriptedServer server(
      {Reply().Send(Response(200, {"Content-Length: 100000"})).Await(Begun(client)).SendPaced(body, 20000, 20ms)});
  EXPECT_EQ(client.Get(server.Url("/")), std::nullopt);
  EXPECT_EQ(client.sink.data, body);
  ExpectWellFormed(client.log);
  ASSERT_EQ(client.log.groups.size(), 1u);
  EXPECT_EQ(client.log.groups[0].total, 100000);
  // The body came after the head, so every byte was counted.
  ASSERT_FALSE(client.log.groups[0].counts.empty());
  EXPECT_EQ(client.log.groups[0].counts.back(), 100000);
  EXPECT_GE(client.log.groups[0].counts.size(), 4u);  // receives of at most 32768
}

TEST(ClientOverSockets, BytesThatCameWithTheHeadAreNotCounted) {
  const std::string first = Pattern(1000);
  const std::string rest = Pattern(3000);
  Client client;
  ScriptedServer server({Reply().Send(Response(200, {"Content-Length: 4000"}, first)).Await(Begun(client)).Send(rest)});
  EXPECT_EQ(client.Get(server.Url("/")), std::nullopt);
  EXPECT_EQ(client.sink.data, first + rest);
  ASSERT_EQ(client.log.groups.size(), 1u);
  ASSERT_FALSE(client.log.groups[0].counts.empty());
  EXPECT_EQ(client.log.groups[0].counts.back(), 3000);
}

TEST(ClientOverSockets, CloseDelimitedBodyAnnouncesZero) {
  const std::string body = Pattern(70000);
  Client client;
  ScriptedServer server({Reply().Send(Response(200, {})).Await(Begun(client)).SendPaced(body, 10000, 5ms).Close()});
  EXPECT_EQ(client.Get(server.Url("/")), std::nullopt);
  EXPECT_EQ(client.sink.data, body);
  ExpectWellFormed(client.log);
  ASSERT_EQ(client.log.groups.size(), 1u);
  EXPECT_EQ(client.log.groups[0].total, 0);
  EXPECT_EQ(client.log.groups[0].counts.back(), 70000);
}

TEST(ClientOverSockets, ChunkedBodyIsReportedChunkByChunk) {
  const std::string body = Pattern(4196);
  const std::string chunked = Chunked(body, {4096, 100});
  const std::string size_line = "1000\r\n";  // the first chunk's; its bytes after the begin
  ASSERT_EQ(chunked.substr(0, size_line.size()), size_line);
  Client client;
  ScriptedServer server({Reply()
                             .Send(Response(200, {"Transfer-Encoding: chunked"}) + size_line)
                             .Await(Begun(client))
                             .SendPaced(chunked.substr(size_line.size()), 1000, 10ms)});
  EXPECT_EQ(client.Get(server.Url("/")), std::nullopt);
  EXPECT_EQ(client.sink.data, body);
  ExpectWellFormed(client.log);
  ASSERT_EQ(client.log.groups.size(), 2u);
  EXPECT_EQ(client.log.groups[0].total, 4096);
  EXPECT_EQ(client.log.groups[1].total, 100);
  EXPECT_FALSE(client.log.groups[0].counts.empty());
  EXPECT_EQ(client.sink.reserves, (std::vector<std::uint32_t>{4096, 100}));
}

TEST(ClientOverSockets, EmptyBodyIsBeginZeroAndEnd) {
  // The script does not close the connection after the answer, so the client has to know from the
  // status 204 that no body follows.
  ScriptedServer server({Reply().Send(Response(204, {}))});
  Client client;
  EXPECT_EQ(client.Get(server.Url("/")), std::nullopt);
  ASSERT_EQ(client.log.groups.size(), 1u);
  EXPECT_EQ(client.log.groups[0].total, 0);
  EXPECT_TRUE(client.log.groups[0].counts.empty());
  EXPECT_TRUE(client.log.groups[0].ended);
  EXPECT_TRUE(client.sink.data.empty());
}

TEST(ClientOverSockets, NonSuccessAnswersFailAfterTheirBody) {
  // The file field is what the sink must hold afterwards: the body is delivered in full before the
  // error is raised. The last case shows that a Location header makes a redirect of a 200 as well.
  struct Case {
    const char* name;
    std::string answer;
    Error error;
    std::string file;
  } const cases[] = {
      {"404", Response(404, {"Content-Length: 9"}, "not found"), Error::HttpStatus, "not found"},
      {"302 with Location", Response(302, {"Location: /elsewhere", "Content-Length: 5"}, "moved"), Error::Redirect,
       "moved"},
      {"200 with Location", Response(200, {"Location: /elsewhere", "Content-Length: 2"}, "ok"), Error::Redirect, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second reply would serve a followed redirect; it must stay unused.
    ScriptedServer server({Reply().Send(c.answer), Reply().Send(Response(200, {"Content-Length: 1"}, "!"))});
    Client client;
    EXPECT_EQ(client.Get(server.Url("/")), c.error);
    EXPECT_EQ(client.sink.data, c.file);
    EXPECT_EQ(server.Requests().size(), 1u);
    ExpectWellFormed(client.log);
  }
}

// The body's bound, in every framing and however the bytes are split: what would pass it fails
// before the sink reserves it or at the byte that passes it; nothing past it reaches the sink.
TEST(ClientOverSockets, NoBodyPassesItsBound) {
  const std::string body = Pattern(1000);
  // The three sizes cover 900 of the 1000 bytes; the remaining 100 form a fourth chunk, as the
  // reserves of the "chunks equal" case show.
  const std::string chunked = Response(200, {"Transfer-Encoding: chunked"}) + Chunked(body, {300, 300, 300});
  struct Case {
    const char* name;
    std::string answer;
    // The bound counts body bytes and is itself allowed. A body without a known length is passed
    // on up to the bound, so 999 bytes reach the sink and the 1000th fails. Passing the bound also
    // takes precedence over the status: the 404 with a bound of 10 ends as BodyTooLarge, not as
    // HttpStatus.
    std::uint64_t bound;
    std::optional<Error> error;
    std::string sink;
    // A known size is checked before it is reserved. With a bound of 899, two chunks of 300 leave
    // 299, so the third chunk fails without a reserve and the sink keeps 600 bytes.
    std::vector<std::uint32_t> reserves;
  } const cases[] = {
      {"length above", Response(200, {"Content-Length: 1000"}, body), 999, Error::BodyTooLarge, "", {}},
      {"length equal", Response(200, {"Content-Length: 1000"}, body), 1000, std::nullopt, body, {1000}},
      {"until close, past", Response(200, {}, body), 999, Error::BodyTooLarge, body.substr(0, 999), {}},
      {"until close, equal", Response(200, {}, body), 1000, std::nullopt, body, {}},
      {"chunk past what is left", chunked, 899, Error::BodyTooLarge, body.substr(0, 600), {300, 300}},
      {"chunks equal", chunked, 1000, std::nullopt, body, {300, 300, 300, 100}},
      {"404 within", Response(404, {"Content-Length: 1000"}, body), 1000, Error::HttpStatus, body, {1000}},
      {"404 past", Response(404, {}, body), 10, Error::BodyTooLarge, body.substr(0, 10), {}},
  };
  for (const Case& c : cases) {
    // A piece of 0 stands for the whole answer in one send. Pieces of 1 and 7 cut through the head
    // and the chunk size lines too, and must not change any result.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ScriptedServer server({Reply().SendPaced(c.answer, piece == 0 ? c.answer.size() : piece, 0ms).Close()});
      Client client;
      EXPECT_EQ(client.Get(server.Url("/"), c.bound), c.error);
      EXPECT_EQ(client.sink.data, c.sink);
      EXPECT_EQ(client.sink.reserves, c.reserves);
      ExpectWellFormed(client.log);
    }
  }
}

TEST(ClientOverSockets, CutShortLeavesTheAnnouncedLengthWithAZeroTail) {
  const std::string part = Pattern(300);
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    Reply reply;
    // The first pause separates the head from the body. The second gives the client time to read
    // the 300 bytes, because a reset can discard data that is still waiting to be read.
    reply.Send(Response(200, {"Content-Length: 1000"})).Pause(30ms).Send(part).Pause(30ms);
    reset ? reply.Reset() : reply.Close();
    ScriptedServer server({reply});
    Client client;
    const std::optional<Error> error = client.Get(server.Url("/"));
    // Wine closes a socket in order even with a zero linger, so there the reset reads as a close.
    if (reset) {
      EXPECT_TRUE(error == Error::Io || (kUnderWindows && error == Error::ClosedEarly));
    } else {
      EXPECT_EQ(error, Error::ClosedEarly);
    }
    // The sink is brought to the announced 1000 bytes up front and is not cut back on failure, so
    // the 700 missing bytes stay zero. The size of the result alone does not tell whether a
    // transfer was complete.
    EXPECT_EQ(client.sink.data, part + std::string(700, '\0'));
    ExpectWellFormed(client.log);
    ASSERT_EQ(client.log.groups.size(), 1u);
    EXPECT_EQ(client.log.groups[0].total, 1000);
  }
}

TEST(ClientOverSockets, TwoTransfersUseTwoConnections) {
  // The server keeps the first connection open and serves one at a time: the second Get only
  // gets an answer because it closed the first connection itself.
  ScriptedServer server({Reply().Send(Response(200, {"Content-Length: 3"}, "one")),
                         Reply().Send(Response(200, {"Content-Length: 3"}, "two"))});
  Client client;
  // If the first connection were left open, the second Get would give up after this time instead
  // of hanging the test.
  client.http.Timeout = 5s;
  EXPECT_EQ(client.Get(server.Url("/1")), std::nullopt);
  EXPECT_EQ(client.Get(server.Url("/2")), std::nullopt);
  EXPECT_EQ(client.sink.data, "onetwo");
  EXPECT_EQ(server.ConnectionCount(), 2);
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(ClientOverSockets, StallFailsAfterTheTimeout) {
  // The groups field tells how far the client got: none while the head is incomplete, one as soon
  // as the body or its first chunk has begun. That group must be ended in spite of the timeout.
  struct Case {
    const char* name;
    Reply reply;
    std::size_t groups;
  } const cases[] = {
      {"before the status line", Reply().Stall(), 0},
      {"inside the head", Reply().Send("HTTP/1.1 200 OK\r\nContent-").Stall(), 0},
      {"inside a length body", Reply().Send(Response(200, {"Content-Length: 10"}, "abc")).Stall(), 1},
      {"between chunks", Reply().Send(Response(200, {"Transfer-Encoding: chunked"}, "1\r\na\r\n")).Stall(), 1},
      {"close-delimited body", Reply().Send(Response(200, {}, "abc")).Stall(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({c.reply});
    Client client;
    client.http.Timeout = kShortTimeout;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Get(server.Url("/")), Error::Timeout);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Allows the wait to end slightly early. The upper limit is loose, so that a busy machine does
    // not fail the test.
    EXPECT_GE(elapsed, kShortTimeout - 50ms);
    EXPECT_LT(elapsed, 5s);
    EXPECT_EQ(client.log.groups.size(), c.groups);
    ExpectWellFormed(client.log);
  }
}

TEST(ClientOverSockets, SlowButSteadyServerSucceeds) {
  // A byte every 100 ms: the body takes several timeouts in all, but no single wait comes near
  // one (a loaded machine may hold a byte back most of a second), so only a limit on stalls (not
  // on the whole body) lets it through.
  constexpr auto kTimeout = 1s;
  const std::string body(30, 's');
  ScriptedServer server({Reply().Send(Response(200, {"Content-Length: 30"})).SendPaced(body, 1, 100ms)});
  Client client;
  client.http.Timeout = kTimeout;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Get(server.Url("/")), std::nullopt);
  EXPECT_GT(std::chrono::steady_clock::now() - start, 2 * kTimeout);
  EXPECT_EQ(client.sink.data, body);
}

TEST(ClientOverSockets, MalformedHeadsFailCleanly) {
  std::string many_headers;
  // Each line is short, so this head breaks the limit on the whole head and not the one on a
  // single line.
  for (int i = 0; many_headers.size() <= http::kMaxHeadBytes; ++i)
    many_headers += "X-H" + std::to_string(i) + ": v\r\n";
  // The huge length 4294967296 and the chunk size 100000000 in hex are both 2 to the power of 32.
  // Cut to 32 bits they would become 0, so they have to be refused rather than shortened.
  struct Case {
    const char* name;
    std::string answer;
    Error error;
  } const cases[] = {
      {"oversized line", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(http::kMaxLineBytes + 1, 'x') + "\r\n\r\n",
       Error::HeadTooLarge},
      {"too many headers", "HTTP/1.1 200 OK\r\n" + many_headers + "\r\n", Error::HeadTooLarge},
      {"status not a number", "HTTP/1.1 OK 200\r\n\r\n", Error::BadStatusLine},
      {"negative length", Response(200, {"Content-Length: -1"}, "x"), Error::BadContentLength},
      {"huge length", Response(200, {"Content-Length: 4294967296"}, "x"), Error::BadContentLength},
      {"chunk size overflows", Response(200, {"Transfer-Encoding: chunked"}, "100000000\r\n"), Error::BadChunkSize},
      {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Length", Error::ClosedEarly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({Reply().Send(c.answer).Close()});
    Client client;
    client.http.Timeout = 5s;
    EXPECT_EQ(client.Get(server.Url("/")), c.error);
    EXPECT_TRUE(client.sink.data.empty());
    ExpectWellFormed(client.log);
  }
}

TEST(ClientOverSockets, NonHexChunkSizeEndsTheBody) {
  // The text "xyz" stands where a chunk size is due. It ends the body without an error, and the
  // well-formed chunk after it is not read as data. A hex size that is too large fails instead, as
  // in the test above.
  ScriptedServer server(
      {Reply().Send(Response(200, {"Transfer-Encoding: chunked"}, "3\r\nabc\r\nxyz\r\n\r\n4\r\nmore\r\n"))});
  Client client;
  EXPECT_EQ(client.Get(server.Url("/")), std::nullopt);
  EXPECT_EQ(client.sink.data, "abc");
}

TEST(ClientOverSockets, ConnectionFailures) {
  std::uint16_t closed_port;
  {
    // The listener obtains a port that was free, and the end of the block destroys it, so nothing
    // listens there when the client connects.
    sdtest::TcpListener listener;
    ASSERT_EQ(listener.ListenOnLoopback(), platform::SocketStatus::Ok);
    closed_port = listener.Port();
  }
  Client client;
  client.http.Timeout = 5s;
  EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(closed_port) + "/"), Error::Connect);
  // The top-level name "invalid" is reserved and does not resolve, so the failure comes before any
  // connection attempt.
  EXPECT_EQ(client.Get("http://no-such-host.invalid/"), Error::Resolve);
  // Neither failure may announce any work, since no body was ever begun.
  EXPECT_TRUE(client.log.groups.empty());
}

TEST(ClientOverSockets, ServerThatHangsUpWithoutAnswerFails) {
  // The connection itself succeeds, so the error is ClosedEarly and not Connect.
  ScriptedServer server({Reply().Close()});
  Client client;
  EXPECT_EQ(client.Get(server.Url("/")), Error::ClosedEarly);
}

}  // namespace
