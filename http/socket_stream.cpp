#include "http/socket_stream.h"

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

[[noreturn]] void Fail(SocketStatus status, const std::string& where) {
  throw HttpError(ErrorOf(status), where + ": " + platform::to_string(status));
}

class SocketStream final : public ByteStream {
 public:
  SocketStream(platform::TcpSocket socket, std::chrono::milliseconds timeout)
      : socket_(std::move(socket)), timeout_(timeout) {}

  std::size_t ReadSome(char* buffer, std::size_t max) override {
    const auto got = socket_.Receive(buffer, max, timeout_);
    if (got.status == SocketStatus::Ok || got.status == SocketStatus::Closed) return got.bytes;
    Fail(got.status, "receive");
  }

  void WriteAll(const char* data, std::size_t size) override {
    const SocketStatus sent = socket_.SendAll(data, size, timeout_);
    if (sent != SocketStatus::Ok) Fail(sent, "send");
  }

 private:
  platform::TcpSocket socket_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<ByteStream> ConnectSocketStream(const std::string& host, std::uint16_t port,
                                                std::chrono::milliseconds timeout) {
  platform::TcpSocket socket;
  const SocketStatus connected = socket.Connect(host, port, timeout);
  if (connected != SocketStatus::Ok) Fail(connected, "connect to " + host + ":" + std::to_string(port));
  return std::make_unique<SocketStream>(std::move(socket), timeout);
}

}  // namespace http
