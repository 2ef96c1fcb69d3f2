// sd_sha256sum [--engine=portable|shani] [--as-program] FILE...
// Prints "digest  name" per file, like sha256sum, through crypto::Sha256. The options are for
// comparisons: force an engine; --as-program hashes the way the installer action checks a
// fetched file (platform::HeldFile, ui::DigestOf: the same code, on this one thread), where the
// default reads ahead on a second thread, which the program does not.
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "crypto/sha256.h"
#include "platform/file.h"
#include "ui/file_digest.h"

namespace {

// Large reads: under Wine each one also costs a trip through its file layer.
constexpr std::size_t kReadSize = 2 << 20;

// Reads a file on a second thread into a ring of buffers. Copying a block out of the page
// cache costs about a quarter of what hashing it does; done meanwhile, it no longer adds up.
// The reader is the faster side, so it runs ahead, fills the ring and sleeps until half of
// it is free again: one wake-up per 8 MiB, which matters under Wine, where waking a thread
// through winpthreads costs a few hundred microseconds (measured: a wake-up per MiB made the
// Wine run slower than reading and hashing in turn).
class ReadAhead {
 public:
  explicit ReadAhead(std::FILE* file) : file_(file) {
    for (auto& b : buffers_) b = std::make_unique<unsigned char[]>(kReadSize);
    worker_ = std::thread([this] { Fill(); });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    reader_wake_.notify_one();
    worker_.join();
  }

  // The next part of the file, valid until the next call; empty at the end of the file or
  // after a read error (then failed() tells).
  std::span<const unsigned char> Next() {
    bool wake_reader = false;
    std::unique_lock lock(mutex_);
    if (holding_) {
      ++consumed_;
      holding_ = false;
      if (reader_waiting_ && consumed_ + kSlots - produced_ >= kSlots / 2) {
        reader_waiting_ = false;
        wake_reader = true;
      }
    }
    if (produced_ == consumed_ && !finished_) {
      hasher_waiting_ = true;
      hasher_wake_.wait(lock, [this] { return produced_ > consumed_ || finished_; });
    }
    std::span<const unsigned char> part;
    if (produced_ > consumed_) {
      holding_ = true;
      const std::size_t slot = consumed_ % kSlots;
      part = {buffers_[slot].get(), sizes_[slot]};
    }
    lock.unlock();
    if (wake_reader) reader_wake_.notify_one();
    return part;
  }

  bool failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  static constexpr std::size_t kSlots = 8;

  void Fill() {
    for (;;) {
      std::size_t slot;
      {
        std::unique_lock lock(mutex_);
        // Slots consumed_ .. produced_-1 are filled (the hasher holds consumed_); the ring is
        // full when all of them are.
        if (produced_ == consumed_ + kSlots) {
          reader_waiting_ = true;
          reader_wake_.wait(lock, [this] { return !reader_waiting_ || stop_; });
        }
        if (stop_) return;
        slot = produced_ % kSlots;
      }
      const std::size_t got = std::fread(buffers_[slot].get(), 1, kReadSize, file_);
      const bool error = std::ferror(file_) != 0;
      bool wake_hasher = false;
      {
        std::lock_guard lock(mutex_);
        if (got != 0) {
          sizes_[slot] = got;
          ++produced_;
        }
        // fread comes back short only at the end of the file or on an error.
        if (got < kReadSize) {
          finished_ = true;
          failed_ = error;
        }
        wake_hasher = hasher_waiting_;
        hasher_waiting_ = false;
      }
      if (wake_hasher) hasher_wake_.notify_one();
      if (got < kReadSize) return;
    }
  }

  std::FILE* const file_;
  std::array<std::unique_ptr<unsigned char[]>, kSlots> buffers_;
  std::array<std::size_t, kSlots> sizes_{};
  mutable std::mutex mutex_;
  std::condition_variable reader_wake_;
  std::condition_variable hasher_wake_;
  std::uint64_t produced_ = 0;  // blocks read so far
  std::uint64_t consumed_ = 0;  // blocks the hasher is done with
  bool holding_ = false;        // the hasher holds block consumed_
  bool reader_waiting_ = false;
  bool hasher_waiting_ = false;
  bool finished_ = false;
  bool failed_ = false;
  bool stop_ = false;
  std::thread worker_;  // last: starts once everything above exists
};

std::optional<crypto::Sha256Digest> HashWithReadAhead(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) {
    std::fprintf(stderr, "sd_sha256sum: %s: %s\n", name, std::strerror(errno));
    return std::nullopt;
  }
  // Reads go straight into our buffers; a stdio buffer would only add a copy.
  std::setvbuf(f, nullptr, _IONBF, 0);
  crypto::Sha256 hash;
  bool failed;
  {
    ReadAhead reader(f);
    for (auto part = reader.Next(); !part.empty(); part = reader.Next()) hash.Update(part.data(), part.size());
    failed = reader.failed();
  }
  std::fclose(f);
  if (failed) {
    std::fprintf(stderr, "sd_sha256sum: %s: read error\n", name);
    return std::nullopt;
  }
  return hash.Final();
}

std::optional<crypto::Sha256Digest> HashAsProgram(const char* name) {
  try {
    platform::HeldFile file = platform::HeldFile::Open(name);
    return ui::DigestOf(file);
  } catch (const platform::FileError& e) {
    std::fprintf(stderr, "sd_sha256sum: %s: %s\n", name, e.what());
    return std::nullopt;
  }
}

bool HashFile(const char* name, bool as_program) {
  const std::optional<crypto::Sha256Digest> digest = as_program ? HashAsProgram(name) : HashWithReadAhead(name);
  if (digest) std::printf("%s  %s\n", crypto::ToHex(*digest).c_str(), name);
  return digest.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool as_program = false;
  for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
    const std::string_view arg = argv[first];
    if (arg == "--as-program") {
      as_program = true;
    } else if (arg == "--engine=portable" || arg == "--engine=shani") {
      if (!crypto::ForceSha256Engine(arg == "--engine=shani" ? crypto::Sha256Engine::ShaNi
                                                             : crypto::Sha256Engine::Portable)) {
        std::fprintf(stderr, "sd_sha256sum: %s: that engine cannot run here\n", argv[first]);
        return 2;
      }
    } else {
      first = argc;  // an unknown option: show the usage
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: sd_sha256sum [--engine=portable|shani] [--as-program] FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    if (!HashFile(argv[i], as_program)) status = 1;
  }
  return status;
}
