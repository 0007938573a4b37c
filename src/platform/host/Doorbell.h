#pragma once
// One thread rings, one thread waits, with a bounded wait. Unlike the standard
// semaphore, a wait never spins (libstdc++'s yields a dozen times before it sleeps,
// which at a hundred waits a second was most of the live path's CPU), and a ring with
// nobody waiting makes no system call.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace emesig {

class Doorbell {
 public:
  // Any thread, also a real-time one: never blocks.
  void Ring() {
    rings_.fetch_add(1, std::memory_order_seq_cst);
    if (waiting_.load(std::memory_order_seq_cst)) Futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
  }

  // The waiting thread only: true once rung since the last Wait or Take (every ring
  // meanwhile counts as one), false after timeoutNs without a ring.
  bool Wait(int64_t timeoutNs) {
    if (Take()) return true;
    const int64_t deadline = MonotonicNs() + timeoutNs;
    waiting_.store(true, std::memory_order_seq_cst);
    // Looked at again after saying so: a ring in between is either seen here or wakes us.
    // A wake can also come late from a ring already seen (its ringer was between the
    // count and the wake-up), or from a signal: the wait then goes on to its deadline.
    for (int64_t left = timeoutNs; left > 0 && rings_.load(std::memory_order_seq_cst) == seen_;
         left = deadline - MonotonicNs()) {
      timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
      Futex(FUTEX_WAIT_PRIVATE, seen_, &timeout);  // returns at once if rung meanwhile
    }
    waiting_.store(false, std::memory_order_relaxed);
    return Take();
  }

  // The waiting thread only: whether it was rung since it last looked, without waiting.
  bool Take() {
    uint32_t rings = rings_.load(std::memory_order_acquire);
    bool rung = rings != seen_;
    seen_ = rings;
    return rung;
  }

 private:
  static int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }
  void Futex(int op, uint32_t value, const timespec* timeout) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&rings_), op, value, timeout, nullptr, 0);
  }

  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                std::atomic<uint32_t>::is_always_lock_free);
  std::atomic<uint32_t> rings_{0};
  std::atomic<bool> waiting_{false};
  uint32_t seen_ = 0;  // the waiting thread's own
};

}  // namespace emesig
