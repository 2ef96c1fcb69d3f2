// The status line and header parser alone: ReadResponseHead over an in-memory stream (after
// three control bytes, see fuzz_support.h), then what the head says about the body, then the
// bytes left after the head, which must be exactly the rest of the answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "http/input_buffer.h"
#include "http/response.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzhttp;
  std::string_view answer(reinterpret_cast<const char*>(data), size);
  const Controls controls = TakeControls(answer);
  const ModelHead want = ModelReadHead(answer, controls.end);

  FuzzStream stream(answer, controls, nullptr);
  http::InputBuffer in(stream);
  http::ResponseHead head;
  std::optional<http::Error> error;
  try {
    head = http::ReadResponseHead(in);
  } catch (const http::HttpError& e) {
    error = e.kind();
  } catch (...) {
    FUZZ_CHECK(false, "an exception other than HttpError left ReadResponseHead");
  }
  FUZZ_CHECK(error == want.error, "head outcome differs from the model");
  if (error) return 0;

  FUZZ_CHECK(head.status == want.status, "status differs");
  FUZZ_CHECK(head.version == want.version, "version differs");
  FUZZ_CHECK(head.reason == want.reason, "reason differs");
  FUZZ_CHECK(head.headers.size() == want.headers.size(), "header count differs");
  std::size_t kept = 0;
  for (std::size_t i = 0; i < head.headers.size(); ++i) {
    FUZZ_CHECK(head.headers[i].name == want.headers[i].first, "header name differs");
    FUZZ_CHECK(head.headers[i].value == want.headers[i].second, "header value differs");
    kept += head.headers[i].name.size() + head.headers[i].value.size();
  }
  // A fold's joining blank replaces at least its line end, so the head never outgrows its bytes.
  FUZZ_CHECK(kept <= want.size, "head grew past its input");

  // Find answers with the first header of that name, in any letter case (the first few: the
  // check is quadratic).
  for (std::size_t i = 0; i < std::min<std::size_t>(head.headers.size(), 32); ++i) {
    const std::string* found = head.Find(head.headers[i].name);
    const std::string* want_found = ModelFind(want, want.headers[i].first);
    std::size_t at = 0;
    while (at < head.headers.size() && &head.headers[at].value != found) ++at;
    std::size_t want_at = 0;
    while (want_at < want.headers.size() && &want.headers[want_at].second != want_found) ++want_at;
    FUZZ_CHECK(at <= i && at == want_at, "Find picks another header than the first of that name");
  }

  // What the head says about the body and the connection.
  const ModelFraming want_framing = ModelChooseFraming(want);
  std::optional<http::Error> framing_error;
  http::BodyFraming framing{};
  try {
    framing = http::ChooseFraming(head);
  } catch (const http::HttpError& e) {
    framing_error = e.kind();
  } catch (...) {
    FUZZ_CHECK(false, "an exception other than HttpError left ChooseFraming");
  }
  FUZZ_CHECK(framing_error == want_framing.error, "framing outcome differs from the model");
  if (!framing_error) {
    FUZZ_CHECK(framing.framing == want_framing.framing, "framing differs");
    FUZZ_CHECK(framing.framing != http::Framing::Length || framing.length == want_framing.length, "length differs");
  }
  FUZZ_CHECK(http::WantsClose(head) == ModelWantsClose(want), "WantsClose differs from the model");

  // What the body reader will get: the buffered rest and then the stream, nothing lost or doubled.
  std::string rest(in.TakeBuffered(http::kMaxReceiveBytes));
  try {
    for (;;) {
      const std::string_view got = in.Receive(http::kMaxReceiveBytes);
      FUZZ_CHECK(got.size() <= http::kMaxReceiveBytes, "receive larger than asked");
      if (got.empty()) break;
      rest.append(got);
    }
  } catch (const http::HttpError& e) {
    FUZZ_CHECK(controls.end != EndKind::Close && e.kind() == EndError(controls.end), "stream end differs");
  }
  FUZZ_CHECK(rest == answer.substr(want.size), "bytes after the head lost or doubled");
  return 0;
}
