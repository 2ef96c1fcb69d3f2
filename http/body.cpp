#include "http/body.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "http/error.h"
#include "http/limits.h"

namespace http {
namespace {

// A close-delimited body may outgrow the 32-bit count of the notifications.
std::int32_t SaturatedCount(std::uint64_t count) {
  return static_cast<std::int32_t>(std::min(count, std::uint64_t{kMaxBodyBytes}));
}

// Sinks throw whatever their platform throws; the client's callers get one error type.
template <typename Fn>
void IntoSink(Fn&& fn) {
  try {
    fn();
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    throw HttpError(Error::Sink, e.what());
  }
}

void Write(BodySink& sink, std::string_view bytes) {
  if (!bytes.empty()) IntoSink([&] { sink.Write(bytes.data(), bytes.size()); });
}

// begin(total) ... end, with end also on the way out of a failure.
template <typename Fn>
void WorkScope(const WorkEvents& events, std::int32_t total, Fn&& read) {
  events.begin(total);
  try {
    read();
  } catch (...) {
    events.end();
    throw;
  }
  events.end();
}

// Received bytes reach the sink in writes of up to InputBuffer::kCapacity: the receives lie
// side by side in the input buffer and are written from there, so they are never copied.
// Everything received is written before the reader returns, and before a failure leaves it.
class GatheredWrites {
 public:
  GatheredWrites(InputBuffer& in, BodySink& sink) : in_(in), sink_(sink) {}
  GatheredWrites(const GatheredWrites&) = delete;
  GatheredWrites& operator=(const GatheredWrites&) = delete;

  // One receive of at most max bytes (0 when the peer closed), owed to the sink from now on.
  std::size_t Receive(std::size_t max) {
    if (in_.Buffered() > 0) {  // bytes that came with a line: not beside the gathered ones
      Flush();
      const std::string_view got = in_.Receive(max);
      Write(sink_, got);
      return got.size();
    }
    if (in_.AppendRoom() < std::min(max, kMaxReceiveBytes)) Flush();
    const std::string_view got = in_.ReceiveAppend(max);
    if (size_ == 0) first_ = got.data();
    size_ += got.size();
    return got.size();
  }

  void Flush() {
    const std::string_view bytes(first_, std::exchange(size_, 0));
    Write(sink_, bytes);
    in_.Rewind();
  }

  // On the way out of a failure: what arrived still goes to the sink, and the failure that
  // ended the transfer is the one reported.
  void FlushQuietly() noexcept {
    try {
      Flush();
    } catch (...) {
    }
  }

 private:
  InputBuffer& in_;
  BodySink& sink_;
  const char* first_ = nullptr;
  std::size_t size_ = 0;
};

// Reads with gathered writes, flushed on return and on a throw.
template <typename Fn>
void WithGatheredWrites(InputBuffer& in, BodySink& sink, Fn&& read) {
  GatheredWrites writes(in, sink);
  try {
    read(writes);
  } catch (...) {
    writes.FlushQuietly();
    throw;
  }
  writes.Flush();
}

[[noreturn]] void FailPastTheBound(const char* where) {
  throw HttpError(Error::BodyTooLarge, std::string(where) + " past the expected size");
}

// Exactly length bytes, never more from the stream: the file was extended to that length
// first, so a transfer that breaks off leaves it at full size with a zero tail. A length past
// what is left of the bound fails before anything is reserved.
void ReadCounted(InputBuffer& in, std::int32_t length, BodySink& sink, const WorkEvents& events, std::uint64_t& room) {
  if (static_cast<std::uint64_t>(length) > room) FailPastTheBound("the announced length runs");
  room -= static_cast<std::uint64_t>(length);
  WorkScope(events, length, [&] {
    IntoSink([&] { sink.Reserve(static_cast<std::uint32_t>(length)); });
    std::size_t left = static_cast<std::size_t>(length);
    const std::string_view early = in.TakeBuffered(left);
    Write(sink, early);
    left -= early.size();
    WithGatheredWrites(in, sink, [&](GatheredWrites& writes) {
      std::uint64_t count = 0;
      while (left > 0) {
        const std::size_t got = writes.Receive(std::min(left, kMaxReceiveBytes));
        if (got == 0) throw HttpError(Error::ClosedEarly, "connection closed inside the body");
        left -= got;
        count += got;
        events.progress(SaturatedCount(count));
      }
    });
  });
}

std::size_t UpTo(std::uint64_t room) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(room, kMaxReceiveBytes));
}

void ReadUntilClose(InputBuffer& in, BodySink& sink, const WorkEvents& events, std::uint64_t& room) {
  WorkScope(events, 0, [&] {
    const std::string_view early = in.TakeBuffered(UpTo(room));
    Write(sink, early);
    room -= early.size();
    WithGatheredWrites(in, sink, [&](GatheredWrites& writes) {
      std::uint64_t count = 0;
      for (;;) {
        if (room == 0) {
          // Only the close may follow; a byte more is past the bound and is not written. The
          // gathered bytes go first: the probe's receive reuses their place in the buffer.
          writes.Flush();
          if (!in.Receive(1).empty()) FailPastTheBound("the body runs on");
          return;
        }
        const std::size_t got = writes.Receive(UpTo(room));
        if (got == 0) return;
        room -= got;
        count += got;
        events.progress(SaturatedCount(count));
      }
    });
  });
}

// A line the chunked coding needs; Closed is fine only where the body is already complete.
InputBuffer::Line ReadChunkLine(InputBuffer& in, bool closing_allowed) {
  const InputBuffer::Line line = in.ReadLine(kMaxLineBytes);
  if (line.status == InputBuffer::LineStatus::TooLong) throw HttpError(Error::BadChunkSize, "chunk line too long");
  if (line.status == InputBuffer::LineStatus::Closed && !closing_allowed)
    throw HttpError(Error::ClosedEarly, "connection closed inside the chunked body");
  return line;
}

void ReadChunks(InputBuffer& in, BodySink& sink, const WorkEvents& events, std::uint64_t& room) {
  for (;;) {
    std::int32_t size = 0;
    switch (ParseChunkSize(ReadChunkLine(in, false).text, size)) {
      case ChunkSizeResult::TooLarge:
        throw HttpError(Error::BadChunkSize, "chunk size over the largest body");
      case ChunkSizeResult::NotHex:
        size = 0;
        break;
      case ChunkSizeResult::Size:
        break;
    }
    if (size == 0) {
      // The last chunk's line end; a server that closes instead has still sent the whole body.
      ReadChunkLine(in, true);
      return;
    }
    ReadCounted(in, size, sink, events, room);
    ReadChunkLine(in, false);
  }
}

}  // namespace

void ReadBody(InputBuffer& in, const BodyFraming& framing, BodySink& sink, const WorkEvents& events,
              std::uint64_t max_bytes) {
  std::uint64_t room = max_bytes;
  switch (framing.framing) {
    case Framing::Empty:
      return WorkScope(events, 0, [] {});
    case Framing::Length:
      return ReadCounted(in, framing.length, sink, events, room);
    case Framing::Chunked:
      return ReadChunks(in, sink, events, room);
    case Framing::UntilClose:
      return ReadUntilClose(in, sink, events, room);
  }
}

}  // namespace http
