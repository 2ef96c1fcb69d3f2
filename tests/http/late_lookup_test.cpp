// The name lookup inside the head's deadline, timed against a resolver that answers late: the
// system's own resolver asks the DNS server of tests/http/late_resolver.py, which runs these tests
// (ctest http_late_lookup); elsewhere they are skipped. Natively the lookup is glibc's
// getaddrinfo, under Wine WSAAsyncGetHostByName through Wine's Winsock to the same resolver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "memory_io.h"
#include "tests/support/scripted_server.h"

namespace {

using http::Error;
using sdtest::Reply;
using sdtest::Response;
using sdtest::ScriptedServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a loaded machine may add to a deadline the client keeps.
constexpr auto kLoadMargin = 3s;
// A lookup answered late in the head's deadline: the rest must get what is left, so the whole
// ends at the deadline, half the lookup's delay before a deadline taken anew after it would end.
constexpr auto kLateLookup = 3000ms;
constexpr auto kLateHead = 3500ms;
constexpr const char* kLateName = "late-3000.sd.test";

bool ResolverHere() { return std::getenv("SD_LATE_RESOLVER") != nullptr; }

// A port whose accept queue is full: a connect to it stalls.
std::uint16_t FullBacklogPort() {
  const char* port = std::getenv("SD_FULL_BACKLOG_PORT");
  return static_cast<std::uint16_t>(port ? std::atoi(port) : 0);
}

struct Outcome {
  std::optional<Error> error;
  std::chrono::milliseconds elapsed;
};

Outcome GetFrom(const std::string& host, std::uint16_t port, std::chrono::milliseconds head_timeout) {
  http::TIdHTTP client;
  client.HeadTimeout = head_timeout;
  httptest::MemorySink sink;
  const auto started = Clock::now();
  Outcome outcome{std::nullopt, {}};
  try {
    client.Get("http://" + host + ":" + std::to_string(port) + "/setup.exe", sink);
  } catch (const http::HttpError& e) {
    outcome.error = e.kind();
  }
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  return outcome;
}

class LateLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ResolverHere()) GTEST_SKIP() << "needs the late resolver (tests/http/late_resolver.py)";
  }
};

// The resolver is real: a name it answers late is reached, after its delay.
TEST_F(LateLookup, ALateAnswerWithinTheLimitIsUsed) {
  ScriptedServer server({Reply().Send(Response(200, {"Content-Length: 2"}, "ok"))});
  const Outcome outcome = GetFrom("late-1000.sd.test", server.Port(), 5000ms);
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_GE(outcome.elapsed, 990ms);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(LateLookup, NoAnswerEndsAtTheHeadsDeadline) {
  ScriptedServer server;
  const Outcome outcome = GetFrom("silent.sd.test", server.Port(), 2000ms);
  EXPECT_EQ(outcome.error, Error::Timeout);
  EXPECT_GE(outcome.elapsed, 1990ms);
  EXPECT_LT(outcome.elapsed, 2000ms + kLoadMargin) << "the resolver's own 30 s do not count";
  EXPECT_EQ(server.ConnectionCount(), 0);
}

// The connect, the request and the head get what the lookup left of the one deadline.
TEST_F(LateLookup, AnAnswerLateInTheLimitLeavesTheRestForTheConnect) {
#ifdef _WIN32
  GTEST_SKIP() << "under Wine a connect to a full accept queue at times fails early instead of waiting";
#endif
  ASSERT_NE(FullBacklogPort(), 0);
  const Outcome outcome = GetFrom(kLateName, FullBacklogPort(), kLateHead);
  EXPECT_EQ(outcome.error, Error::Timeout);
  EXPECT_GE(outcome.elapsed, kLateHead - 10ms);
  EXPECT_LT(outcome.elapsed, kLateHead + kLateLookup / 2);
}

TEST_F(LateLookup, AnAnswerLateInTheLimitLeavesTheRestForTheHead) {
  ScriptedServer server({Reply().Send("HTTP/1.1 200 OK\r\n").Stall()});
  const Outcome outcome = GetFrom(kLateName, server.Port(), kLateHead);
  EXPECT_EQ(outcome.error, Error::Timeout);
  EXPECT_GE(outcome.elapsed, kLateHead - 10ms);
  EXPECT_LT(outcome.elapsed, kLateHead + kLateLookup / 2);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The program's own limits, against what once kept the window frozen for 55 s: a resolver that
// answers after 25 s, then a server that never sends its head, end at 30 s, not 25 + 30.
TEST_F(LateLookup, TheProgramsThirtySecondsCoverTheLookup) {
  ScriptedServer server({Reply().Send("HTTP/1.1 200 OK\r\n").Stall()});
  const Outcome outcome = GetFrom("late-25000.sd.test", server.Port(), http::TIdHTTP().HeadTimeout);
  EXPECT_EQ(outcome.error, Error::Timeout);
  EXPECT_GE(outcome.elapsed, 29990ms);
  EXPECT_LT(outcome.elapsed, 30s + kLoadMargin);
  EXPECT_EQ(server.Requests().size(), 1u) << "the request went out inside the same 30 s";
  ::testing::Test::RecordProperty("elapsed_ms", std::to_string(outcome.elapsed.count()));
  std::printf("a lookup answered after 25 s and a head that never came: failed after %lld ms\n",
              static_cast<long long>(outcome.elapsed.count()));
}

}  // namespace
