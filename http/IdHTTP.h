// The program's HTTP/1.1 client: one blocking GET at a time, the body streamed into a sink,
// progress reported through three notifications. Portable: sockets come from platform/.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/body.h"
#include "http/error.h"
#include "http/stream.h"

namespace http {

enum class TWorkMode { wmRead, wmWrite };
enum class TIdHTTPProtocolVersion { pv1_0, pv1_1 };

// The request's values. An empty header value sends no header. The rest describe what this
// client always does, a GET without a body length or a range, straight to the web server; Get
// refuses any other value rather than send a request that would ignore it.
struct TIdHTTPRequest {
  std::string Accept;
  std::string UserAgent;
  std::string ContentType;
  std::int64_t ContentLength = -1;
  std::int64_t ContentRangeStart = 0;
  std::int64_t ContentRangeEnd = 0;
  int ProxyPort = 0;
};

class TIdHTTP {
 public:
  using WorkBeginHandler = std::function<void(void* Sender, TWorkMode AWorkMode, std::int32_t AWorkCountMax)>;
  using WorkHandler = std::function<void(void* Sender, TWorkMode AWorkMode, std::int32_t AWorkCount)>;
  using WorkEndHandler = std::function<void(void* Sender, TWorkMode AWorkMode)>;

  // Opens a connection within timeout and by deadline; the stream's waits then take at most
  // timeout each. The default uses the platform's sockets. Tests and fuzzers swap it.
  using Connector = std::function<std::unique_ptr<ByteStream>(const std::string& host, std::uint16_t port,
                                                              std::chrono::milliseconds timeout, Deadline deadline)>;

  // Starts the system's socket library: throws platform::SocketLibraryError when it cannot be
  // loaded or started.
  TIdHTTP();
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  // The request's header values have no defaults here: whoever makes the client gives them (the
  // main window from its description, ui/UMain_form.h).
  TIdHTTPRequest Request;
  bool HandleRedirects = false;  // redirects are never followed; Get refuses true
  TIdHTTPProtocolVersion ProtocolVersion{};
  std::uint16_t Port = 0;  // used when the address names no port
  // Each wait for the network that brings no byte (a stall), the body's only limit: while the
  // body arrives the window's events run.
  std::chrono::milliseconds Timeout{30000};
  // Resolving the name, connecting, writing the request and reading the head, together, from
  // one deadline taken before the lookup: no events run before the body, so neither a late
  // resolver nor a server that trickles its head may keep the window frozen for longer.
  std::chrono::milliseconds HeadTimeout{30000};
  WorkBeginHandler OnWorkBegin;
  WorkHandler OnWork;
  WorkEndHandler OnWorkEnd;
  Connector Connect;

  static constexpr std::uint64_t kNoBodyLimit = ~std::uint64_t{0};

  // GETs url on a new connection, writing the whole response body into sink. Returns only on
  // success: a 2xx without Location. Throws HttpError on any failure, a non-success answer
  // included (after its body was written, up to max_body_bytes: a body that would pass them
  // fails with BodyTooLarge, see ReadBody). Redirects are never followed.
  void Get(const std::string& url, BodySink& sink, std::uint64_t max_body_bytes = kNoBodyLimit);
  // Closes the connection a previous Get left open, if any.
  void Disconnect();
  // The status code of the last response whose head was read, 0 before one was.
  int ResponseCode() const { return response_code_; }

  // The request head Get sends for that host and target.
  std::string BuildRequest(const std::string& host, const std::string& target) const;

 private:
  std::unique_ptr<ByteStream> connection_;
  int response_code_ = 0;
};

}  // namespace http
