// The head parser and the framing rules, fed from memory whole and one byte per read.
#include <gtest/gtest.h>

#include <optional>

#include "http/error.h"
#include "http/input_buffer.h"
#include "http/response.h"
#include "memory_io.h"

namespace {

using http::Error;
using http::HttpError;
using httptest::MemoryStream;

// Reads of one byte put a break at every possible place, reads of 7 put it at shifting places, and
// the largest size takes in as much as one receive can.
constexpr std::size_t kReadSizes[] = {1, 7, http::kMaxReceiveBytes};

// Turns a thrown HttpError into its kind, and a normal return into nullopt. Other exceptions pass
// through to the test.
std::optional<Error> ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const HttpError& e) {
    return e.kind();
  }
  return std::nullopt;
}

TEST(StatusLine, CodeIsBetweenFirstAndSecondBlank) {
  // The code ends at the second blank or at the end of the line, so "HTTP/1.1 204" is complete.
  // The protocol name may be in lower case, and a line without a version, such as "ICY 200 OK",
  // leaves the version empty.
  struct Case {
    const char* line;
    int status;
    const char* version;
  } const cases[] = {
      {"HTTP/1.1 200 OK", 200, "1.1"}, {"HTTP/1.0 404 Not Found", 404, "1.0"},
      {"HTTP/1.1 204", 204, "1.1"},    {"http/1.1 302 Found", 302, "1.1"},
      {"ICY 200 OK", 200, ""},         {"HTTP/1.1 200  two blanks", 200, "1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    http::ResponseHead head;
    http::ParseStatusLine(c.line, head);
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.version, c.version);
  }
}

TEST(StatusLine, CodeThatIsNotANumberFails) {
  // With two blanks after the version, the text between the first and the second blank is empty,
  // so that line fails although a 200 follows. A sign is refused, and so is a number too large for
  // an int.
  const char* const cases[] = {"",
                               "HTTP/1.1",
                               "HTTP/1.1 ",
                               "HTTP/1.1  200 OK",
                               "HTTP/1.1 abc OK",
                               "HTTP/1.1 20x OK",
                               "HTTP/1.1 -200 OK",
                               "HTTP/1.1 2000000000000 OK",
                               "garbage"};
  for (const char* line : cases) {
    SCOPED_TRACE(line);
    http::ResponseHead head;
    EXPECT_EQ(ErrorOf([&] { http::ParseStatusLine(line, head); }), Error::BadStatusLine);
  }
}

TEST(ResponseHead, HeadersWholeAndByteByByte) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\n"
      "content-TYPE:\t  text/plain\r\n"
      "X-Folded: first\r\n"
      " \t second\r\n"
      "\tthird\n"
      "X-Empty:\r\n"
      "X-Colons: a:b: c \r\n"
      "\r\n"
      "body bytes";
  for (std::size_t read_size : kReadSizes) {
    SCOPED_TRACE(read_size);
    MemoryStream stream(answer, read_size, nullptr, nullptr);
    http::InputBuffer in(stream);
    const http::ResponseHead head = http::ReadResponseHead(in);
    EXPECT_EQ(head.status, 200);
    ASSERT_NE(head.Find("Content-Type"), nullptr);
    EXPECT_EQ(*head.Find("Content-Type"), "text/plain");
    EXPECT_EQ(*head.Find("x-folded"), "first second third");
    EXPECT_EQ(*head.Find("X-Empty"), "");
    EXPECT_EQ(*head.Find("X-Colons"), "a:b: c ");
    EXPECT_EQ(head.headers.size(), 4u);
    // What came after the empty line is left for the body.
    std::string rest(in.TakeBuffered(100));
    for (std::string_view got; !(got = in.Receive(100)).empty();) rest += got;
    EXPECT_EQ(rest, "body bytes");
  }
}

std::string HeadWithLineOf(std::size_t length) {
  // "X-Long: " takes 8 characters, so the header line is exactly length long without its line end.
  // The length must be at least 8, or the unsigned subtraction wraps around.
  return "HTTP/1.1 200 OK\r\nX-Long: " + std::string(length - 8, 'a') + "\r\n\r\n";
}

struct HeadCase {
  const char* name;
  std::string answer;
  std::optional<Error> error;
};

void ExpectHeadOutcome(const HeadCase& c) {
  for (std::size_t read_size : kReadSizes) {
    SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read_size));
    MemoryStream stream(c.answer, read_size, nullptr, nullptr);
    http::InputBuffer in(stream);
    EXPECT_EQ(ErrorOf([&] { http::ReadResponseHead(in); }), c.error);
  }
}

TEST(ResponseHead, Limits) {
  const HeadCase cases[] = {
      {"header line of exactly the limit", HeadWithLineOf(http::kMaxLineBytes), std::nullopt},
      {"header line one over the limit", HeadWithLineOf(http::kMaxLineBytes + 1), Error::HeadTooLarge},
      {"status line over the limit", "HTTP/1.1 200 " + std::string(http::kMaxLineBytes, 'O') + "\r\n\r\n",
       Error::HeadTooLarge},
      {"endless line", "HTTP/1.1 200 OK\r\nX: " + std::string(1 << 20, 'x'), Error::HeadTooLarge},
      {"LF-only line of exactly the limit",
       "HTTP/1.1 200 OK\nX-Long: " + std::string(http::kMaxLineBytes - 8, 'a') + "\n\n", std::nullopt},
      {"too many headers",
       "HTTP/1.1 200 OK\r\n" +
           [] {
             std::string many;
             for (int i = 0; many.size() <= http::kMaxHeadBytes; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
             return many;
           }() +
           "\r\n",
       Error::HeadTooLarge},
      {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Le", Error::ClosedEarly},
      {"closed before the empty line", "HTTP/1.1 200 OK\r\n", Error::ClosedEarly},
      {"nothing at all", "", Error::ClosedEarly},
      {"garbage before the status line", "xyz\r\nHTTP/1.1 200 OK\r\n\r\n", Error::BadStatusLine},
      {"empty first line", "\r\nHTTP/1.1 200 OK\r\n\r\n", Error::BadStatusLine},
  };
  for (const HeadCase& c : cases) ExpectHeadOutcome(c);
}

// Lines that readers could take in different ways fail the head, whole and in every split.
TEST(ResponseHead, LinesReadersCouldDisagreeOnFail) {
  using namespace std::string_literals;
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const HeadCase cases[] = {
      {"NUL in the reason", "HTTP/1.1 200 O\0K\r\n\r\n"s, Error::BadStatusLine},
      {"NUL before the first blank", "HTTP/1.1\0 200 OK\r\n\r\n"s, Error::BadStatusLine},
      {"NUL in a header name", ok + "X-A\0B: v\r\n\r\n"s, Error::BadHeaderLine},
      {"NUL in a header value", ok + "Content-Type: text\0/plain\r\n\r\n"s, Error::BadHeaderLine},
      {"NUL in a continuation line", ok + "X-Folded: a\r\n \0b\r\n\r\n"s, Error::BadHeaderLine},
      {"a line of one NUL", ok + "\0\r\n\r\n"s, Error::BadHeaderLine},
      {"no colon", ok + "No colon here\r\n\r\n", Error::BadHeaderLine},
      {"no colon after a good header, LF only", "HTTP/1.1 200 OK\nContent-Length: 2\nJunk\n\nok", Error::BadHeaderLine},
      {"continuation before any header", ok + " folded\r\nX: y\r\n\r\n", Error::BadHeaderLine},
      {"tab continuation before any header", ok + "\tContent-Length: 2\r\n\r\nok", Error::BadHeaderLine},
      {"blanks alone before any header", ok + "   \r\n\r\n", Error::BadHeaderLine},
  };
  for (const HeadCase& c : cases) ExpectHeadOutcome(c);
}

// Builds the head without the parser, so header values reach ChooseFraming just as written,
// including the blanks around " 42 ".
http::ResponseHead HeadWith(int status, std::vector<http::Header> headers) {
  http::ResponseHead head;
  head.version = "1.1";
  head.status = status;
  head.headers = std::move(headers);
  return head;
}

TEST(Framing, ChosenInOrderLengthChunkedNoBodyClose) {
  using http::Framing;
  struct Case {
    const char* name;
    int status;
    std::vector<http::Header> headers;
    Framing framing;
    std::int32_t length;
  } const cases[] = {
      {"length", 200, {{"Content-Length", "10"}}, Framing::Length, 10},
      {"length with blanks", 200, {{"content-length", " 42 "}}, Framing::Length, 42},
      {"largest length", 200, {{"Content-Length", "2147483647"}}, Framing::Length, 2147483647},
      {"length wins over chunked",
       200,
       {{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}},
       Framing::Length,
       3},
      {"length zero counts as none", 200, {{"Content-Length", "0"}}, Framing::UntilClose, 0},
      {"unparsable length counts as none", 200, {{"Content-Length", "12abc"}}, Framing::UntilClose, 0},
      {"empty length counts as none", 200, {{"Content-Length", ""}}, Framing::UntilClose, 0},
      {"chunked", 200, {{"Transfer-Encoding", "chunked"}}, Framing::Chunked, 0},
      {"chunked among codings", 200, {{"Transfer-Encoding", "gzip, chunked"}}, Framing::Chunked, 0},
      {"Chunked in capitals is not chunked", 200, {{"Transfer-Encoding", "Chunked"}}, Framing::UntilClose, 0},
      {"zero length on 204", 204, {{"Content-Length", "0"}}, Framing::Empty, 0},
      {"204", 204, {}, Framing::Empty, 0},
      {"304", 304, {}, Framing::Empty, 0},
      {"100", 100, {}, Framing::Empty, 0},
      {"199", 199, {}, Framing::Empty, 0},
      {"404 until close", 404, {}, Framing::UntilClose, 0},
      {"200 until close", 200, {}, Framing::UntilClose, 0},
      {"a list of equal lengths is one", 200, {{"Content-Length", "5, 5"}}, Framing::Length, 5},
      {"equal lengths written differently",
       200,
       {{"Content-Length", "+05, 5"}, {"content-length", "5"}},
       Framing::Length,
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const http::BodyFraming framing = http::ChooseFraming(HeadWith(c.status, c.headers));
    EXPECT_EQ(framing.framing, c.framing);
    if (c.framing == Framing::Length) {
      EXPECT_EQ(framing.length, c.length);
    }
  }
}

TEST(Framing, NegativeOrOversizedLengthFails) {
  // These are whole numbers outside the range, and they fail, while text such as "12abc" is merely
  // ignored. The value 2147483648 is one more than the largest length accepted.
  const char* const lengths[] = {"-1", "-2147483648", "2147483648", "4294967296", "99999999999999999999999"};
  for (const char* length : lengths) {
    SCOPED_TRACE(length);
    EXPECT_EQ(ErrorOf([&] {
                http::ChooseFraming(HeadWith(200, {{"Content-Length", length}}));
              }),
              Error::BadContentLength);
  }
}

// Lengths that would frame the body differently: one reader's body end is another's next answer.
// A value that counts as none (0, unparsable) differs from a length, since it reads to the close.
TEST(Framing, LengthsThatDisagreeFail) {
  const std::vector<std::vector<http::Header>> cases = {
      {{"Content-Length", "5"}, {"Content-Length", "6"}},
      {{"Content-Length", "5, 6"}},
      {{"Content-Length", "5,5,6"}},
      {{"Content-Length", "5"}, {"Content-Length", "ten"}},
      {{"Content-Length", "ten"}, {"Content-Length", "5"}},
      {{"Content-Length", "5"}, {"Content-Length", "0"}},
      {{"Content-Length", "5,"}},
      {{"Content-Length", "1,000"}},
      {{"Content-Length", "5"}, {"Content-Length", "-1"}},
      {{"Content-Length", "ten"}, {"Content-Length", "2147483648"}},
      {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}, {"Content-Length", "6"}},
  };
  for (const std::vector<http::Header>& headers : cases) {
    std::string trace;
    for (const http::Header& header : headers) trace += header.name + ": " + header.value + " | ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(ErrorOf([&] { http::ChooseFraming(HeadWith(200, headers)); }), Error::BadContentLength);
  }
}

TEST(ChunkSize, HexUpToTheFirstBlank) {
  using R = http::ChunkSizeResult;
  // The size runs to the first blank, so "10 ; name=value" gives 16 but "10;ext" is not hex.
  // Leading zeros do not count towards an overflow. A bad digit outweighs an overflow before it,
  // so the whole text has to be looked at before TooLarge is returned.
  struct Case {
    const char* line;
    R result;
    std::int32_t size;
  } const cases[] = {
      {"0", R::Size, 0},
      {"1000", R::Size, 4096},
      {"64", R::Size, 100},
      {"aBcD", R::Size, 0xabcd},
      {"10 ; name=value", R::Size, 16},
      {"0000000000000010", R::Size, 16},
      {"7fffffff", R::Size, 0x7fffffff},
      {"80000000", R::TooLarge, 0},
      {"ffffffffffffffffffff", R::TooLarge, 0},
      {"", R::NotHex, 0},
      {" 10", R::NotHex, 0},
      {"10;ext", R::NotHex, 0},
      {"zz", R::NotHex, 0},
      {"-1", R::NotHex, 0},
      {"0x10", R::NotHex, 0},
      {"ffffffffffffffffffffz", R::NotHex, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts at a value that no case expects, so a Size result that left it unset would be noticed
    // even for "0".
    std::int32_t size = -1;
    EXPECT_EQ(http::ParseChunkSize(c.line, size), c.result);
    if (c.result == R::Size) {
      EXPECT_EQ(size, c.size);
    }
  }
}

}  // namespace
