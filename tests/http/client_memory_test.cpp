// Whole exchanges through TIdHTTP over in-memory connections: every answer once in one read and
// once one byte per read, so the parser sees each split.
#include <gtest/gtest.h>

#include <optional>

#include "memory_io.h"

namespace {

using http::Error;
using httptest::MemoryClient;
using namespace std::string_literals;

// The status line alone: each answer adds its own headers and the blank line that ends them.
constexpr const char* kOk = "HTTP/1.1 200 OK\r\n";

// One answer and what a Get of it must leave behind. An empty error means success. A total of 0
// stands for a transfer whose length is not known in advance, and an empty list for a failure
// before any transfer began.
struct Exchange {
  const char* name;
  std::string answer;
  std::optional<Error> error;
  std::string file;                  // the sink afterwards, reserved zeros included
  std::vector<std::int32_t> totals;  // one begin per entry
};

// Built by count, because a literal with zeros in it would end at the first one when made into a
// string.
std::string Z(std::size_t n) { return std::string(n, '\0'); }

const std::vector<Exchange>& Exchanges() {
  static const std::vector<Exchange> table = {
      {"length", std::string(kOk) + "Content-Length: 5\r\n\r\nhello", std::nullopt, "hello", {5}},
      {"length in lower case, LF only", "HTTP/1.1 200 OK\ncontent-length: 5\n\nhello", std::nullopt, "hello", {5}},
      {"body longer than announced", std::string(kOk) + "Content-Length: 3\r\n\r\nabcdef", std::nullopt, "abc", {3}},
      {"until close", std::string(kOk) + "\r\nthe whole body", std::nullopt, "the whole body", {0}},
      {"zero length means until close", std::string(kOk) + "Content-Length: 0\r\n\r\nabc", std::nullopt, "abc", {0}},
      {"minus zero is zero: until close", std::string(kOk) + "Content-Length: -0\r\n\r\nabc", std::nullopt, "abc", {0}},
      {"unparsable length means until close",
       std::string(kOk) + "Content-Length: ten\r\n\r\nabc",
       std::nullopt,
       "abc",
       {0}},
      {"chunked",
       std::string(kOk) + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       std::nullopt,
       "abcde",
       {3, 2}},
      {"chunked, folded header",
       std::string(kOk) + "Transfer-Encoding: gzip,\r\n chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
       std::nullopt,
       "x",
       {1}},
      {"chunked, extension after a blank",
       std::string(kOk) + "Transfer-Encoding: chunked\r\n\r\nA ;x=1\r\n0123456789\r\n0\r\n\r\n",
       std::nullopt,
       "0123456789",
       {10}},
      {"chunked, non-hex size ends the body",
       std::string(kOk) + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n\r\n2\r\nde\r\n0\r\n\r\n",
       std::nullopt,
       "abc",
       {3}},
      {"chunked, closed after the last chunk",
       std::string(kOk) + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n",
       std::nullopt,
       "x",
       {1}},
      {"Chunked in capitals is read until close",
       std::string(kOk) + "Transfer-Encoding: Chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
       std::nullopt,
       "1\r\nx\r\n0\r\n\r\n",
       {0}},
      {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\nignored", std::nullopt, "", {0}},
      {"304 has no body and fails", "HTTP/1.1 304 Not Modified\r\n\r\n", Error::HttpStatus, "", {0}},
      {"100 fails", "HTTP/1.1 100 Continue\r\n\r\n", Error::HttpStatus, "", {0}},
      // The edges of the 2xx range, each with a body so only the status decides.
      {"199 fails", "HTTP/1.1 199 Early\r\nContent-Length: 2\r\n\r\nok", Error::HttpStatus, "ok", {2}},
      {"299 succeeds", "HTTP/1.1 299 Late\r\nContent-Length: 2\r\n\r\nok", std::nullopt, "ok", {2}},
      {"300 fails", "HTTP/1.1 300 Choices\r\nContent-Length: 2\r\n\r\nok", Error::HttpStatus, "ok", {2}},
      {"404 keeps its page",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
       Error::HttpStatus,
       "not found",
       {9}},
      {"500 until close", "HTTP/1.1 500 Oops\r\n\r\nbroken", Error::HttpStatus, "broken", {0}},
      {"302 with Location",
       "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 5\r\n\r\nmoved",
       Error::Redirect,
       "moved",
       {5}},
      {"302 without Location", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", Error::HttpStatus, "", {0}},
      {"200 with Location",
       std::string(kOk) + "location: /x\r\nContent-Length: 2\r\n\r\nok",
       Error::Redirect,
       "ok",
       {2}},
      {"cut short", std::string(kOk) + "Content-Length: 10\r\n\r\nhello", Error::ClosedEarly, "hello" + Z(5), {10}},
      {"chunk cut short",
       std::string(kOk) + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n4\r\nc",
       Error::ClosedEarly,
       "abc" + Z(3),
       {2, 4}},
      {"closed before a chunk size",
       std::string(kOk) + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
       Error::ClosedEarly,
       "ab",
       {2}},
      {"chunk size overflows",
       std::string(kOk) + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n80000000\r\n",
       Error::BadChunkSize,
       "a",
       {1}},
      {"chunk size line too long",
       std::string(kOk) + "Transfer-Encoding: chunked\r\n\r\n1" + std::string(http::kMaxLineBytes, ' ') + "\r\n",
       Error::BadChunkSize,
       "",
       {}},
      {"negative length", std::string(kOk) + "Content-Length: -5\r\n\r\nhello", Error::BadContentLength, "", {}},
      {"length over 2^31 - 1",
       std::string(kOk) + "Content-Length: 2147483648\r\n\r\nhello",
       Error::BadContentLength,
       "",
       {}},
      {"status not a number", "HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\nok", Error::BadStatusLine, "", {}},
      // Heads that readers could take in different ways fail before the body.
      {"NUL in the status line", "HTTP/1.1 200 OK\0\r\nContent-Length: 2\r\n\r\nok"s, Error::BadStatusLine, "", {}},
      {"NUL in a header", std::string(kOk) + "X: a\0b\r\nContent-Length: 2\r\n\r\nok"s, Error::BadHeaderLine, "", {}},
      {"header line without a colon",
       std::string(kOk) + "Content-Length: 2\r\nno colon\r\n\r\nok",
       Error::BadHeaderLine,
       "",
       {}},
      {"continuation before any header",
       std::string(kOk) + " Content-Length: 2\r\n\r\nok",
       Error::BadHeaderLine,
       "",
       {}},
      {"lengths that disagree",
       std::string(kOk) + "Content-Length: 2\r\nContent-Length: 5\r\n\r\nhello",
       Error::BadContentLength,
       "",
       {}},
      {"a list of equal lengths is one",
       std::string(kOk) + "Content-Length: 5, 5\r\n\r\nhello!",
       std::nullopt,
       "hello",
       {5}},
      {"nothing at all", "", Error::ClosedEarly, "", {}},
  };
  return table;
}

// Runs one row and compares the error, the sink and the progress events. What a row expects does
// not depend on bytes_per_read; only the number of progress events does.
void CheckExchange(const Exchange& c, std::size_t bytes_per_read) {
  MemoryClient memory(c.answer, bytes_per_read);
  std::optional<Error> error;
  try {
    memory.client.Get("http://server.example/file", memory.sink);
  } catch (const http::HttpError& e) {
    // Exceptions of other types are not caught here and fail the test.
    error = e.kind();
  }
  EXPECT_EQ(error, c.error);
  // Compared after failures too, since a failed exchange keeps what it had already written.
  EXPECT_EQ(memory.sink.data, c.file);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(memory.log.misordered.empty()) << memory.log.misordered.front();
  std::vector<std::int32_t> totals;
  std::size_t progress_events = 0;
  for (const httptest::WorkGroup& group : memory.log.groups) {
    totals.push_back(group.total);
    // Each begin needs its end, also when the exchange failed in the middle of a body.
    EXPECT_TRUE(group.ended);
    for (std::size_t i = 0; i < group.counts.size(); ++i) {
      // One byte per read: every receive brings exactly one more byte.
      if (bytes_per_read == 1) {
        // Counts run from the start of their own group, so a second chunk begins again at 1.
        EXPECT_EQ(group.counts[i], static_cast<std::int32_t>(i + 1));
      }
      // A total of 0 is an unknown length and sets no upper limit.
      if (group.total > 0) {
        EXPECT_LE(group.counts[i], group.total);
      }
    }
    progress_events += group.counts.size();
  }
  EXPECT_EQ(totals, c.totals);
  if (bytes_per_read == 1) {
    // Compared with the write position, not the size of the data, which includes reserved zeros.
    // For "cut short" that is 5 events against 10 bytes of data. The bytes of chunk size lines are
    // not part of the body and must bring no event.
    EXPECT_EQ(progress_events, memory.sink.position) << "every body byte came in its own receive";
  } else {
    // The body was already in the buffer when the head had been parsed, so no further receive took
    // place during the transfer.
    EXPECT_EQ(progress_events, 0u) << "the whole answer came with the head";
  }
}

TEST(ClientFromMemory, EveryExchangeInOneRead) {
  for (const Exchange& c : Exchanges()) {
    SCOPED_TRACE(c.name);
    CheckExchange(c, http::kMaxReceiveBytes);
  }
}

TEST(ClientFromMemory, EveryExchangeOneBytePerRead) {
  for (const Exchange& c : Exchanges()) {
    SCOPED_TRACE(c.name);
    // Splits the answer between every two bytes: inside a CRLF, a folded header and a chunk size.
    CheckExchange(c, 1);
  }
}

// Two chunks reserve 3 and then 2 bytes, each by its own length rather than a running sum. The
// closing chunk of size 0 reserves nothing.
TEST(ClientFromMemory, ReservesEachAnnouncedLengthBeforeWriting) {
  MemoryClient memory(std::string(kOk) + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  memory.client.Get("http://server.example/", memory.sink);
  EXPECT_EQ(memory.sink.reserves, (std::vector<std::uint32_t>{3, 2}));
}

// Covers how the address becomes a request line and a connection, and where the port comes from
// when the address has none.
TEST(ClientFromMemory, RequestLinesAndProtocolVersion) {
  MemoryClient memory(std::string(kOk) + "Content-Length: 1\r\n\r\nx");
  // The braces fill the Accept, User-Agent and Content-Type values in that order, as the expected
  // request shows.
  memory.client.Request = {"text/html, */*", "Mozilla/3.0 (compatible; Indy Library)", "text/html"};
  memory.client.ProtocolVersion = http::TIdHTTPProtocolVersion::pv1_1;
  // Backslashes become slashes and the fragment "#top" is dropped, while "%41" is sent as written
  // rather than decoded. The host keeps its capitals, and port 8080 goes to the connection but not
  // into the Host line.
  memory.client.Get("http://Server.Example:8080\\dir\\index.php?a=1&b=%41#top", memory.sink);
  EXPECT_EQ(memory.request,
            "GET /dir/index.php?a=1&b=%41 HTTP/1.1\r\n"
            "Host: Server.Example\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Content-Type: text/html\r\n"
            "\r\n");
  EXPECT_EQ(memory.connected_host, "Server.Example");
  EXPECT_EQ(memory.connected_port, 8080);

  // Emptied so that the next comparison looks at the second request alone.
  memory.request.clear();
  memory.client.ProtocolVersion = http::TIdHTTPProtocolVersion::pv1_0;
  // Used here because the next address names no port.
  memory.client.Port = 8181;
  memory.client.Get("http://h/", memory.sink);
  // Cuts the request at its first CRLF, as only the version in the request line matters here.
  EXPECT_EQ(memory.request.substr(0, memory.request.find("\r\n")), "GET / HTTP/1.0");
  EXPECT_EQ(memory.connected_port, 8181);
}

// With just the user agent set, the Accept and Content-Type lines are left out instead of being
// sent empty. Host is still sent.
TEST(ClientFromMemory, AValueNotGivenSendsNoHeader) {
  MemoryClient memory(std::string(kOk) + "Content-Length: 1\r\n\r\nx");
  memory.client.Request.UserAgent = "agent";
  memory.client.ProtocolVersion = http::TIdHTTPProtocolVersion::pv1_1;
  memory.client.Get("http://h:1/", memory.sink);
  EXPECT_EQ(memory.request, "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: agent\r\n\r\n");
}

// An HTTP/1.0 answer closes without a Connection header. In 1.1 the header's whole value must be
// "close", whatever its case and the blanks around it, so "close, upgrade" leaves the connection
// open.
TEST(ClientFromMemory, ConnectionClosedAfterSuccessOnlyWhenTheServerSaysSo) {
  struct Case {
    const char* answer;
    bool closed;
    // Defaults to no error, so the rows that succeed can leave it out.
    std::optional<Error> error = std::nullopt;
  } const cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", true},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", true},
      {"HTTP/1.1 200 OK\r\nConnection:  CLOSE \t\r\nContent-Length: 1\r\n\r\nx", true},
      {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nx", false},
      {"HTTP/1.1 200 OK\r\nConnection: close, upgrade\r\nContent-Length: 1\r\n\r\nx", false},
      // A failure leaves the connection as it was; the next Get closes it.
      {"HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", false, Error::HttpStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    MemoryClient memory(c.answer);
    std::optional<Error> error;
    try {
      memory.client.Get("http://h/", memory.sink);
    } catch (const http::HttpError& e) {
      error = e.kind();
    }
    EXPECT_EQ(error, c.error);
    // Checked before Disconnect, which would hide the difference by closing the connection in each
    // case.
    EXPECT_EQ(memory.closed, c.closed);
    // Must leave the connection closed whether or not Get had already closed it.
    memory.client.Disconnect();
    EXPECT_TRUE(memory.closed);
  }
}

// The 1.1 answer leaves the first connection open, so the second Get has to close it before
// connecting. The second false in still_open_at_connect shows that order; a count of connections
// alone would not.
TEST(ClientFromMemory, EachGetOpensANewConnection) {
  MemoryClient memory(std::string(kOk) + "Content-Length: 1\r\n\r\nx");
  memory.client.Get("http://h/", memory.sink);
  memory.client.Get("http://h/", memory.sink);
  EXPECT_EQ(memory.connections, 2);
  EXPECT_EQ(memory.still_open_at_connect, (std::vector<bool>{false, false}));
  EXPECT_EQ(memory.client.ResponseCode(), 200);
}

// The settings for what the client never does are read: any value but the one behaviour it has
// fails before a connection is made, so a request that would ignore it is never sent.
TEST(ClientFromMemory, SettingsForWhatItNeverDoesAreRefusedBeforeConnecting) {
  // Each row changes a single setting on an otherwise untouched client. A body length of 0 is
  // refused as well, so it counts as a given length and not as "none".
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*set)(http::TIdHTTP&);
  } const cases[] = {
      {"body length", [](http::TIdHTTP& c) { c.Request.ContentLength = 0; }},
      {"range start", [](http::TIdHTTP& c) { c.Request.ContentRangeStart = 1; }},
      {"range end", [](http::TIdHTTP& c) { c.Request.ContentRangeEnd = 100; }},
      {"proxy port", [](http::TIdHTTP& c) { c.Request.ProxyPort = 8080; }},
      {"following redirects", [](http::TIdHTTP& c) { c.HandleRedirects = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryClient memory(std::string(kOk) + "Content-Length: 1\r\n\r\nx");
    // Set before Get, which is where the refusal is thrown.
    c.set(memory.client);
    std::optional<Error> error;
    try {
      memory.client.Get("http://h/", memory.sink);
    } catch (const http::HttpError& e) {
      error = e.kind();
    }
    EXPECT_EQ(error, Error::Unsupported);
    EXPECT_EQ(memory.connections, 0);
  }
  // The counterpart: a client with its settings untouched gets through, so the refusals above come
  // from the changed setting.
  MemoryClient as_made(std::string(kOk) + "Content-Length: 1\r\n\r\nx");
  EXPECT_NO_THROW(as_made.client.Get("http://h/", as_made.sink));
}

// An https address is refused before connecting, so there is neither a connection nor a begin
// without an end.
TEST(ClientFromMemory, BadAddressSendsNothing) {
  MemoryClient memory(std::string(kOk) + "\r\n");
  EXPECT_THROW(memory.client.Get("https://h/", memory.sink), http::HttpError);
  EXPECT_EQ(memory.connections, 0);
  EXPECT_TRUE(memory.log.groups.empty());
}

// Accepts the reservation and fails at the write, so the error strikes when the transfer has
// already begun.
class FailingSink final : public http::BodySink {
 public:
  void Reserve(std::uint32_t) override {}
  void Write(const char*, std::size_t) override { throw std::runtime_error("disk full"); }
};

// The sink's runtime_error must reach the caller as an HttpError of kind Sink. The transfer's end
// is still reported on the way out, so that a listener is not left waiting for it.
TEST(ClientFromMemory, SinkFailureEndsTheTransferWithItsEnd) {
  MemoryClient memory(std::string(kOk) + "Content-Length: 5\r\n\r\nhello");
  FailingSink sink;
  try {
    memory.client.Get("http://h/", sink);
    // Reached only if Get returns, which would mean the sink's failure was swallowed.
    ADD_FAILURE() << "succeeded";
  } catch (const http::HttpError& e) {
    EXPECT_EQ(e.kind(), Error::Sink);
  }
  // An ASSERT, because the next line reads the first group and must not run on an empty list.
  ASSERT_EQ(memory.log.groups.size(), 1u);
  EXPECT_TRUE(memory.log.groups[0].ended);
}

}  // namespace
