#include "platform/host/QueuedCardSink.h"

#include <algorithm>
#include <cstring>

namespace emesig {

namespace {
// How long the program thread waits for room at a time, when the queue is full.
constexpr int64_t kRoomWaitNs = 10'000'000;
}  // namespace

QueuedCardSink::QueuedCardSink(CardSink& target, size_t queueBytes) : target_(target), bytes_(queueBytes) {
  writer_ = std::thread([this] { Write(); });
}

void QueuedCardSink::Start(double bytesPerSecond) { Put({bytes_.Written(), bytesPerSecond}); }

void QueuedCardSink::Stop() { Put({bytes_.Written(), 0}); }

void QueuedCardSink::Put(Mark mark) {
  std::span<Mark> room = marks_.AcquireWrite(1);
  while (room.empty()) {
    wake_.Ring();
    room_.Wait(kRoomWaitNs);
    room = marks_.AcquireWrite(1);
  }
  room[0] = mark;
  marks_.CommitWrite(1);
  wake_.Ring();
}

void QueuedCardSink::Play(std::span<const uint8_t> bytes) {
  if (failed_.load(std::memory_order_acquire) && !failureThrown_) {
    failureThrown_ = true;
    throw *failure_;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    std::span<uint8_t> room = bytes_.AcquireWrite(bytes.size() - done);
    if (room.empty()) {
      // A disk a minute behind: the recording stays whole, the card waits.
      ++waits_;
      wake_.Ring();
      room_.Wait(kRoomWaitNs);
      continue;
    }
    std::memcpy(room.data(), bytes.data() + done, room.size());
    bytes_.CommitWrite(room.size());
    done += room.size();
  }
  // Most bytes wait for the writer's nap; a queue filling fast wakes it, once.
  bool filling = bytes_.Written() - bytes_.Read() >= bytes_.Capacity() / 4;
  if (filling && !asked_) wake_.Ring();
  asked_ = filling;
}

void QueuedCardSink::Deliver(uint64_t upTo) {
  while (bytes_.Read() < upTo) {
    std::span<const uint8_t> queued = bytes_.AcquireRead(static_cast<size_t>(upTo - bytes_.Read()));
    Guarded([&] { target_.Play(queued); });
    bytes_.CommitRead(queued.size());
  }
}

template <typename Call>
void QueuedCardSink::Guarded(Call call) {
  if (failed_.load(std::memory_order_relaxed)) return;  // only this thread sets it
  try {
    call();
  } catch (const HostStop& stop) {
    failure_ = stop;
    failed_.store(true, std::memory_order_release);
  }
}

void QueuedCardSink::Write() {
  for (;;) {
    bool finishing = finishing_.load(std::memory_order_acquire);
    for (;;) {
      // Looked at before the marks: a mark put after this look lies at or past it.
      uint64_t written = bytes_.Written();
      std::span<const Mark> mark = marks_.AcquireRead(1);
      Deliver(mark.empty() ? written : mark[0].at);
      if (mark.empty()) break;
      if (mark[0].startRate > 0) {
        Guarded([&] { target_.Start(mark[0].startRate); });
      } else {
        Guarded([&] { target_.Stop(); });
      }
      marks_.CommitRead(1);
    }
    room_.Ring();
    // Finishing was seen before the last look: all that came before it is delivered.
    if (finishing) return;
    wake_.Wait(kWriterNapNs);
  }
}

void QueuedCardSink::Finish() {
  if (!writer_.joinable()) return;
  finishing_.store(true, std::memory_order_release);
  wake_.Ring();
  writer_.join();
}

}  // namespace emesig
