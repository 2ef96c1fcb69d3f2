// A plain model of what the client must make of an answer, read from the whole answer at once
// instead of through a stream: the fuzz targets compare the client's streaming result (under
// every split of the reads) with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "http/error.h"
#include "http/response.h"

namespace fuzzhttp {

struct ModelHead {
  std::optional<http::Error> error;  // set when the head could not be read
  int status = 0;
  std::string version;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t size = 0;  // bytes of the answer the head took, its empty line included
};

ModelHead ModelReadHead(std::string_view answer, EndKind end);
const std::string* ModelFind(const ModelHead& head, std::string_view name);
bool ModelWantsClose(const ModelHead& head);

struct ModelFraming {
  std::optional<http::Error> error;  // BadContentLength
  http::Framing framing = http::Framing::Empty;
  std::int32_t length = 0;
};
ModelFraming ModelChooseFraming(const ModelHead& head);

struct Outcome {
  std::optional<http::Error> error;  // none: success
  std::string body;                  // the bytes the sink must hold; see sink_failed
  bool sink_failed = false;          // then body is what it would have held, and the sink has a prefix
  std::vector<std::int32_t> totals;  // one per begin
  std::vector<std::uint32_t> reserves;
};

// The body after the head: rest is everything the stream has after the head.
void ModelBody(std::string_view rest, http::Framing framing, std::int32_t length, const Controls& controls,
               Outcome& out);

struct GetOutcome {
  ModelHead head;
  Outcome result;
  bool wants_close = false;
};
GetOutcome ModelGet(std::string_view answer, const Controls& controls);

}  // namespace fuzzhttp
