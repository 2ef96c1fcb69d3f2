/*
 * Performs one GET per call: the settings and the address are checked, a new connection is opened,
 * the request is written, the head is read and the body is streamed into the caller's sink. Only
 * then do Location and the status decide between success and an HttpError. The connection is a
 * member and can outlive the call, until the next transfer, Disconnect or the client's destruction
 * drops it.
 */
#include "http/IdHTTP.h"

#include <utility>

#include "http/body.h"
#include "http/input_buffer.h"
#include "http/response.h"
#include "http/socket_stream.h"
#include "http/url.h"
#include "platform/socket.h"

namespace http {
namespace {

constexpr std::string_view kCrLf = "\r\n";

void AddHeader(std::string& request, std::string_view name, std::string_view value) {
  // An empty setting sends nothing rather than an empty header.
  if (value.empty()) return;
  request.append(name).append(": ").append(value).append(kCrLf);
}

const char* VersionText(TIdHTTPProtocolVersion version) {
  return version == TIdHTTPProtocolVersion::pv1_0 ? "1.0" : "1.1";
}

// The settings that describe what this client always does must say so.
void RefuseUnsupported(const TIdHTTPRequest& request, bool handle_redirects) {
  const std::pair<bool, const char*> settings[] = {
      {request.ContentLength != -1, "Request.ContentLength (a GET carries no body)"},
      {request.ContentRangeStart != 0 || request.ContentRangeEnd != 0, "Request.ContentRange (no ranges)"},
      {request.ProxyPort != 0, "Request.ProxyPort (no proxy)"},
      {handle_redirects, "HandleRedirects (redirects are not followed)"},
  };
  for (const auto& [set, what] : settings)
    if (set) throw HttpError(Error::Unsupported, std::string("not supported: ") + what);
}

}  // namespace

// Connect starts as the socket version and can be replaced, as long as that happens before Get.
TIdHTTP::TIdHTTP() : Connect(ConnectSocketStream) { platform::StartSocketLibrary(); }

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Disconnect() { connection_.reset(); }

std::string TIdHTTP::BuildRequest(const std::string& host, const std::string& target) const {
  std::string request;
  request.append("GET ").append(target).append(" HTTP/").append(VersionText(ProtocolVersion)).append(kCrLf);
  AddHeader(request, "Host", host);
  AddHeader(request, "Accept", Request.Accept);
  AddHeader(request, "User-Agent", Request.UserAgent);
  AddHeader(request, "Content-Type", Request.ContentType);
  request.append(kCrLf);
  return request;
}

void TIdHTTP::Get(const std::string& url, BodySink& sink, std::uint64_t max_body_bytes) {
  RefuseUnsupported(Request, HandleRedirects);
  const Url parts = SplitUrl(url);
  // Cleared before connecting, so a failed connection or head leaves 0, not the previous answer's
  // status. A refusal above leaves the old code and connection untouched.
  response_code_ = 0;
  // Each transfer on its own connection, even to the same server.
  Disconnect();
  // One point in time, not a fresh span per step: connecting, writing and reading the head all use
  // up the same HeadTimeout.
  const Deadline head_deadline = std::chrono::steady_clock::now() + HeadTimeout;
  connection_ = Connect(parts.host, parts.port.value_or(Port), Timeout, head_deadline);
  connection_->SetDeadline(head_deadline);
  const std::string request = BuildRequest(parts.host, parts.target);
  connection_->WriteAll(request.data(), request.size());

  // Reads through *connection_, so the connection must stay in place until ReadBody has returned.
  InputBuffer in(*connection_);
  const ResponseHead head = ReadResponseHead(in);
  response_code_ = head.status;
  // Lifted here because a large body may rightly take longer than HeadTimeout.
  connection_->SetDeadline(std::nullopt);

  const WorkEvents events{
      [this](std::int32_t total) {
        if (OnWorkBegin) OnWorkBegin(this, TWorkMode::wmRead, total);
      },
      [this](std::int32_t count) {
        if (OnWork) OnWork(this, TWorkMode::wmRead, count);
      },
      [this] {
        if (OnWorkEnd) OnWorkEnd(this, TWorkMode::wmRead);
      },
  };
  ReadBody(in, ChooseFraming(head), sink, events, max_body_bytes);

  const std::string status = "HTTP " + std::to_string(head.status) + " " + head.reason.substr(0, 80);
  // The sink already holds the body when this throws, so bytes in it do not mean success.
  if (head.Find("Location")) throw HttpError(Error::Redirect, status + " (redirect not followed)");
  if (head.status < 200 || head.status > 299) throw HttpError(Error::HttpStatus, status);
  if (WantsClose(head)) Disconnect();
}

}  // namespace http
