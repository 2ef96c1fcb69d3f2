/*
 * Adapts a platform TCP socket to the ByteStream that the rest of the client reads and writes,
 * turning socket statuses into HttpError. ConnectSocketStream opens the socket and hands it to a
 * SocketStream, which then owns it. Connecting, receiving and sending each take their time limit
 * from WaitLimit, computed afresh for each call, so a shared deadline shrinks as the steps use it
 * up.
 */
#include "http/socket_stream.h"

#include <algorithm>

#include "http/error.h"
#include "platform/socket.h"

namespace http {
namespace {

using platform::SocketStatus;

Error ErrorOf(SocketStatus status) {
  switch (status) {
    case SocketStatus::ResolveFailed:
      return Error::Resolve;
    case SocketStatus::ConnectFailed:
      return Error::Connect;
    case SocketStatus::Timeout:
      return Error::Timeout;
    default:
      return Error::Io;
  }
}

using platform::Milliseconds;

[[noreturn]] void Fail(SocketStatus status, const std::string& where) {
  throw HttpError(ErrorOf(status), where + ": " + platform::to_string(status));
}

// The longest the next wait may take: one timeout, and never past the deadline.
Milliseconds WaitLimit(Milliseconds timeout, const std::optional<Deadline>& deadline, const char* where) {
  if (!deadline) return timeout;
  // Rounded up, so a remaining 0.4 ms becomes a wait of 1 ms instead of 0, which the next line
  // would report as already past the deadline.
  const auto left = std::chrono::ceil<Milliseconds>(*deadline - std::chrono::steady_clock::now());
  if (left <= Milliseconds(0)) throw HttpError(Error::Timeout, std::string(where) + ": past the deadline");
  // With a timeout of 30000 ms and 1200 ms left the wait is 1200 ms.
  return std::min(timeout, left);
}

class SocketStream final : public ByteStream {
 public:
  SocketStream(platform::TcpSocket socket, Milliseconds timeout) : socket_(std::move(socket)), timeout_(timeout) {}

  std::size_t ReadSome(char* buffer, std::size_t max) override {
    const auto got = socket_.Receive(buffer, max, WaitLimit(timeout_, deadline_, "receive"));
    // A close is passed on as a byte count, not thrown: only the reader above knows whether the
    // response was complete at that point.
    if (got.status == SocketStatus::Ok || got.status == SocketStatus::Closed) return got.bytes;
    Fail(got.status, "receive");
  }

  void WriteAll(const char* data, std::size_t size) override {
    const SocketStatus sent = socket_.SendAll(data, size, WaitLimit(timeout_, deadline_, "send"));
    if (sent != SocketStatus::Ok) Fail(sent, "send");
  }

  // Holds for every later read and write until replaced; an empty value leaves just the per-wait
  // timeout.
  void SetDeadline(std::optional<Deadline> deadline) override { deadline_ = deadline; }

 private:
  platform::TcpSocket socket_;
  Milliseconds timeout_;
  std::optional<Deadline> deadline_;
};

}  // namespace

std::unique_ptr<ByteStream> ConnectSocketStream(const std::string& host, std::uint16_t port, Milliseconds timeout,
                                                Deadline deadline) {
  const std::string where = "connect to " + host + ":" + std::to_string(port);
  platform::TcpSocket socket;
  const SocketStatus connected = socket.Connect(host, port, WaitLimit(timeout, deadline, where.c_str()));
  if (connected != SocketStatus::Ok) Fail(connected, where);
  // The deadline given here covers the connect alone. The new stream starts without one, so a
  // caller that wants it to go on must call SetDeadline.
  return std::make_unique<SocketStream>(std::move(socket), timeout);
}

}  // namespace http
