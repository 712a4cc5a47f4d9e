// Message memory kept for reuse: what one thread frees serves another, within bounds, and a
// block is never in two hands at once.
#include "messages/MessageMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zorv::test {
namespace {

namespace mm = zorv::messageMemory;

// Runs `work` on a thread of its own, which ends (and gives its cache back) before this returns.
template <typename Work>
void onThread(Work work) {
  std::thread thread(work);
  thread.join();
}

TEST(MessageMemory, BlocksFreedByTheDeliveringThreadServeTheReadingThread) {
  const std::size_t size = 100;
  const std::size_t count = 1000;
  std::vector<void*> blocks;
  onThread([&] {
    for (std::size_t i = 0; i < count; ++i) {
      void* block = mm::take(size);
      std::memset(block, static_cast<int>(i & 0xFF), size);
      blocks.push_back(block);
    }
  });
  const std::size_t sharedBefore = mm::sharedCount(size);
  onThread([&] {
    for (std::size_t i = 0; i < count; ++i) {
      const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
      ASSERT_EQ(bytes[0], i & 0xFF);
      ASSERT_EQ(bytes[size - 1], i & 0xFF);
      mm::give(blocks[i], size);
    }
    EXPECT_EQ(mm::ownCount(size), mm::kOwnLimit);
  });
  // The delivering thread kept its own few and has given them back on ending; the rest wait on
  // the shared stack.
  ASSERT_EQ(mm::sharedCount(size), sharedBefore + count - mm::kOwnLimit);
  const std::set<void*> given(blocks.begin() + mm::kOwnLimit, blocks.end());
  onThread([&] {
    // The first take moves the whole stack into the reading thread's cache.
    std::set<void*> taken;
    const std::size_t waiting = mm::sharedCount(size);
    for (std::size_t i = 0; i < waiting; ++i) taken.insert(mm::take(size));
    EXPECT_EQ(mm::sharedCount(size), 0u);
    for (void* block : given) EXPECT_EQ(taken.count(block), 1u);
    for (void* block : taken) mm::give(block, size);
  });
}

// Where a freed block goes, by size, at each class limit and at the largest size kept: into the
// freeing thread's cache until that holds its limit, then onto the shared stack until that holds
// its own; larger blocks straight back to the heap.
TEST(MessageMemory, EachSizeGoesToItsClassAndLargerOnesToTheHeap) {
  struct Row {
    std::size_t size;
    bool kept;
  } rows[] = {{1, true}, {64, true}, {65, true}, {1024, true}, {1025, true}, {mm::kLargestKept, true},
              {mm::kLargestKept + 1, false}, {64 * 1024, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    onThread([&] {
      // Whatever others left is in this thread's cache after its first take; used up first.
      std::vector<void*> blocks{mm::take(row.size)};
      const std::size_t left = mm::ownCount(row.size);
      for (std::size_t i = 0; i < left + 2 * mm::kOwnLimit; ++i) blocks.push_back(mm::take(row.size));
      ASSERT_EQ(mm::ownCount(row.size), 0u);
      for (void* block : blocks) std::memset(block, 0x5A, row.size);
      void* lastKept = nullptr;
      for (void* block : blocks) {
        const std::size_t own = mm::ownCount(row.size), shared = mm::sharedCount(row.size);
        mm::give(block, row.size);
        if (!row.kept) {
          EXPECT_EQ(mm::ownCount(row.size), 0u);
          EXPECT_EQ(mm::sharedCount(row.size), 0u);
        } else if (own < mm::kOwnLimit) {
          EXPECT_EQ(mm::ownCount(row.size), own + 1);
          EXPECT_EQ(mm::sharedCount(row.size), shared);
          lastKept = block;
        } else {
          EXPECT_EQ(mm::ownCount(row.size), own);
          EXPECT_EQ(mm::sharedCount(row.size), std::min(shared + 1, mm::sharedLimit(row.size)));
        }
      }
      // The last block the thread kept is handed out again first, and whole.
      void* again = mm::take(row.size);
      if (row.kept) {
        EXPECT_EQ(again, lastKept);
      }
      std::memset(again, 0xA5, row.size);
      mm::give(again, row.size);
    });
  }
  mm::give(nullptr, 64);
}

TEST(MessageMemory, TheSharedStackHoldsNoMoreThanItsLimit) {
  const std::size_t size = mm::kLargestKept;
  const std::size_t limit = mm::sharedLimit(size);
  ASSERT_GT(limit, 0u);
  std::vector<void*> blocks;
  onThread([&] {
    for (std::size_t i = 0; i < limit + mm::kOwnLimit + 100; ++i) blocks.push_back(mm::take(size));
  });
  onThread([&] {
    for (void* block : blocks) mm::give(block, size);
  });
  EXPECT_EQ(mm::sharedCount(size), limit);
}

// Threads in a ring each make blocks of every size, fill them with their own mark and hand them
// to the next thread, which checks the mark and frees them: no block is handed out while
// someone still holds it, and none is damaged on the way.
TEST(MessageMemory, ThreadsHandingBlocksOnNeverShareOne) {
  const int threads = 4;
  const int rounds = 20000;
  const std::size_t sizes[] = {8, 64, 200, 700, 2000, 3000};
  struct Link {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<void*, std::size_t>> blocks;
    bool done = false;
  };
  std::vector<Link> links(threads);
  std::vector<std::thread> running;
  std::vector<int> damaged(threads, 0);
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      Link& out = links[(t + 1) % threads];
      Link& in = links[t];
      const auto check = [&](std::pair<void*, std::size_t> block) {
        const auto* bytes = static_cast<const unsigned char*>(block.first);
        const unsigned char mark = static_cast<unsigned char>((t + threads - 1) % threads + 1);
        for (std::size_t i = 0; i < block.second; i += 7)
          if (bytes[i] != mark) ++damaged[t];
        mm::give(block.first, block.second);
      };
      for (int r = 0; r < rounds; ++r) {
        const std::size_t size = sizes[r % 6];
        void* block = mm::take(size);
        std::memset(block, t + 1, size);
        {
          std::lock_guard<std::mutex> lock(out.mutex);
          out.blocks.emplace_back(block, size);
        }
        out.changed.notify_one();
        std::deque<std::pair<void*, std::size_t>> arrived;
        {
          std::lock_guard<std::mutex> lock(in.mutex);
          arrived.swap(in.blocks);
        }
        for (const auto& b : arrived) check(b);
      }
      {
        std::lock_guard<std::mutex> lock(out.mutex);
        out.done = true;
      }
      out.changed.notify_one();
      std::unique_lock<std::mutex> lock(in.mutex);
      for (;;) {
        while (!in.blocks.empty()) {
          auto b = in.blocks.front();
          in.blocks.pop_front();
          lock.unlock();
          check(b);
          lock.lock();
        }
        if (in.done) break;
        in.changed.wait(lock);
      }
    });
  }
  for (auto& thread : running) thread.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(damaged[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zorv::test
