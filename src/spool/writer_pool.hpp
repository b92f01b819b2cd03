// Writes the copies of one run on a small pool of writer threads, so that
// their flushes to disk overlap (the file system commits flushes that come
// together in one go) while everything the run reports keeps the order in
// which the copies were handed in.
//
// Each copy is made (by the caller's render function), written, flushed and
// closed under its temporary name by whichever writer thread is free; then,
// one at a time and strictly in
// hand-in order, it is renamed to its .sub name and reported. So a .sub name
// still only ever names a complete, flushed copy, the .sub names appear in
// recipient order (a crash leaves the first k copies and at most the
// temporaries in flight), and the report for copy i comes right after its
// rename, before anything about copy i + 1.
//
// Failures: a failing step fails exactly that copy; its report carries the
// step's error, and the copies around it go on. A thread that cannot be
// started leaves the run with fewer writers (none: one copy at a time in the
// caller's thread). Running out of memory on a writer thread (an allocation
// that fails, or a render that declines with base::Code::kOutOfMemory)
// stops the pool: nothing is thrown across threads, the caller sees
// out_of_memory() and hands in no more.
//
// Limits: at most capacity() = kCopiesPerThread x threads copies in flight,
// whatever the number of recipients; threads are at most kMaxWriteThreads.
// Copies are also bounded by the memory they hold of their own: a copy is
// made only while the copies made and not yet reported hold less than
// kMaxBytesInFlight with it (counted as large as the last copy made until
// it is made; none but the oldest before the first is made), except the oldest one not yet
// reported, which is always made, so at least one copy is in flight whatever its size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "spool/submission.hpp"

namespace spool {

// More threads than this stop paying: the device's queue is full and each
// thread only adds its stack and a share of the lock.
inline constexpr unsigned kMaxWriteThreads = 8;
// Copies in flight per writer: beyond the one each thread writes, room for
// copies that are done and wait for their turn to be renamed, so that one
// slow flush at the head does not leave the other threads without work.
inline constexpr std::size_t kCopiesPerThread = 4;
// Memory the copies in flight may hold of their own at once (beyond what
// they share with the message): a run's copies are alike, so a large one
// means all are, and many of them at once would grow the run's memory with
// the number of writers instead of the message.
inline constexpr std::size_t kMaxBytesInFlight = 8 * 1024 * 1024;

class WriterPool {
 public:
  // Makes the copy of the entry in `slot` and returns it as pieces in order,
  // which must stay valid until that entry's report returns. Called on a
  // writer thread, for several slots at once, one call per entry. Declines
  // only when the run must stop (memory ran out): the entry is then never
  // reported, and the pool stops.
  using Render = std::function<base::Result<std::span<const std::string_view>>(std::size_t slot)>;
  // Called once per entry, in hand-in order, one call at a time, from the
  // thread that finishes the entry's turn (a writer thread or the caller's):
  // the entry's slot, and the copy's final path or its failing step's error;
  // nullptr for an entry with nothing to write.
  using Report = std::function<void(std::size_t slot, const base::Result<std::string>* written)>;
  // The bytes the copy render just made for `slot` holds of its own, until
  // its report returns; called on the same thread right after render. Without
  // one, a copy counts with all its bytes.
  using Held = std::function<std::size_t(std::size_t slot)>;

  // `writer` and everything `render` and `report` reach must outlive the
  // pool. With one thread (or when none can be started) every entry is made,
  // written and reported within write() or skip(), one at a time.
  WriterPool(SubmissionWriter& writer, unsigned threads, Render render, Report report,
             Held held = nullptr);
  // Stops the threads after the copies they hold; entries not yet reported
  // then stay unreported (only when the run ends early).
  ~WriterPool();
  WriterPool(const WriterPool&) = delete;
  WriterPool& operator=(const WriterPool&) = delete;

  // At most this many entries are handed in and not yet reported.
  std::size_t capacity() const { return ring_.size(); }

  // Waits until the slot of the next entry is free (its last entry
  // reported) and returns it, 0 .. capacity() - 1. The caller keeps what
  // render needs, and what a copy's pieces point into, per slot. Once the
  // pool has stopped (out_of_memory()) it waits no more, and entries handed
  // in are dropped.
  std::size_t next_slot();
  // Hands in the next entry, in the slot next_slot() returned: a copy that
  // render makes.
  void write();
  // Hands in the next entry with nothing to write; it is reported in turn.
  void skip();
  // Waits until every entry handed in is reported (or the pool stopped),
  // then stops the threads.
  void finish();
  // Whether memory ran out on a writer thread or in a render: the entries
  // not reported by then never will be.
  bool out_of_memory();

 private:
  struct Entry {
    enum class State { kFree, kQueued, kWriting, kReady };
    State state = State::kFree;
    bool has_copy = false;
    std::uint64_t time = 0;
    std::size_t held = 0;  // counted in held_bytes_ from the start of its making
    std::optional<base::Result<TemporaryCopy>> written;
  };

  void run_writer();
  void write_entry(std::unique_lock<std::mutex>& lock);
  // Reports every entry from the oldest on whose turn has come, unless
  // another thread is at it already. Called with the lock held.
  void report_ready(std::unique_lock<std::mutex>& lock);
  void stop_for_lack_of_memory(std::unique_lock<std::mutex>& lock);
  void stop_threads();

  SubmissionWriter& writer_;
  Render render_;
  Report report_;
  Held held_;
  std::vector<Entry> ring_;
  std::vector<std::thread> threads_;

  std::mutex lock_;
  std::condition_variable work_;  // writers wait here for entries
  std::condition_variable done_;  // the caller waits here for reports
  std::uint64_t handed_ = 0;      // entries handed in
  std::uint64_t taken_ = 0;       // entries a writer thread has looked at
  std::uint64_t reported_ = 0;    // entries reported
  std::size_t held_bytes_ = 0;    // held by copies being made or made and not yet reported
  std::size_t last_held_ = 0;     // what the last copy made held
  unsigned memory_waiters_ = 0;   // writers waiting until a copy may be made
  bool measured_ = false;         // a copy has been made, so last_held_ tells
  bool reporting_ = false;
  bool stopping_ = false;
  bool out_of_memory_ = false;  // a writer thread or a render ran out
};

}  // namespace spool
