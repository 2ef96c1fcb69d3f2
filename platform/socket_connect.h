// TcpSocket::Connect in two halves: the platform's lookup and its connect of one address
// (socket_posix.cpp, socket_win.cpp), and the one loop over the addresses (socket.cpp), so that
// both platforms try the addresses by the same rules.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace platform {

using SocketClock = std::chrono::steady_clock;

// One address a lookup found, port included, as the platform's sockaddr of its family.
struct SocketAddress {
  int family = 0;
  std::uint32_t size = 0;                 // bytes of the sockaddr in `bytes`
  std::array<unsigned char, 28> bytes{};  // room for a sockaddr_in6
};

// Every address of host (a numeric address needs no resolver), answered by deadline: Timeout
// when the resolver has not answered by then, ResolveFailed when it knows no address.
SocketStatus ResolveAddresses(const std::string& host, std::uint16_t port, SocketClock::time_point deadline,
                              std::vector<SocketAddress>& addresses);

// A new socket connected to address within timeout, into `connected` on Ok; a failure leaves
// nothing open.
SocketStatus ConnectAddress(const SocketAddress& address, Milliseconds timeout, TcpSocket& connected);

using AddressConnector = std::function<SocketStatus(const SocketAddress&, Milliseconds, TcpSocket&)>;

// Tries the addresses in turn with connect_one, each with what is left until deadline, until one
// connects. Whatever way one fails, the next is tried; only a Timeout (the deadline reached) ends
// the tries early. The last failure when none connects.
SocketStatus ConnectToFirst(const std::vector<SocketAddress>& addresses, SocketClock::time_point deadline,
                            const AddressConnector& connect_one, TcpSocket& connected);

}  // namespace platform
