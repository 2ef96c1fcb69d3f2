// The whole client: Get over an in-memory connection whose answer is the input (after three
// control bytes, see fuzz_support.h), compared with the model and checked as it runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "fuzz_support.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzhttp;
  std::string_view answer(reinterpret_cast<const char*>(data), size);
  const Controls controls = TakeControls(answer);

  // Before the client: a connection left open is destroyed with it and sets the flag then.
  bool destroyed = false;
  DeadlineLog deadlines;
  int connects = 0;
  CheckingSink sink(controls);
  http::TIdHTTP client;
  client.Connect = [&](const std::string& host, std::uint16_t port, std::chrono::milliseconds,
                       http::Deadline) -> std::unique_ptr<http::ByteStream> {
    FUZZ_CHECK(host == "fuzz.example" && port == 8080, "connected elsewhere than the address says");
    ++connects;
    return std::make_unique<FuzzStream>(answer, controls, &destroyed, &deadlines);
  };
  client.OnWorkBegin = [&](void* sender, http::TWorkMode mode, std::int32_t total) {
    FUZZ_CHECK(sender == &client && mode == http::TWorkMode::wmRead, "begin from elsewhere");
    sink.Begin(total);
  };
  client.OnWork = [&](void* sender, http::TWorkMode mode, std::int32_t count) {
    FUZZ_CHECK(sender == &client && mode == http::TWorkMode::wmRead, "progress from elsewhere");
    sink.Progress(count);
  };
  client.OnWorkEnd = [&](void* sender, http::TWorkMode mode) {
    FUZZ_CHECK(sender == &client && mode == http::TWorkMode::wmRead, "end from elsewhere");
    sink.End();
  };

  std::optional<http::Error> error;
  try {
    client.Get("http://fuzz.example:8080/setup.exe", sink);
  } catch (const http::HttpError& e) {
    error = e.kind();
  } catch (...) {
    FUZZ_CHECK(false, "an exception other than HttpError left Get");
  }

  const GetOutcome want = ModelGet(answer, controls);
  FUZZ_CHECK(connects == 1, "not exactly one connection");
  FUZZ_CHECK(!sink.Open(), "a begin without its end");
  // Receives are gathered into larger writes, so a full disk may only be met after the network
  // has failed too: then either failure may be the one reported, but never a success.
  if (want.result.sink_failed) {
    FUZZ_CHECK(error.has_value(), "success although the disk was full");
  } else {
    FUZZ_CHECK(error == want.result.error, "outcome differs from the model");
  }
  FUZZ_CHECK(client.ResponseCode() == (want.head.error ? 0 : want.head.status), "ResponseCode differs from the head");
  // Connecting, the request and the head have one deadline; the body only its stall timeout.
  FUZZ_CHECK(deadlines.request_under_deadline, "request written without the head's deadline");
  const std::size_t head_end = want.head.error ? answer.size() + 1 : want.head.size;
  FUZZ_CHECK(!deadlines.first_read_without || *deadlines.first_read_without >= head_end,
             "a read of the head without the head's deadline");
  FUZZ_CHECK(!deadlines.last_read_under_deadline || *deadlines.last_read_under_deadline < head_end,
             "a read of the body under the head's deadline");
  FUZZ_CHECK(sink.totals == want.result.totals, "begins differ from the framing");
  FUZZ_CHECK(sink.reserves == want.result.reserves, "reserves differ from the framing");
  if (want.result.sink_failed) {
    FUZZ_CHECK(sink.body.size() <= controls.write_limit, "sink took bytes past its failure");
    FUZZ_CHECK(want.result.body.compare(0, sink.body.size(), sink.body) == 0, "body is not what the framing defines");
  } else {
    FUZZ_CHECK(sink.body == want.result.body, "body is not what the framing defines");
  }
  if (!error) {
    // Success said aloud, not only through the model: a 2xx, no Location, all of it there.
    const int status = client.ResponseCode();
    FUZZ_CHECK(status >= 200 && status <= 299, "success for a status outside 2xx");
    FUZZ_CHECK(!ModelFind(want.head, "Location"), "success for an answer with Location");
    const ModelFraming framing = ModelChooseFraming(want.head);
    if (framing.framing == http::Framing::Length)
      FUZZ_CHECK(sink.body.size() == static_cast<std::size_t>(framing.length), "success with a short body");
    FUZZ_CHECK(destroyed == want.wants_close, "connection kept or closed against Connection/version");
  }
  return 0;
}
