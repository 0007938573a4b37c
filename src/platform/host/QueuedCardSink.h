#pragma once
// Hands the card's bytes to another sink on a thread of its own, so that sink's file
// I/O never stalls the program thread. A write or a flush on a busy disk can block for
// hundreds of milliseconds (measured: the journal of a disk taking gigabytes of other
// writes), and on the card's path that starves the live sound. Every byte arrives, in
// order, with the sink's Start and Stop in their places among them.
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/host/Doorbell.h"
#include "platform/host/SpscRing.h"
#include "platform/pc/CardSink.h"
#include "platform/pc/HostStop.h"

namespace emesig {

class QueuedCardSink final : public CardSink {
 public:
  // Bytes the queue holds: a minute of the card's output, far more than any stall of a
  // working disk. Only a disk that falls that far behind makes the program thread wait.
  static constexpr size_t kQueueBytes = 1 << 20;
  // The writer looks at the queue at least this often, and is woken sooner once a
  // quarter of it is taken (a busy --fast run) or at the card's Start and Stop. Each
  // look is a wake of its own beside the sound's 25 a second; at this pace a killed run
  // leaves at most half a second of the card's bytes unwritten.
  static constexpr int64_t kWriterNapNs = 500'000'000;

  explicit QueuedCardSink(CardSink& target, size_t queueBytes = kQueueBytes);
  ~QueuedCardSink() override { Finish(); }
  QueuedCardSink(const QueuedCardSink&) = delete;
  QueuedCardSink& operator=(const QueuedCardSink&) = delete;

  void Start(double bytesPerSecond) override;
  // Throws the HostStop the target threw on the writer thread (a recording that can no
  // longer be written), once, at the first Play after it.
  void Play(std::span<const uint8_t> bytes) override;
  void Stop() override;

  // Everything queued reaches the target, then the writer thread ends; the target is
  // then the caller's again. Later calls do nothing.
  void Finish();
  // Times Play found the queue full and waited for the writer.
  uint64_t Waits() const { return waits_; }

 private:
  // A Start or a Stop, placed after the bytes queued before it.
  struct Mark {
    uint64_t at = 0;
    double startRate = 0;  // 0: a Stop
  };
  void Put(Mark mark);
  void Write();
  void Deliver(uint64_t upTo);
  // Runs one of the target's calls on the writer thread; a HostStop it throws is kept
  // for the program thread, and the target is not called again.
  template <typename Call>
  void Guarded(Call call);

  CardSink& target_;
  SpscRing<uint8_t> bytes_;
  SpscRing<Mark> marks_{64};
  Doorbell wake_;  // the writer waits on it
  Doorbell room_;  // the program thread waits on it, only when the queue is full
  std::atomic<bool> finishing_{false};
  std::optional<HostStop> failure_;  // written by the writer before failed_ is set
  std::atomic<bool> failed_{false};
  bool failureThrown_ = false;
  bool asked_ = false;  // the writer was woken for the queue's quarter
  uint64_t waits_ = 0;
  std::thread writer_;
};

}  // namespace emesig
