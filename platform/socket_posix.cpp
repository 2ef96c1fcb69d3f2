// POSIX sockets: getaddrinfo for names (on a thread of its own, so the wait has a limit),
// non-blocking descriptors, poll for every wait.
#include "platform/socket.h"

#include "platform/socket_connect.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Clock = SocketClock;

int Fd(TcpSocket::Handle handle) { return static_cast<int>(handle); }

bool MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int PollTimeout(Milliseconds timeout) { return timeout.count() < 0 ? 0 : static_cast<int>(timeout.count()); }

// Waits for events on fd; Ok when ready, Timeout, or Failed. Retries after signals with the
// time that is left, so a signal neither cuts a wait short nor makes it longer.
SocketStatus WaitFor(int fd, short events, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd entry{fd, events, 0};
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    const int ready = poll(&entry, 1, PollTimeout(left));
    if (ready > 0) return SocketStatus::Ok;
    if (ready == 0) return SocketStatus::Timeout;
    if (errno != EINTR) return SocketStatus::Failed;
  }
}

SocketStatus StatusOfErrno(int error) {
  switch (error) {
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
    case ENOTCONN:
      return SocketStatus::Reset;
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
      return SocketStatus::ConnectFailed;
    default:
      return SocketStatus::Failed;
  }
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

addrinfo Hints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  return hints;
}

// One lookup's result, shared by the waiting caller and the lookup thread: whichever lets go
// last frees it, so a caller that stopped waiting leaves nothing behind.
struct Lookup {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  AddrInfoList addresses;
};

// getaddrinfo has no time limit of its own (a resolver may answer after minutes), and
// getaddrinfo_a cannot call off a request that has begun. So the lookup runs on a thread of its
// own that the caller waits for until the deadline and then leaves to finish alone; it touches
// nothing but its Lookup.
SocketStatus Resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline, AddrInfoList& out) {
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  // A numeric address needs no resolver, and no thread.
  const addrinfo numeric = Hints(AI_NUMERICHOST);
  if (getaddrinfo(host.c_str(), service.c_str(), &numeric, &found) == 0 && found) {
    out.reset(found);
    return SocketStatus::Ok;
  }
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host, service] {
      const addrinfo hints = Hints(0);
      addrinfo* list = nullptr;
      if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) list = nullptr;
      const std::lock_guard lock(lookup->mutex);
      lookup->addresses.reset(list);
      lookup->done = true;
      lookup->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return SocketStatus::Failed;
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->answered.wait_until(lock, deadline, [&] { return lookup->done; })) return SocketStatus::Timeout;
  if (!lookup->addresses) return SocketStatus::ResolveFailed;
  out = std::move(lookup->addresses);
  return SocketStatus::Ok;
}

SocketStatus ConnectOne(int fd, const SocketAddress& address, Milliseconds timeout) {
  sockaddr_storage target{};
  std::memcpy(&target, address.bytes.data(), address.size);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&target), address.size) == 0) return SocketStatus::Ok;
  if (errno != EINPROGRESS && errno != EINTR) return StatusOfErrno(errno);
  const SocketStatus waited = WaitFor(fd, POLLOUT, timeout);
  if (waited != SocketStatus::Ok) return waited;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return SocketStatus::Failed;
  return error == 0 ? SocketStatus::Ok : StatusOfErrno(error);
}

}  // namespace

void StartSocketLibrary() {}

SocketStatus ResolveAddresses(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                              std::vector<SocketAddress>& addresses) {
  static_assert(sizeof(sockaddr_in6) <= sizeof(SocketAddress::bytes));
  AddrInfoList list;
  const SocketStatus resolved = Resolve(host, port, deadline, list);
  if (resolved != SocketStatus::Ok) return resolved;
  addresses.clear();
  for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(SocketAddress::bytes)) continue;
    SocketAddress& address = addresses.emplace_back();
    address.family = entry->ai_family;
    address.size = static_cast<std::uint32_t>(entry->ai_addrlen);
    std::memcpy(address.bytes.data(), entry->ai_addr, entry->ai_addrlen);
  }
  return addresses.empty() ? SocketStatus::ResolveFailed : SocketStatus::Ok;
}

SocketStatus ConnectAddress(const SocketAddress& address, Milliseconds timeout, TcpSocket& connected) {
  const int fd = socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SocketStatus::Failed;
  TcpSocket candidate(fd);
  if (!MakeNonBlocking(fd)) return SocketStatus::Failed;
  const SocketStatus status = ConnectOne(fd, address, timeout);
  if (status == SocketStatus::Ok) connected = std::move(candidate);
  return status;
}

TcpSocket::Received TcpSocket::Receive(char* buffer, std::size_t max, Milliseconds timeout) {
  for (;;) {
    const ssize_t got = recv(Fd(handle_), buffer, max, 0);
    if (got > 0) return {SocketStatus::Ok, static_cast<std::size_t>(got)};
    if (got == 0) return {SocketStatus::Closed, 0};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {StatusOfErrno(errno), 0};
    const SocketStatus waited = WaitFor(Fd(handle_), POLLIN, timeout);
    if (waited != SocketStatus::Ok) return {waited, 0};
  }
}

SocketStatus TcpSocket::SendAll(const char* data, std::size_t size, Milliseconds timeout) {
  while (size > 0) {
    // MSG_NOSIGNAL: a peer that went away must be an error value, not SIGPIPE.
    const ssize_t sent = send(Fd(handle_), data, size, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return StatusOfErrno(errno);
    const SocketStatus waited = WaitFor(Fd(handle_), POLLOUT, timeout);
    if (waited != SocketStatus::Ok) return waited;
  }
  return SocketStatus::Ok;
}

void TcpSocket::Close() {
  if (handle_ == kInvalid) return;
  close(Fd(handle_));
  handle_ = kInvalid;
}

void TcpSocket::Reset() {
  if (handle_ == kInvalid) return;
  // Linger with a zero timeout turns close into a reset.
  const linger abortive{1, 0};
  setsockopt(Fd(handle_), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  Close();
}

}  // namespace platform
