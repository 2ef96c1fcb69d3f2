#include "tests/support/scripted_server.h"

#include <algorithm>
#include <stdexcept>

namespace sdtest {
namespace {

using platform::SocketStatus;

// How often the server thread looks at the stop flag while it waits.
constexpr Milliseconds kPollSlice{20};
// A request counts as complete at this mark, so a request body is never waited for.
constexpr std::string_view kEndOfHead = "\r\n\r\n";

}  // namespace

Reply& Reply::Send(std::string bytes) { return SendPaced(std::move(bytes), 0, Milliseconds{0}); }

// Only stores the step; nothing is sent until Play runs the reply on the server thread.
Reply& Reply::SendPaced(std::string bytes, std::size_t piece, Milliseconds delay) {
  steps_.push_back({Kind::Send, std::move(bytes), piece, delay});
  return *this;
}

Reply& Reply::Pause(Milliseconds delay) {
  steps_.push_back({Kind::Pause, {}, 0, delay});
  return *this;
}

Reply& Reply::Await(std::function<bool()> done) {
  steps_.push_back({Kind::Await, {}, 0, Milliseconds{0}, std::move(done)});
  return *this;
}

// Play ends the connection after a Stall, Close or Reset, so steps added behind one of them are
// never run.
Reply& Reply::Stall() {
  steps_.push_back({Kind::Stall, {}, 0, Milliseconds{0}});
  return *this;
}

Reply& Reply::Close() {
  steps_.push_back({Kind::Close, {}, 0, Milliseconds{0}});
  return *this;
}

Reply& Reply::Reset() {
  steps_.push_back({Kind::Reset, {}, 0, Milliseconds{0}});
  return *this;
}

// A flag of the whole reply, not a step, so its place in the chain of calls makes no difference.
Reply& Reply::WithoutReadingRequest() {
  reads_request_ = false;
  return *this;
}

std::string Response(int status, const std::vector<std::string>& headers, std::string_view body,
                     std::string_view reason) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const std::string& header : headers) text += header + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

// "hello" with sizes {2} becomes "2\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n". Sizes beyond the end of the
// body are cut to what is left.
std::string Chunked(std::string_view body, const std::vector<std::size_t>& chunk_sizes) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto chunk = [](std::string_view data) {
    std::string size;
    // Builds the hex digits from the lowest up: 26 gives "a", then "1a". Zero would give no digit
    // at all, so both callers below pass only non-empty data.
    for (std::size_t n = data.size(); n > 0; n /= 16) size.insert(size.begin(), kHex[n % 16]);
    return size + "\r\n" + std::string(data) + "\r\n";
  };
  std::string text;
  for (std::size_t size : chunk_sizes) {
    const std::size_t take = std::min(size, body.size());
    if (take > 0) text += chunk(body.substr(0, take));
    body.remove_prefix(take);
  }
  if (!body.empty()) text += chunk(body);
  return text + "0\r\n\r\n";
}

ScriptedServer::ScriptedServer(std::vector<Reply> script) : script_(script.begin(), script.end()) {
  const SocketStatus listening = listener_.ListenOnLoopback();
  if (listening != SocketStatus::Ok)
    throw std::runtime_error(std::string("scripted server cannot listen: ") + platform::to_string(listening));
  // Started last, so a failed listen throws with no thread left to join.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() { Stop(); }

// May be called more than once: after the first join the thread is no longer joinable. A send in
// progress is not cut short by the flag.
void ScriptedServer::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void ScriptedServer::Add(Reply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

std::string ScriptedServer::Url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + std::string(target);
}

// Returns a copy made under the lock, since the server thread may append at any moment.
std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int ScriptedServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool ScriptedServer::NextReply(Reply& reply) {
  std::lock_guard lock(mutex_);
  if (script_.empty()) return false;
  reply = std::move(script_.front());
  script_.pop_front();
  return true;
}

void ScriptedServer::Serve() {
  while (!stopping_) {
    platform::TcpSocket peer;
    const SocketStatus accepted = listener_.Accept(kPollSlice, peer);
    if (accepted == SocketStatus::Timeout) continue;
    if (accepted != SocketStatus::Ok) {
      // A failing accept returns at once; don't spin on it.
      std::this_thread::sleep_for(kPollSlice);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    timeline_.Accepted();
    ServeConnection(peer);
  }
}

// The check for an unasked reply is repeated before each read, so one queued behind a normal reply
// goes out right after it. One added while ReadRequest is already waiting is used as the answer to
// that request.
void ScriptedServer::ServeConnection(platform::TcpSocket& peer) {
  while (!stopping_ && peer.IsOpen()) {
    Reply reply;
    if (NextUnaskedReply(reply)) {
      if (!Play(reply, peer)) return;
      continue;
    }
    std::string request;
    if (!ReadRequest(peer, request)) return;
    {
      // Recorded before the reply is taken, so a test that has its answer also finds the request,
      // and a request the script has no reply for is still listed.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    if (!NextReply(reply) || !Play(reply, peer)) return;
  }
}

bool ScriptedServer::NextUnaskedReply(Reply& reply) {
  std::lock_guard lock(mutex_);
  if (script_.empty() || script_.front().ReadsRequest()) return false;
  reply = std::move(script_.front());
  script_.pop_front();
  return true;
}

bool ScriptedServer::ReadRequest(platform::TcpSocket& peer, std::string& request) {
  // One deadline for the whole head, not for each receive. A connection left idle after a reply is
  // therefore given up after kRequestTimeout, and the next client can be served.
  const auto deadline = std::chrono::steady_clock::now() + kRequestTimeout;
  char buffer[4096];
  while (request.find(kEndOfHead) == std::string::npos) {
    if (stopping_ || request.size() > kMaxRequestBytes || std::chrono::steady_clock::now() > deadline) return false;
    const auto got = peer.Receive(buffer, sizeof buffer, kPollSlice);
    if (got.status == SocketStatus::Timeout) continue;
    if (got.status != SocketStatus::Ok) return false;
    request.append(buffer, got.bytes);
  }
  // Whatever came after the empty line belongs to a request we never asked to see.
  request.resize(request.find(kEndOfHead) + kEndOfHead.size());
  return true;
}

// False means the server is stopping. A time already past returns without sleeping, which is how
// Play catches up when it runs late.
bool ScriptedServer::SleepUnlessStopped(std::chrono::steady_clock::time_point until) {
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(
        std::min(kPollSlice, std::chrono::duration_cast<Milliseconds>(until - std::chrono::steady_clock::now())));
  }
  return !stopping_;
}

void ScriptedServer::WaitForClientToLeave(platform::TcpSocket& peer) {
  char sink[4096];
  while (!stopping_) {
    // Received bytes are thrown away. A timeout only means a silent client; any other status but
    // Ok means it has gone.
    const auto got = peer.Receive(sink, sizeof sink, kPollSlice);
    if (got.status != SocketStatus::Ok && got.status != SocketStatus::Timeout) return;
  }
}

bool ScriptedServer::Play(const Reply& reply, platform::TcpSocket& peer) {
  for (const Reply::Step& step : reply.Steps()) {
    switch (step.kind) {
      case Reply::Kind::Send: {
        const std::size_t piece = step.piece == 0 ? step.bytes.size() : step.piece;
        // Paced by one clock: on a busy machine a late piece does not delay all the later ones.
        auto next = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < step.bytes.size(); at += piece) {
          const std::size_t size = std::min(piece, step.bytes.size() - at);
          timeline_.Sent();
          if (peer.SendAll(step.bytes.data() + at, size, kRequestTimeout) != SocketStatus::Ok) return false;
          next += step.delay;
          if (at + size < step.bytes.size() && !SleepUnlessStopped(next)) return false;
        }
        break;
      }
      case Reply::Kind::Pause:
        if (!SleepUnlessStopped(std::chrono::steady_clock::now() + step.delay)) return false;
        break;
      case Reply::Kind::Await:
        while (!step.until())
          if (!SleepUnlessStopped(std::chrono::steady_clock::now() + kPollSlice)) return false;
        break;
      case Reply::Kind::Stall:
        WaitForClientToLeave(peer);
        return false;
      case Reply::Kind::Close:
        timeline_.Sent();
        peer.Close();
        return false;
      case Reply::Kind::Reset:
        timeline_.Sent();
        peer.Reset();
        return false;
    }
  }
  return true;
}

}  // namespace sdtest
