/*
 * Works out, from an answer held whole in memory, what a GET must report: head, body bytes,
 * announced totals, reserves and error. ModelGet reads the head, chooses the framing from it, then
 * runs the body through a sink that applies the disk-full controls. A failure travels as a thrown
 * Stop, which ModelReadHead and ModelBody catch and store as an error, so what was gathered before
 * it stays in the result. The parsers share a position that moves only past bytes they have
 * consumed.
 */
#include "model.h"

#include <limits>

namespace fuzzhttp {
namespace {

// Thrown inside the model where the client must fail.
struct Stop {
  http::Error kind;
};

bool Digit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
bool Blank(char c) { return c == ' ' || c == '\t'; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// -1 marks a character that is no hex digit; Chunks tests the sign before it uses the value.
int Hex(char c) {
  if (Digit(c)) return c - '0';
  const char l = Lower(c);
  return l >= 'a' && l <= 'f' ? 10 + (l - 'a') : -1;
}

enum class LineKind { Ok, TooLong, End };
struct Line {
  LineKind kind;
  std::string_view text;
  std::size_t raw = 0;
};

// The next line of what is left: the client keeps reading until it has a line end, more than
// max + 1 bytes without one (the +1 for a CR), or the end of the stream.
Line TakeLine(std::string_view data, std::size_t& at, std::size_t max) {
  const std::string_view rest = data.substr(at);
  const std::size_t lf = rest.find('\n');
  // With max 10, 11 bytes without a line feed may still be ten and a CR, so they count as End; 12
  // are TooLong.
  if (lf == std::string_view::npos) return {rest.size() > max + 1 ? LineKind::TooLong : LineKind::End, {}, 0};
  std::string_view text = rest.substr(0, lf);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // The limit is on the text without its line end. On this and the return above, at stays where it
  // was.
  if (text.size() > max) return {LineKind::TooLong, {}, 0};
  at += lf + 1;
  return {LineKind::Ok, text, lf + 1};
}

// A reset or timeout outranks the caller's reason, which applies only to an orderly close.
http::Error AtEnd(EndKind end, http::Error when_closed) { return end == EndKind::Close ? when_closed : EndError(end); }

bool HoldsNul(std::string_view line) {
  for (char c : line)
    if (c == '\0') return true;
  return false;
}

void StatusLine(std::string_view line, ModelHead& head) {
  if (HoldsNul(line)) throw Stop{http::Error::BadStatusLine};
  const std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) throw Stop{http::Error::BadStatusLine};
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  const std::size_t code_end = sp2 == std::string_view::npos ? line.size() : sp2;
  const std::string_view code = line.substr(sp1 + 1, code_end - sp1 - 1);
  // Two spaces after the protocol give an empty code and fail here; a line that ends right after
  // the code is accepted, with an empty reason.
  if (code.empty() || code.size() > http::kMaxStatusDigits) throw Stop{http::Error::BadStatusLine};
  long long status = 0;
  for (char c : code) {
    if (!Digit(c)) throw Stop{http::Error::BadStatusLine};
    status = status * 10 + (c - '0');
  }
  head.status = static_cast<int>(status);
  const std::string_view protocol = line.substr(0, sp1);
  // Another protocol name is no error: the version stays empty, which ModelWantsClose does not
  // take for 1.0.
  if (protocol.size() >= 5 && SameNoCase(protocol.substr(0, 5), "http/")) head.version = protocol.substr(5);
  if (sp2 != std::string_view::npos) head.reason = line.substr(sp2 + 1);
}

std::string_view SkipBlanks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && Blank(s[i])) ++i;
  return s.substr(i);
}

// A NUL, a line without a colon and a continuation with nothing to continue fail the head.
void HeaderLine(std::string_view line, ModelHead& head) {
  if (HoldsNul(line)) throw Stop{http::Error::BadHeaderLine};
  // Reading line[0] needs a non-empty line; ModelReadHead ends the head at an empty one before
  // calling this.
  if (Blank(line[0])) {
    if (head.headers.empty()) throw Stop{http::Error::BadHeaderLine};
    // The blanks that open a continuation shrink to one space: "X: a" followed by a tab and "b"
    // gives "a b".
    head.headers.back().second += " " + std::string(SkipBlanks(line));
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) throw Stop{http::Error::BadHeaderLine};
  // The name is kept as sent, so a blank before the colon stops it from matching in ModelFind.
  // Repeated names stay separate, in order.
  head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(SkipBlanks(line.substr(colon + 1))));
}

class ModelSink {
 public:
  ModelSink(const Controls& controls, Outcome& out) : controls_(controls), out_(out) {}
  void Reserve(std::int32_t n) {
    // Recorded before the throw, as CheckingSink does. sink_failed stays false here, so the fuzz
    // target demands exactly the Sink error.
    out_.reserves.push_back(static_cast<std::uint32_t>(n));
    if (controls_.reserve_fails) throw Stop{http::Error::Sink};
  }
  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    // Reaching the limit exactly is fine: with a limit of 16, the 16th byte fits and the 17th
    // fails.
    const bool fails = out_.body.size() + bytes.size() > controls_.write_limit;
    // Appended even when the write fails, because the client may split its writes differently; the
    // target then checks only that the sink holds a prefix of this.
    out_.body.append(bytes);
    if (fails) {
      out_.sink_failed = true;
      throw Stop{http::Error::Sink};
    }
  }

 private:
  const Controls& controls_;
  Outcome& out_;
};

void Counted(std::string_view rest, std::size_t& at, std::int32_t length, const Controls& controls, ModelSink& sink,
             Outcome& out) {
  // The total goes in first: the begin has already happened when Reserve or Write fails.
  out.totals.push_back(length);
  sink.Reserve(length);
  const std::size_t n = std::min(rest.size() - at, static_cast<std::size_t>(length));
  sink.Write(rest.substr(at, n));
  at += n;
  // Comes after the write, so a full disk outranks a short stream. With length 10 and 4 bytes
  // left, the 4 are written and then this throws.
  if (n < static_cast<std::size_t>(length)) throw Stop{AtEnd(controls.end, http::Error::ClosedEarly)};
}

Line ChunkLine(std::string_view rest, std::size_t& at, EndKind end, bool closing_allowed) {
  const Line line = TakeLine(rest, at, http::kMaxLineBytes);
  if (line.kind == LineKind::TooLong) throw Stop{http::Error::BadChunkSize};
  // Only the line after the last chunk may be missing, and only on an orderly close; the caller
  // then gets an empty End line.
  if (line.kind == LineKind::End && (end != EndKind::Close || !closing_allowed))
    throw Stop{AtEnd(end, http::Error::ClosedEarly)};
  return line;
}

void Chunks(std::string_view rest, const Controls& controls, ModelSink& sink, Outcome& out) {
  std::size_t at = 0;
  for (;;) {
    const Line line = ChunkLine(rest, at, controls.end, false);
    // Only a space ends the digits; without one, the whole line is taken. Text that is not
    // entirely hex leaves size at 0 and ends the body as a "0" line does.
    const std::string_view digits = line.text.substr(0, line.text.find(' '));
    std::int64_t size = 0;
    bool hex = !digits.empty();
    for (char c : digits) hex = hex && Hex(c) >= 0;
    if (hex) {
      for (char c : digits) {
        size = size * 16 + Hex(c);
        // Checked after each digit, so the 64-bit size cannot overflow: "7fffffff" passes,
        // "80000000" fails.
        if (size > std::numeric_limits<std::int32_t>::max()) throw Stop{http::Error::BadChunkSize};
      }
    }
    if (size == 0) {
      ChunkLine(rest, at, controls.end, true);
      return;
    }
    Counted(rest, at, static_cast<std::int32_t>(size), controls, sink, out);
    // Takes the rest of the line behind the chunk's data; its text is not looked at.
    ChunkLine(rest, at, controls.end, false);
  }
}

// One Content-Length value: its length when positive, 0 for none (zero or not digits), -1 for a
// negative or oversized one.
std::int64_t LengthValue(std::string_view v) {
  v = SkipBlanks(v);
  while (!v.empty() && Blank(v.back())) v.remove_suffix(1);
  const bool negative = !v.empty() && v[0] == '-';
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) v.remove_prefix(1);
  if (v.empty()) return 0;
  // The whole value is checked before any of it is converted, so a long number with a letter at
  // its end gives 0, not -1.
  for (char c : v)
    if (!Digit(c)) return 0;
  std::int64_t value = 0;
  for (char c : v) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return -1;
  }
  // "-0" gives 0 and "-5" gives -1.
  return negative && value != 0 ? -1 : value;
}

}  // namespace

ModelHead ModelReadHead(std::string_view answer, EndKind end) {
  ModelHead head;
  std::size_t at = 0;
  try {
    for (bool first = true;; first = false) {
      const Line line = TakeLine(answer, at, http::kMaxLineBytes);
      if (line.kind == LineKind::TooLong) throw Stop{http::Error::HeadTooLarge};
      if (line.kind == LineKind::End) throw Stop{AtEnd(end, http::Error::ClosedEarly)};
      // at is already past this line, so line ends and the closing empty line count towards the
      // limit, and an oversized head is reported before a bad line.
      if (at > http::kMaxHeadBytes) throw Stop{http::Error::HeadTooLarge};
      if (first) {
        StatusLine(line.text, head);
      } else if (line.text.empty()) {
        head.size = at;
        return head;
      } else {
        HeaderLine(line.text, head);
      }
    }
  } catch (const Stop& stop) {
    head.error = stop.kind;
  }
  return head;
}

// The first match wins. The pointer leads into head and lasts only as long as its headers stay
// unchanged.
const std::string* ModelFind(const ModelHead& head, std::string_view name) {
  for (const auto& [n, v] : head.headers)
    if (SameNoCase(n, name)) return &v;
  return nullptr;
}

bool ModelWantsClose(const ModelHead& head) {
  if (head.version == "1.0") return true;
  const std::string* connection = ModelFind(head, "Connection");
  if (!connection) return false;
  std::string_view v = SkipBlanks(*connection);
  while (!v.empty() && Blank(v.back())) v.remove_suffix(1);
  // The whole value must be the word: "close, x" does not count.
  return SameNoCase(v, "close");
}

ModelFraming ModelChooseFraming(const ModelHead& head) {
  ModelFraming f;
  // Every value of every Content-Length line, split at the commas, must read the same.
  std::vector<std::int64_t> values;
  for (const auto& [name, value] : head.headers) {
    if (!SameNoCase(name, "content-length")) continue;
    std::size_t from = 0;
    for (std::size_t comma; (comma = value.find(',', from)) != std::string::npos; from = comma + 1)
      values.push_back(LengthValue(std::string_view(value).substr(from, comma - from)));
    values.push_back(LengthValue(std::string_view(value).substr(from)));
  }
  for (std::int64_t v : values) {
    // "5, 5" passes as 5; "5, 6" and "5," fail, since the empty part after the comma reads as 0.
    if (v < 0 || v != values.front()) {
      f.error = http::Error::BadContentLength;
      return f;
    }
  }
  // A positive length wins over Transfer-Encoding and over the status; a length of 0 falls through
  // to the choices below.
  if (!values.empty() && values.front() > 0) {
    f.framing = http::Framing::Length;
    f.length = static_cast<std::int32_t>(values.front());
    return f;
  }
  const std::string* coding = ModelFind(head, "Transfer-Encoding");
  if (coding && coding->find("chunked") != std::string::npos) {
    f.framing = http::Framing::Chunked;
  } else if ((head.status >= 100 && head.status <= 199) || head.status == 204 || head.status == 304) {
    f.framing = http::Framing::Empty;
  } else {
    f.framing = http::Framing::UntilClose;
  }
  return f;
}

void ModelBody(std::string_view rest, http::Framing framing, std::int32_t length, const Controls& controls,
               Outcome& out) {
  ModelSink sink(controls, out);
  try {
    switch (framing) {
      case http::Framing::Empty:
        // An empty body still has one begin, with total 0, whereas a chunked body with no data has
        // none.
        out.totals.push_back(0);
        break;
      case http::Framing::Length: {
        std::size_t at = 0;
        Counted(rest, at, length, controls, sink, out);
        break;
      }
      case http::Framing::Chunked:
        Chunks(rest, controls, sink, out);
        break;
      case http::Framing::UntilClose:
        out.totals.push_back(0);
        // Written before the end is judged, so a full disk is reported rather than a reset or
        // timeout.
        sink.Write(rest);
        if (controls.end != EndKind::Close) throw Stop{EndError(controls.end)};
        break;
    }
  } catch (const Stop& stop) {
    out.error = stop.kind;
  }
}

GetOutcome ModelGet(std::string_view answer, const Controls& controls) {
  GetOutcome get;
  get.head = ModelReadHead(answer, controls.end);
  if (get.head.error) {
    get.result.error = get.head.error;
    return get;
  }
  const ModelFraming framing = ModelChooseFraming(get.head);
  if (framing.error) {
    get.result.error = framing.error;
    return get;
  }
  // The body is run before the status is judged: a 404 still delivers its body, and a body error
  // outranks Redirect and HttpStatus.
  ModelBody(answer.substr(get.head.size), framing.framing, framing.length, controls, get.result);
  if (get.result.error) return get;
  // Location is tested first, so a 200 or a 404 that carries it is a Redirect.
  if (ModelFind(get.head, "Location")) {
    get.result.error = http::Error::Redirect;
  } else if (get.head.status < 200 || get.head.status > 299) {
    get.result.error = http::Error::HttpStatus;
  } else {
    get.wants_close = ModelWantsClose(get.head);
  }
  return get;
}

}  // namespace fuzzhttp
