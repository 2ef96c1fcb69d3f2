// The body framing alone, so the fuzzer spends its time past the head: ReadBody with a framing
// taken from the input, over an in-memory stream, compared with the model.
// Input: three control bytes (fuzz_support.h), one framing byte (low two bits: empty, length,
// chunked, until close), four length bytes (little endian, top bit dropped, 0 taken as 1), then
// the stream.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_support.h"
#include "http/body.h"
#include "http/input_buffer.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzhttp;
  std::string_view stream_bytes(reinterpret_cast<const char*>(data), size);
  const Controls controls = TakeControls(stream_bytes);
  std::uint8_t setup[5] = {};
  for (std::uint8_t& b : setup) {
    if (stream_bytes.empty()) break;
    b = static_cast<std::uint8_t>(stream_bytes.front());
    stream_bytes.remove_prefix(1);
  }
  static constexpr http::Framing kFramings[] = {http::Framing::Empty, http::Framing::Length, http::Framing::Chunked,
                                                http::Framing::UntilClose};
  const http::Framing framing = kFramings[setup[0] & 3];
  std::uint32_t raw = 0;
  for (int i = 4; i >= 1; --i) raw = (raw << 8) | setup[i];
  std::int32_t length = static_cast<std::int32_t>(raw & 0x7fffffffu);
  if (length == 0) length = 1;

  FuzzStream stream(stream_bytes, controls, nullptr);
  http::InputBuffer in(stream);
  CheckingSink sink(controls);
  const http::WorkEvents events{[&](std::int32_t total) { sink.Begin(total); },
                                [&](std::int32_t count) { sink.Progress(count); }, [&] { sink.End(); }};
  std::optional<http::Error> error;
  try {
    http::ReadBody(in, {framing, framing == http::Framing::Length ? length : 0}, sink, events,
                   http::TIdHTTP::kNoBodyLimit);
  } catch (const http::HttpError& e) {
    error = e.kind();
  } catch (...) {
    FUZZ_CHECK(false, "an exception other than HttpError left ReadBody");
  }

  Outcome want;
  ModelBody(stream_bytes, framing, length, controls, want);
  FUZZ_CHECK(!sink.Open(), "a begin without its end");
  // Receives are gathered into larger writes, so a full disk may only be met after the network
  // has failed too: then either failure may be the one reported, but never a success.
  if (want.sink_failed) {
    FUZZ_CHECK(error.has_value(), "success although the disk was full");
  } else {
    FUZZ_CHECK(error == want.error, "outcome differs from the model");
  }
  FUZZ_CHECK(sink.totals == want.totals, "begins differ from the framing");
  FUZZ_CHECK(sink.reserves == want.reserves, "reserves differ from the framing");
  if (want.sink_failed) {
    FUZZ_CHECK(sink.body.size() <= controls.write_limit, "sink took bytes past its failure");
    FUZZ_CHECK(want.body.compare(0, sink.body.size(), sink.body) == 0, "body is not what the framing defines");
  } else {
    FUZZ_CHECK(sink.body == want.body, "body is not what the framing defines");
  }
  if (framing == http::Framing::Length && !error)
    FUZZ_CHECK(sink.body.size() == static_cast<std::size_t>(length), "length body complete but not length bytes");
  return 0;
}
