// A directory of one test's own under the system's temporary directory: made when the test's
// fixture is, removed with everything in it when the fixture goes. Its name carries the process,
// the time and the test: other build trees run the same tests at the same time, Wine hands out
// the same process ids run after run, and a setup that a test started may still hold its files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace sdtest {

class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix) : path_(std::filesystem::temp_directory_path() / Name(prefix)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  static std::string Name(std::string_view prefix) {
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = ::getpid();
#endif
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(prefix) + "-" + std::to_string(process) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
           (test ? test->name() : "");
  }

  std::filesystem::path path_;
};

}  // namespace sdtest
