#include "http/response.h"

#include <algorithm>
#include <optional>

#include "http/ascii.h"
#include "http/error.h"
#include "http/limits.h"

namespace http {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  const char lower = AsciiLower(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

[[noreturn]] void Fail(Error kind, const std::string& why) { throw HttpError(kind, why); }

// No status or header line holds a NUL (RFC 9112): a reader that stops at one, as C strings do,
// would see another head than this one.
bool HasNul(std::string_view line) { return line.find('\0') != std::string_view::npos; }

// Lines that no reader could agree on fail the head rather than being skipped (RFC 9112):
// a line without a colon names nothing, and a continuation with no header before it would
// continue the status line for one reader and be a header of its own for another.
void AddHeaderLine(std::string_view line, ResponseHead& head) {
  if (HasNul(line)) Fail(Error::BadHeaderLine, "NUL in a header line");
  if (IsBlank(line.front())) {
    if (head.headers.empty()) Fail(Error::BadHeaderLine, "continuation line before any header");
    head.headers.back().value.append(" ").append(TrimLeadingBlanks(line));
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) Fail(Error::BadHeaderLine, "header line without a colon");
  head.headers.push_back({std::string(line.substr(0, colon)), std::string(TrimLeadingBlanks(line.substr(colon + 1)))});
}

enum class LengthResult { None, Length, Invalid };
struct LengthReading {
  LengthResult result = LengthResult::None;
  std::int32_t length = 0;  // for LengthResult::Length
  bool operator==(const LengthReading&) const = default;
};

// One Content-Length value: a positive count is a length; 0, nothing or any other text counts
// as none; a negative count or one over kMaxBodyBytes is invalid.
LengthReading ReadContentLength(std::string_view text) {
  text = TrimBlanks(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return {};
  std::int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    if (value > kMaxBodyBytes) return {LengthResult::Invalid};
  }
  if (value == 0) return {};
  if (negative) return {LengthResult::Invalid};
  return {LengthResult::Length, static_cast<std::int32_t>(value)};
}

// Every Content-Length line, and every comma-separated element of one, is read as one value
// alone would be, and all must read the same: equal counts are one length (RFC 9112 6.3), any
// two that differ fail. A length beside a value that counts as none differs too, since one
// reader would count the body's bytes where another reads to the close; values that all count
// as none are none. An invalid value fails wherever it stands.
LengthReading ReadContentLengths(const ResponseHead& head) {
  std::optional<LengthReading> agreed;
  for (const Header& header : head.headers) {
    if (!EqualsNoCase(header.name, "Content-Length")) continue;
    std::string_view rest = header.value;
    for (bool more = true; more;) {
      const std::size_t comma = rest.find(',');
      const std::string_view element = rest.substr(0, comma);
      more = comma != std::string_view::npos;
      if (more) rest.remove_prefix(comma + 1);
      const LengthReading reading = ReadContentLength(element);
      if (reading.result == LengthResult::Invalid)
        Fail(Error::BadContentLength, "bad Content-Length: " + std::string(element.substr(0, 40)));
      if (agreed && *agreed != reading) Fail(Error::BadContentLength, "Content-Length values disagree");
      agreed = reading;
    }
  }
  return agreed.value_or(LengthReading{});
}

// Status codes whose responses carry no body by HTTP/1.1.
bool HasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

}  // namespace

// The pointer refers into headers, so it is good only while that vector stays unchanged.
const std::string* ResponseHead::Find(std::string_view name) const {
  for (const Header& header : headers)
    if (EqualsNoCase(header.name, name)) return &header.value;
  return nullptr;
}

void ParseStatusLine(std::string_view line, ResponseHead& head) {
  if (HasNul(line)) Fail(Error::BadStatusLine, "NUL in the status line");
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) Fail(Error::BadStatusLine, "no status code");
  const std::size_t second = line.find(' ', first + 1);
  const std::string_view code =
      line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  if (code.empty() || code.size() > kMaxStatusDigits) Fail(Error::BadStatusLine, "status code not a number");
  int status = 0;
  for (char c : code) {
    if (!IsDigit(c)) Fail(Error::BadStatusLine, "status code not a number");
    status = status * 10 + (c - '0');
  }
  head.status = status;
  const std::string_view protocol = line.substr(0, first);
  head.version = StartsWithNoCase(protocol, "HTTP/") ? std::string(protocol.substr(5)) : std::string();
  head.reason = second == std::string_view::npos ? std::string() : std::string(line.substr(second + 1));
}

ResponseHead ReadResponseHead(InputBuffer& in) {
  ResponseHead head;
  std::size_t total = 0;
  for (bool first = true;; first = false) {
    const InputBuffer::Line line = in.ReadLine(kMaxLineBytes);
    if (line.status == InputBuffer::LineStatus::TooLong) Fail(Error::HeadTooLarge, "header line too long");
    if (line.status == InputBuffer::LineStatus::Closed) Fail(Error::ClosedEarly, "connection closed in the head");
    // raw_size includes the line end, and lines that AddHeaderLine drops count as well, so no kind
    // of line escapes the limit on the head.
    total += line.raw_size;
    if (total > kMaxHeadBytes) Fail(Error::HeadTooLarge, "head too large");
    if (first) {
      ParseStatusLine(line.text, head);
    } else if (line.text.empty()) {
      return head;
    } else {
      AddHeaderLine(line.text, head);
    }
  }
}

BodyFraming ChooseFraming(const ResponseHead& head) {
  const LengthReading length = ReadContentLengths(head);
  if (length.result == LengthResult::Length) return {Framing::Length, length.length};
  const std::string* coding = head.Find("Transfer-Encoding");
  if (coding && coding->find("chunked") != std::string::npos) return {Framing::Chunked, 0};
  if (HasNoBody(head.status)) return {Framing::Empty, 0};
  return {Framing::UntilClose, 0};
}

ChunkSizeResult ParseChunkSize(std::string_view line, std::int32_t& size) {
  const std::string_view digits = line.substr(0, line.find(' '));
  // The empty check is needed because all_of is true for an empty range, which would otherwise
  // pass as size 0.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return HexValue(c) >= 0; }))
    return ChunkSizeResult::NotHex;
  std::int64_t value = 0;
  for (char c : digits) {
    // "1A3" goes 1, then 1 * 16 + 10 = 26, then 26 * 16 + 3 = 419. "80000000" is 2147483648, one
    // over the limit, hence TooLarge; size is then left untouched.
    value = value * 16 + HexValue(c);
    if (value > kMaxBodyBytes) return ChunkSizeResult::TooLarge;
  }
  size = static_cast<std::int32_t>(value);
  return ChunkSizeResult::Size;
}

bool WantsClose(const ResponseHead& head) {
  const std::string* connection = head.Find("Connection");
  // The value is trimmed here because AddHeaderLine removes only leading blanks, so "close " would
  // not match otherwise.
  return head.version == "1.0" || (connection && EqualsNoCase(TrimBlanks(*connection), "close"));
}

}  // namespace http
