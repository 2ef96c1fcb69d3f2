#include "platform/socket.h"

#include "platform/socket_connect.h"

namespace platform {

SocketStatus ConnectToFirst(const std::vector<SocketAddress>& addresses, SocketClock::time_point deadline,
                            const AddressConnector& connect_one, TcpSocket& connected) {
  // "localhost" may name ::1 before 127.0.0.1; a server on one of them is enough.
  SocketStatus last = SocketStatus::ConnectFailed;
  for (const SocketAddress& address : addresses) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - SocketClock::now());
    TcpSocket candidate;
    last = connect_one(address, left, candidate);
    if (last == SocketStatus::Ok) {
      connected = std::move(candidate);
      return SocketStatus::Ok;
    }
    if (last == SocketStatus::Timeout) break;
  }
  return last;
}

SocketStatus TcpSocket::Connect(const std::string& host, std::uint16_t port, Milliseconds timeout) {
  StartSocketLibrary();
  Close();
  // One limit for the lookup and the connect: the connect gets what the lookup left.
  const auto deadline = SocketClock::now() + timeout;
  std::vector<SocketAddress> addresses;
  const SocketStatus resolved = ResolveAddresses(host, port, deadline, addresses);
  if (resolved != SocketStatus::Ok) return resolved;
  return ConnectToFirst(addresses, deadline, ConnectAddress, *this);
}

}  // namespace platform
