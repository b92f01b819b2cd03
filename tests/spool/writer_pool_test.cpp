#include "spool/writer_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fake_fs.hpp"

namespace spool {
namespace {

using spool_test::FakeFs;
using Step = FakeFs::Step;

// The time part of a .sub path written by the fake's process 42.
std::uint64_t time_part(const std::string& path) {
  const std::size_t at = path.rfind("quill-42-") + 9;
  std::uint64_t t = 0;
  std::from_chars(path.data() + at, path.data() + path.size(), t);
  return t;
}

// Hands `count` entries to a pool, every `skip_every`-th one with nothing to
// write, and records the reports. Copy i is "copy i", made on the writer
// thread that writes it.
struct PoolRun {
  std::vector<std::size_t> order;                                 // entry of each report
  std::vector<std::optional<base::Result<std::string>>> results;  // by entry
  std::size_t most_in_flight = 0;
};

PoolRun run_pool(FakeFs& fs, unsigned threads, std::size_t count, std::size_t skip_every) {
  SubmissionWriter writer("spool", fs);
  PoolRun run;
  run.results.resize(count);
  std::vector<std::size_t> entry_of_slot;
  std::vector<std::string> bytes_of_slot;
  std::vector<std::string_view> piece_of_slot;
  std::atomic<std::size_t> reported{0};
  WriterPool pool(
      writer, threads,
      [&](std::size_t slot) {
        bytes_of_slot[slot] = "copy " + std::to_string(entry_of_slot[slot]);
        piece_of_slot[slot] = bytes_of_slot[slot];
        return std::span<const std::string_view>(&piece_of_slot[slot], 1);
      },
      [&](std::size_t slot, const base::Result<std::string>* w) {
        const std::size_t entry = entry_of_slot[slot];
        run.order.push_back(entry);
        if (w) run.results[entry] = *w;
        ++reported;
      });
  entry_of_slot.resize(pool.capacity());
  bytes_of_slot.resize(pool.capacity());
  piece_of_slot.resize(pool.capacity());
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t slot = pool.next_slot();
    EXPECT_LT(slot, pool.capacity());
    run.most_in_flight = std::max(run.most_in_flight, i - reported.load() + 1);
    entry_of_slot[slot] = i;
    if (skip_every != 0 && i % skip_every == skip_every - 1) {
      pool.skip();
      continue;
    }
    pool.write();
  }
  pool.finish();
  EXPECT_EQ(reported.load(), count);
  EXPECT_LE(run.most_in_flight, pool.capacity());
  EXPECT_EQ(pool.capacity(), threads <= 1 ? 1 : kCopiesPerThread * threads);
  return run;
}

TEST(WriterPool, ReportsInHandInOrderWithNamesInThatOrder) {
  for (const unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    FakeFs fs;
    constexpr std::size_t kCount = 200;
    const PoolRun run = run_pool(fs, threads, kCount, 7);
    std::vector<std::size_t> want(kCount);
    for (std::size_t i = 0; i < kCount; ++i) want[i] = i;
    EXPECT_EQ(run.order, want);

    std::vector<std::string> finals;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (i % 7 == 6) {
        EXPECT_FALSE(run.results[i].has_value()) << i;
        continue;
      }
      ASSERT_TRUE(run.results[i].has_value()) << i;
      ASSERT_TRUE(run.results[i]->ok()) << run.results[i]->reason();
      const std::string& path = run.results[i]->value();
      EXPECT_EQ(fs.files[path], "copy " + std::to_string(i));
      if (!finals.empty()) {
        EXPECT_LT(time_part(finals.back()), time_part(path));
      }
      finals.push_back(path);
    }
    // Renamed in that order too, and nothing else left.
    EXPECT_EQ(fs.renamed, finals);
    EXPECT_EQ(fs.files.size(), finals.size());
  }
}

TEST(WriterPool, ACopyDoneFirstWaitsForTheOneBeforeIt) {
  // The first copy cannot start writing until the second has been written
  // and flushed; the second still gets its name and report after the first.
  FakeFs fs;
  std::mutex m;
  std::condition_variable cv;
  bool second_flushed = false;
  fs.on_step = [&](Step step, const std::string& path) {
    std::unique_lock<std::mutex> lock(m);
    if (step == Step::kWrite && path.find("-1000.") != std::string::npos) {
      cv.wait(lock, [&] { return second_flushed; });
    }
    if (step == Step::kClose && path.find("-2000.") != std::string::npos) {
      second_flushed = true;
      cv.notify_all();
    }
  };
  const PoolRun run = run_pool(fs, 2, 3, 0);
  EXPECT_EQ(run.order, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(fs.renamed,
            (std::vector<std::string>{platform::join_path("spool", "quill-42-1000.sub"),
                                      platform::join_path("spool", "quill-42-2000.sub"),
                                      platform::join_path("spool", "quill-42-3000.sub")}));
}

// Large copies are made only while the memory the copies in flight hold
// allows, however many writers wait: the first copy's write is held up until
// as many copies as there are writers are made, or for a while when the
// memory bound keeps them from being made, as it must.
TEST(WriterPool, CopiesInFlightAreBoundedByTheirBytes) {
  constexpr std::size_t kCopy = 2 * 1024 * 1024;
  constexpr unsigned kThreads = 8;
  constexpr std::size_t kCount = 24;
  FakeFs fs;
  std::mutex m;
  std::condition_variable cv;
  std::size_t made = 0;
  std::size_t held = 0;
  std::size_t most_held = 0;
  fs.on_step = [&](Step step, const std::string& path) {
    std::unique_lock<std::mutex> lock(m);
    if (step == Step::kWrite && path.find("-1000.") != std::string::npos) {
      cv.wait_for(lock, std::chrono::seconds(2), [&] { return made >= kThreads; });
    }
  };
  SubmissionWriter writer("spool", fs);
  std::vector<std::string> bytes_of_slot;
  std::vector<std::string_view> piece_of_slot;
  std::size_t reported = 0;
  WriterPool pool(
      writer, kThreads,
      [&](std::size_t slot) {
        bytes_of_slot[slot].assign(kCopy, 'c');
        piece_of_slot[slot] = bytes_of_slot[slot];
        std::lock_guard<std::mutex> guard(m);
        ++made;
        held += kCopy;
        most_held = std::max(most_held, held);
        cv.notify_all();
        return std::span<const std::string_view>(&piece_of_slot[slot], 1);
      },
      [&](std::size_t slot, const base::Result<std::string>* w) {
        EXPECT_TRUE(w != nullptr && w->ok());
        std::string().swap(bytes_of_slot[slot]);
        std::lock_guard<std::mutex> guard(m);
        held -= kCopy;
        ++reported;
      });
  bytes_of_slot.resize(pool.capacity());
  piece_of_slot.resize(pool.capacity());
  for (std::size_t i = 0; i < kCount; ++i) {
    (void)pool.next_slot();
    pool.write();
  }
  pool.finish();
  EXPECT_EQ(reported, kCount);
  // The bound, and the oldest copy, which is always made.
  EXPECT_LE(most_held, kMaxBytesInFlight + kCopy);
  EXPECT_GE(most_held, kCopy);
}

TEST(WriterPool, AFailingStepFailsOnlyItsCopy) {
  struct Case {
    std::string_view name;
    Step step;
    std::string_view reason;
    bool leaves_temporary;
  };
  const Case cases[] = {
      {"folder", Step::kFolder, "no folder (os error 2)", false},
      {"create", Step::kCreate, "denied (os error 13)", false},
      {"write", Step::kWrite, "disk full (os error 28)", true},
      {"sync", Step::kSync, "io (os error 5)", true},
      {"close", Step::kClose, "io (os error 5)", true},
      {"rename", Step::kRename, "busy (os error 16)", true},
  };
  constexpr std::size_t kCount = 12;
  constexpr std::size_t kFailing = 4;  // the fifth copy, named ...-5000.tmp
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      FakeFs fs;
      fs.fail = c.step;
      fs.fail_only = "quill-42-5000.tmp";
      const PoolRun run = run_pool(fs, threads, kCount, 0);
      ASSERT_EQ(run.order.size(), kCount);
      for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(run.order[i], i);
        ASSERT_TRUE(run.results[i].has_value());
        EXPECT_EQ(run.results[i]->ok(), i != kFailing) << i;
      }
      EXPECT_EQ(run.results[kFailing]->reason(), c.reason);
      const std::string tmp = platform::join_path("spool", "quill-42-5000.tmp");
      EXPECT_EQ(fs.files.count(tmp), c.leaves_temporary ? 1u : 0u);
      EXPECT_EQ(fs.files.size(), kCount - 1 + (c.leaves_temporary ? 1 : 0));
    }
  }
}

TEST(WriterPool, ARenderOutOfMemoryStopsThePoolWithTheCopiesBeforeItWhole) {
  // The fifth render declines for lack of memory: the pool stops, nothing
  // from it on is named or reported, and nothing is thrown. The copies
  // before it that were named are whole and reported in order (with one
  // thread, all four; with more, those written before the others stopped).
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    FakeFs fs;
    SubmissionWriter writer("spool", fs);
    std::vector<std::size_t> entry_of_slot;
    std::vector<std::string> bytes_of_slot;
    std::vector<std::string_view> piece_of_slot;
    std::vector<std::size_t> reported;
    WriterPool pool(
        writer, threads,
        [&](std::size_t slot) -> base::Result<std::span<const std::string_view>> {
          if (entry_of_slot[slot] == 4) {
            return base::Result<std::span<const std::string_view>>::failure(
                "out of memory", base::Code::kOutOfMemory);
          }
          bytes_of_slot[slot] = "copy " + std::to_string(entry_of_slot[slot]);
          piece_of_slot[slot] = bytes_of_slot[slot];
          return std::span<const std::string_view>(&piece_of_slot[slot], 1);
        },
        [&](std::size_t slot, const base::Result<std::string>*) {
          reported.push_back(entry_of_slot[slot]);
        });
    entry_of_slot.resize(pool.capacity());
    bytes_of_slot.resize(pool.capacity());
    piece_of_slot.resize(pool.capacity());
    std::size_t handed = 0;
    for (std::size_t i = 0; i < 100; ++i) {
      const std::size_t slot = pool.next_slot();
      if (pool.out_of_memory()) break;
      entry_of_slot[slot] = i;
      pool.write();
      ++handed;
    }
    pool.finish();
    EXPECT_TRUE(pool.out_of_memory());
    EXPECT_LT(handed, 100u);
    if (threads == 1) {
      EXPECT_EQ(reported.size(), 4u);
    }
    EXPECT_LE(reported.size(), 4u);
    ASSERT_EQ(fs.renamed.size(), reported.size());
    for (std::size_t k = 0; k < reported.size(); ++k) {
      EXPECT_EQ(reported[k], k);
      EXPECT_EQ(fs.files[fs.renamed[k]], "copy " + std::to_string(k));
    }
  }
}

}  // namespace
}  // namespace spool
