// Winsock 1.1 from wsock32.dll, loaded at run time so a system without it gets a clear message
// instead of a loader failure. Only the 1.1 exports are used (wsock32 has nothing newer): names
// through inet_addr/WSAAsyncGetHostByName, waits through select.
#include "platform/winsock_win.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/socket.h"
#include "platform/socket_connect.h"

namespace platform {
namespace {

Winsock ws;
std::mutex start_mutex;
bool started = false;

SOCKET Sock(TcpSocket::Handle handle) { return static_cast<SOCKET>(handle); }

bool MakeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ws.ioctlsocket(s, static_cast<long>(FIONBIO), &on) == 0;
}

timeval TimevalOf(Milliseconds timeout) {
  const long long ms = timeout.count() < 0 ? 0 : timeout.count();
  return timeval{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
}

enum class Wait { Read, Write, Connect };

// select on one socket. Connect waits for writable (connected) or the exception set (refused),
// which is how Winsock reports a failed non-blocking connect. fd_count tells which set fired,
// so FD_ISSET (and with it ws2_32's __WSAFDIsSet) is not needed.
SocketStatus WaitFor(SOCKET s, Wait what, Milliseconds timeout) {
  fd_set readable{}, writable{}, failed{};
  fd_set* target = what == Wait::Read ? &readable : &writable;
  target->fd_count = 1;
  target->fd_array[0] = s;
  if (what == Wait::Connect) {
    failed.fd_count = 1;
    failed.fd_array[0] = s;
  }
  timeval limit = TimevalOf(timeout);
  const int ready = ws.select(0, &readable, &writable, what == Wait::Connect ? &failed : nullptr, &limit);
  if (ready == 0) return SocketStatus::Timeout;
  if (ready == SOCKET_ERROR) return SocketStatus::Failed;
  if (what == Wait::Connect && failed.fd_count > 0) return SocketStatus::ConnectFailed;
  return SocketStatus::Ok;
}

SocketStatus StatusOfError(int error) {
  switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
      return SocketStatus::Reset;
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return SocketStatus::ConnectFailed;
    case WSAETIMEDOUT:
      return SocketStatus::Timeout;
    default:
      return SocketStatus::Failed;
  }
}

constexpr std::size_t kMaxAddresses = 16;
constexpr UINT kLookupAnswered = WM_APP + 1;

// A message-only window that receives nothing but the answer of one lookup.
class LookupWindow {
 public:
  LookupWindow() {
    static const ATOM registered = [] {
      WNDCLASSW kind{};
      kind.lpfnWndProc = DefWindowProcW;
      kind.hInstance = GetModuleHandleW(nullptr);
      kind.lpszClassName = L"SetupDownloadLookup";
      return RegisterClassW(&kind);
    }();
    if (registered)
      window_ = CreateWindowExW(0, MAKEINTATOM(registered), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  }
  ~LookupWindow() {
    if (window_) DestroyWindow(window_);
  }
  LookupWindow(const LookupWindow&) = delete;
  LookupWindow& operator=(const LookupWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// Waits until the deadline for the answer to task, and for nothing else: only this window's one
// message is taken from the queue (PM_QS_POSTMESSAGE, so no sent message is handled either), and
// the wait wakes for posted messages only. The program's windows get no event meanwhile, as during
// every other wait of a transfer. False at the deadline.
bool WaitForAnswer(HWND window, HANDLE task, std::chrono::steady_clock::time_point deadline, LPARAM& answer) {
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, window, kLookupAnswered, kLookupAnswered, PM_REMOVE | PM_QS_POSTMESSAGE)) {
      if (reinterpret_cast<HANDLE>(msg.wParam) == task) {
        answer = msg.lParam;
        return true;
      }
    }
    const auto left = std::chrono::ceil<Milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= Milliseconds(0)) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_POSTMESSAGE);
  }
}

// Numeric addresses first, and without a resolver: the host rules leave only four decimal octets,
// which inet_addr reads the plain way. A name is looked up by WSAAsyncGetHostByName, bounded by the
// deadline; a lookup still running then is called off.
SocketStatus Resolve(const std::string& host, SocketClock::time_point deadline, std::vector<in_addr>& out) {
  const unsigned long numeric = ws.inet_addr(host.c_str());
  if (numeric != INADDR_NONE || host == "255.255.255.255") {
    out.push_back(in_addr{});
    out.back().s_addr = numeric;
    return SocketStatus::Ok;
  }
  const LookupWindow window;
  if (!window.get()) return SocketStatus::Failed;
  auto buffer = std::make_unique<char[]>(MAXGETHOSTSTRUCT);
  const HANDLE task =
      ws.WSAAsyncGetHostByName(window.get(), kLookupAnswered, host.c_str(), buffer.get(), MAXGETHOSTSTRUCT);
  if (!task) return SocketStatus::ResolveFailed;
  LPARAM answer = 0;
  if (!WaitForAnswer(window.get(), task, deadline, answer)) {
    ws.WSACancelAsyncRequest(task);
    // Winsock may still write the answer into the buffer after the cancel (Wine's cancel does
    // nothing), so the buffer is left to the process rather than freed under it.
    static_cast<void>(buffer.release());
    return SocketStatus::Timeout;
  }
  if (WSAGETASYNCERROR(answer) != 0) return SocketStatus::ResolveFailed;
  const auto* entry = reinterpret_cast<const hostent*>(buffer.get());
  if (entry->h_addrtype != AF_INET || entry->h_length != sizeof(in_addr) || !entry->h_addr_list)
    return SocketStatus::ResolveFailed;
  for (char** item = entry->h_addr_list; *item && out.size() < kMaxAddresses; ++item) {
    out.push_back(in_addr{});
    CopyMemory(&out.back(), *item, sizeof(in_addr));
  }
  return out.empty() ? SocketStatus::ResolveFailed : SocketStatus::Ok;
}

SocketStatus ConnectOne(SOCKET s, const SocketAddress& address, Milliseconds timeout) {
  if (ws.connect(s, reinterpret_cast<const sockaddr*>(address.bytes.data()), static_cast<int>(address.size)) == 0)
    return SocketStatus::Ok;
  const int error = ws.WSAGetLastError();
  if (error != WSAEWOULDBLOCK) return StatusOfError(error);
  return WaitFor(s, Wait::Connect, timeout);
}

}  // namespace

void StartSocketLibrary() {
  const std::lock_guard lock(start_mutex);
  if (started) return;
  ws = LoadWinsock(kSocketLibraryName);
  started = true;
}

SocketStatus ResolveAddresses(const std::string& host, std::uint16_t port, SocketClock::time_point deadline,
                              std::vector<SocketAddress>& addresses) {
  StartSocketLibrary();
  std::vector<in_addr> found;
  const SocketStatus resolved = Resolve(host, deadline, found);
  if (resolved != SocketStatus::Ok) return resolved;
  addresses.clear();
  for (const in_addr& ip : found) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = ip;
    target.sin_port = ws.htons(port);
    SocketAddress& address = addresses.emplace_back();
    address.family = AF_INET;
    address.size = sizeof target;
    CopyMemory(address.bytes.data(), &target, sizeof target);
  }
  return SocketStatus::Ok;
}

SocketStatus ConnectAddress(const SocketAddress& address, Milliseconds timeout, TcpSocket& connected) {
  const SOCKET s = ws.socket(address.family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return SocketStatus::Failed;
  TcpSocket candidate(static_cast<TcpSocket::Handle>(s));
  if (!MakeNonBlocking(s)) return SocketStatus::Failed;
  const SocketStatus status = ConnectOne(s, address, timeout);
  if (status == SocketStatus::Ok) connected = std::move(candidate);
  return status;
}

TcpSocket::Received TcpSocket::Receive(char* buffer, std::size_t max, Milliseconds timeout) {
  const int limit = static_cast<int>(max > 0x7fffffff ? 0x7fffffff : max);
  for (;;) {
    const int got = ws.recv(Sock(handle_), buffer, limit, 0);
    if (got > 0) return {SocketStatus::Ok, static_cast<std::size_t>(got)};
    if (got == 0) return {SocketStatus::Closed, 0};
    const int error = ws.WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return {StatusOfError(error), 0};
    const SocketStatus waited = WaitFor(Sock(handle_), Wait::Read, timeout);
    if (waited != SocketStatus::Ok) return {waited, 0};
  }
}

SocketStatus TcpSocket::SendAll(const char* data, std::size_t size, Milliseconds timeout) {
  while (size > 0) {
    const int piece = static_cast<int>(size > 0x10000 ? 0x10000 : size);
    const int sent = ws.send(Sock(handle_), data, piece, 0);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    const int error = ws.WSAGetLastError();
    if (sent == SOCKET_ERROR && error != WSAEWOULDBLOCK) return StatusOfError(error);
    const SocketStatus waited = WaitFor(Sock(handle_), Wait::Write, timeout);
    if (waited != SocketStatus::Ok) return waited;
  }
  return SocketStatus::Ok;
}

void TcpSocket::Close() {
  if (handle_ == kInvalid) return;
  ws.closesocket(Sock(handle_));
  handle_ = kInvalid;
}

void TcpSocket::Reset() {
  if (handle_ == kInvalid) return;
  // Linger with a zero timeout turns closesocket into a reset.
  const linger abortive{1, 0};
  ws.setsockopt(Sock(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
  Close();
}

}  // namespace platform
