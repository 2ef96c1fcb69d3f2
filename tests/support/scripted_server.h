// A scripted HTTP server on 127.0.0.1 for tests, native and under Wine. It runs on its own
// thread, takes connections one after another, records every request exactly as it arrived,
// and answers each request with the next Reply of its script: bytes to send (whole or in timed
// pieces), pauses, a stall, an orderly close or a reset.
//
//   sdtest::ScriptedServer server({sdtest::Reply().Send(sdtest::Response(200, {"Content-Length: 2"}, "ok"))});
//   client.Get(server.Url("/file"), sink);
//   EXPECT_EQ(server.Requests().at(0), "GET /file HTTP/1.1\r\n...");
//
// After a reply's last step the connection stays open for the next request unless the reply
// ended in Close() or Reset(). A request that finds the script used up gets its connection
// closed without an answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "tests/support/server_times.h"
#include "tests/support/tcp_listener.h"

namespace sdtest {

using Milliseconds = std::chrono::milliseconds;

class Reply {
 public:
  enum class Kind { Send, Pause, Await, Stall, Close, Reset };
  struct Step {
    Kind kind;
    std::string bytes;
    std::size_t piece = 0;             // Send: bytes per write, 0 = all at once
    Milliseconds delay{0};             // Send: after each piece but the last; Pause: how long
    std::function<bool()> until = {};  // Await: what the server waits for
  };

  Reply& Send(std::string bytes);
  // bytes in writes of piece bytes with delay after each but the last (a slow server).
  Reply& SendPaced(std::string bytes, std::size_t piece, Milliseconds delay);
  Reply& Pause(Milliseconds delay);
  // Sends nothing more until done() holds, asked on the server's thread: a test says from the
  // client's side that it has read what came so far (its notification came), so the next bytes
  // come in a receive of their own however late a loaded machine lets the client read.
  Reply& Await(std::function<bool()> done);
  // Sends nothing more and keeps the connection open until the client closes it or the
  // server stops: the client's timeout has to end the transfer.
  Reply& Stall();
  // Orderly close after what was sent: a close-delimited body ends here.
  Reply& Close();
  // Abortive close: the client sees a connection reset. (Under Wine the zero linger is ignored
  // and the client reads an orderly end instead.)
  Reply& Reset();
  // Answers as soon as the connection is open, before the request has arrived; the request is
  // then not waited for and not recorded.
  Reply& WithoutReadingRequest();

  const std::vector<Step>& Steps() const { return steps_; }
  bool ReadsRequest() const { return reads_request_; }

 private:
  std::vector<Step> steps_;
  bool reads_request_ = true;
};

// A raw response: status line "HTTP/1.1 <status> <reason>", the header lines as given, an empty
// line and the body. Nothing is added, so a test states every header it sends.
std::string Response(int status, const std::vector<std::string>& headers, std::string_view body = {},
                     std::string_view reason = "Reason");
// body in the chunked coding, in chunks of the given sizes (whatever is left goes in one more).
std::string Chunked(std::string_view body, const std::vector<std::size_t>& chunk_sizes);

class ScriptedServer {
 public:
  static constexpr std::size_t kMaxRequestBytes = 64 * 1024;
  static constexpr Milliseconds kRequestTimeout{10000};

  // Starts listening on a free port of 127.0.0.1 and serving; throws std::runtime_error when it
  // cannot listen.
  explicit ScriptedServer(std::vector<Reply> script = {});
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Appends to the script while the server runs.
  void Add(Reply reply);

  std::uint16_t Port() const { return listener_.Port(); }
  // "http://127.0.0.1:<port>" + target.
  std::string Url(std::string_view target) const;
  // Every request so far, byte for byte up to and including its empty line.
  std::vector<std::string> Requests() const;
  // Connections accepted so far.
  int ConnectionCount() const;
  // When the first connection was taken and when the server last sent, closed or reset.
  ServerTimes Times() const { return timeline_.Times(); }
  // Stops serving and joins the thread; the destructor does this too.
  void Stop();

 private:
  void Serve();
  void ServeConnection(platform::TcpSocket& peer);
  bool ReadRequest(platform::TcpSocket& peer, std::string& request);
  bool NextReply(Reply& reply);
  // The next reply when it is one that answers before the request arrives.
  bool NextUnaskedReply(Reply& reply);
  // Runs a reply; false when the connection is finished (closed, reset, or the client left).
  bool Play(const Reply& reply, platform::TcpSocket& peer);
  bool SleepUnlessStopped(std::chrono::steady_clock::time_point until);
  void WaitForClientToLeave(platform::TcpSocket& peer);

  TcpListener listener_;
  mutable std::mutex mutex_;
  std::deque<Reply> script_;
  std::vector<std::string> requests_;
  int connections_ = 0;
  ServerTimeline timeline_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace sdtest
