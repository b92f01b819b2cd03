#include "spool/writer_pool.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

namespace spool {

WriterPool::WriterPool(SubmissionWriter& writer, unsigned threads, Render render, Report report,
                       Held held)
    : writer_(writer),
      render_(std::move(render)),
      report_(std::move(report)),
      held_(std::move(held)) {
  threads = std::min(threads, kMaxWriteThreads);
  if (threads <= 1) {
    ring_.resize(1);
    return;
  }
  ring_.resize(kCopiesPerThread * threads);
  for (unsigned i = 0; i < threads; ++i) {
    // std::thread has no way but an exception to say the system refused a
    // thread; fewer writers only make the run slower.
    try {
      threads_.emplace_back([this] { run_writer(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads_.empty()) ring_.resize(1);  // no thread runs to see it change
}

WriterPool::~WriterPool() {
  stop_threads();
}

void WriterPool::stop_threads() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

bool WriterPool::out_of_memory() {
  std::lock_guard<std::mutex> guard(lock_);
  return out_of_memory_;
}

void WriterPool::stop_for_lack_of_memory(std::unique_lock<std::mutex>& lock) {
  if (!lock.owns_lock()) lock.lock();
  out_of_memory_ = true;
  stopping_ = true;
  lock.unlock();
  done_.notify_all();
  work_.notify_all();
}

std::size_t WriterPool::next_slot() {
  if (threads_.empty()) return 0;
  std::unique_lock<std::mutex> lock(lock_);
  done_.wait(lock, [this] { return out_of_memory_ || handed_ - reported_ < ring_.size(); });
  return static_cast<std::size_t>(handed_ % ring_.size());
}

void WriterPool::write() {
  if (threads_.empty()) {
    if (out_of_memory_) return;
    const auto pieces = render_(0);
    if (!pieces.ok()) {
      out_of_memory_ = true;
      return;
    }
    const base::Result<std::string> written = writer_.write_submission(pieces.value());
    report_(0, &written);
    return;
  }
  const std::uint64_t time = writer_.next_time();
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (out_of_memory_) return;
    Entry& e = ring_[handed_ % ring_.size()];
    e.state = Entry::State::kQueued;
    e.has_copy = true;
    e.time = time;
    ++handed_;
  }
  work_.notify_one();
}

void WriterPool::skip() {
  if (threads_.empty()) {
    if (!out_of_memory_) report_(0, nullptr);
    return;
  }
  std::unique_lock<std::mutex> lock(lock_);
  if (out_of_memory_) return;
  Entry& e = ring_[handed_ % ring_.size()];
  e.state = Entry::State::kReady;
  e.has_copy = false;
  ++handed_;
  report_ready(lock);
}

void WriterPool::finish() {
  if (threads_.empty()) return;
  {
    std::unique_lock<std::mutex> lock(lock_);
    done_.wait(lock, [this] { return out_of_memory_ || reported_ == handed_; });
  }
  stop_threads();
}

void WriterPool::run_writer() {
  std::unique_lock<std::mutex> lock(lock_);
  try {
    while (true) {
      work_.wait(lock, [this] { return stopping_ || std::max(taken_, reported_) < handed_; });
      if (stopping_) return;
      write_entry(lock);
    }
  } catch (...) {
    // Out of memory (the only exception the calls here can throw): the run
    // cannot go on. It ends here; the caller sees out_of_memory().
    stop_for_lack_of_memory(lock);
  }
}

void WriterPool::write_entry(std::unique_lock<std::mutex>& lock) {
  // An entry already reported (one with nothing to write) is passed over;
  // from there on the slot of `taken_` holds entry `taken_`.
  taken_ = std::max(taken_, reported_);
  const std::uint64_t index = taken_;
  const auto slot = static_cast<std::size_t>(index % ring_.size());
  Entry& e = ring_[slot];
  ++taken_;
  if (e.state != Entry::State::kQueued) return;
  e.state = Entry::State::kWriting;
  // The oldest copy not yet reported is always made: every later one waits
  // for its report, so holding it back could only stop the run. The others
  // wait until one copy shows how large they are.
  const auto may_make = [&] {
    return stopping_ || index == reported_ ||
           (measured_ && held_bytes_ + last_held_ <= kMaxBytesInFlight);
  };
  if (!may_make()) {
    ++memory_waiters_;
    work_.wait(lock, may_make);
    --memory_waiters_;
  }
  if (stopping_) return;
  e.held = last_held_;
  held_bytes_ += e.held;
  const std::uint64_t time = e.time;
  lock.unlock();
  const auto pieces = render_(slot);
  if (!pieces.ok()) {
    stop_for_lack_of_memory(lock);
    lock.lock();  // the writer's loop holds it and sees stopping_
    return;
  }
  std::size_t held = 0;
  if (held_) {
    held = held_(slot);
  } else {
    for (const std::string_view p : pieces.value()) held += p.size();
  }
  lock.lock();
  held_bytes_ += held;
  held_bytes_ -= e.held;
  e.held = held;
  last_held_ = held;
  measured_ = true;
  if (memory_waiters_ > 0) work_.notify_all();
  lock.unlock();
  base::Result<TemporaryCopy> written = writer_.write_temporary(time, pieces.value());
  lock.lock();
  e.written.emplace(std::move(written));
  e.state = Entry::State::kReady;
  report_ready(lock);
}

void WriterPool::report_ready(std::unique_lock<std::mutex>& lock) {
  if (reporting_) return;  // that thread reports this entry too when its turn comes
  reporting_ = true;
  while (reported_ < handed_) {
    const auto slot = static_cast<std::size_t>(reported_ % ring_.size());
    Entry& e = ring_[slot];
    if (e.state != Entry::State::kReady) break;
    lock.unlock();
    // Only this thread touches a ready entry; the caller reuses its slot
    // only once it is counted as reported below.
    try {
      if (e.has_copy) {
        const base::Result<std::string> published =
            e.written->ok() ? writer_.publish(e.written->value())
                            : base::Result<std::string>::failure(e.written->reason());
        report_(slot, &published);
      } else {
        report_(slot, nullptr);
      }
    } catch (...) {
      lock.lock();
      reporting_ = false;
      throw;
    }
    lock.lock();
    held_bytes_ -= e.held;
    e = Entry{};
    ++reported_;
    // Writers waiting for memory or for the oldest copy's turn look again.
    if (memory_waiters_ > 0) work_.notify_all();
    // The caller is woken when half the slots are free (or all entries are
    // reported), not for each one: it then hands in many copies in one go,
    // instead of paying a thread switch per copy.
    const std::uint64_t in_flight = handed_ - reported_;
    if (in_flight == 0 || 2 * (ring_.size() - in_flight) >= ring_.size()) done_.notify_one();
  }
  reporting_ = false;
}

}  // namespace spool
