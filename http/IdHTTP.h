// The program's HTTP/1.1 client: one blocking GET at a time, the body streamed into a sink,
// progress reported through three notifications. Portable: sockets come from platform/.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "http/stream.h"

namespace http {

enum class TWorkMode { wmRead, wmWrite };
enum class TIdHTTPProtocolVersion { pv1_0, pv1_1 };

// Why a transfer failed. The outside contract of a download is a plain flag; the kind is
// for tests and for whoever debugs a failure.
enum class Error {
  BadUrl,
  Resolve,
  Connect,
  Timeout,
  Io,                 // reset, or any other socket failure
  ClosedEarly,        // the peer closed before the head or the announced body was complete
  HeadTooLarge,       // a line over kMaxLineBytes, or more than kMaxHeadBytes of head
  BadStatusLine,
  BadContentLength,   // negative, or not a 32-bit signed count
  BadChunkSize,       // does not fit a 32-bit signed count
  HttpStatus,         // the answer was not a 2xx
  Redirect,           // the answer carried a Location header
  Sink,               // the body could not be written
};
const char* to_string(Error e);

class HttpError : public std::runtime_error {
 public:
  HttpError(Error kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Error kind() const { return kind_; }

 private:
  Error kind_;
};

// Where the body goes. Reserve(n) extends the destination by n bytes past what has been
// written so far (the written position does not move); Write appends at that position.
// Both throw on failure.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void Reserve(std::uint32_t bytes) = 0;
  virtual void Write(const char* data, std::size_t size) = 0;
};

struct TIdHTTPRequest {
  std::string Accept = "text/html, */*";
  std::string UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
  std::string ContentType = "text/html";
  std::int64_t ContentLength = -1;
  std::int64_t ContentRangeStart = 0;
  std::int64_t ContentRangeEnd = 0;
  int ProxyPort = 0;
};

class TIdHTTP {
 public:
  static constexpr std::size_t kMaxReceiveBytes = 32768;
  static constexpr std::size_t kMaxLineBytes = 16 * 1024;
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;

  using WorkBeginHandler = std::function<void(void* Sender, TWorkMode AWorkMode, std::int32_t AWorkCountMax)>;
  using WorkHandler = std::function<void(void* Sender, TWorkMode AWorkMode, std::int32_t AWorkCount)>;
  using WorkEndHandler = std::function<void(void* Sender, TWorkMode AWorkMode)>;

  // Opens a connection; the default uses the platform's sockets. Tests and fuzzers swap it.
  using Connector = std::function<std::unique_ptr<ByteStream>(const std::string& host, std::uint16_t port,
                                                              std::chrono::milliseconds timeout)>;

  TIdHTTP();
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  TIdHTTPRequest Request;
  bool HandleRedirects = false;
  TIdHTTPProtocolVersion ProtocolVersion = TIdHTTPProtocolVersion::pv1_1;
  std::uint16_t Port = 80;
  std::chrono::milliseconds Timeout{30000};  // connect, and each read that brings no byte
  WorkBeginHandler OnWorkBegin;
  WorkHandler OnWork;
  WorkEndHandler OnWorkEnd;
  Connector Connect;

  // GETs url, writing the whole response body into sink. Throws HttpError on any failure,
  // including a non-success answer (after its body was written).
  void Get(const std::string& url, BodySink& sink);
  void Disconnect();
  int ResponseCode() const { return response_code_; }

 private:
  std::unique_ptr<ByteStream> connection_;
  int response_code_ = 0;
};

}  // namespace http
