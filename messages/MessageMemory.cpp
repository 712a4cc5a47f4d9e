#include "messages/MessageMemory.h"

#include <atomic>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZORV_HIDE_BLOCK(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZORV_SHOW_BLOCK(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZORV_HIDE_BLOCK(p, n) ((void)(p), (void)(n))
#define ZORV_SHOW_BLOCK(p, n) ((void)(p), (void)(n))
#endif

namespace zorv::messageMemory {

namespace {

// Size classes 64, 128, ..., kLargestKept bytes.
constexpr std::size_t kSmallest = 64;
constexpr int kClasses = 6;
static_assert(kSmallest << (kClasses - 1) == kLargestKept, "size classes end at the largest kept size");
// What a shared stack may hold, in bytes.
constexpr std::size_t kSharedBytes = 256 * 1024;

struct Node {
  Node* next;
};

int classOf(std::size_t size) {
  if (size > kLargestKept) return -1;
  int c = 0;
  for (std::size_t s = kSmallest; s < size; s <<= 1) ++c;
  return c;
}

std::size_t classSize(int c) { return kSmallest << c; }
std::size_t limitOf(int c) { return kSharedBytes / classSize(c); }

// Blocks are pushed one at a time and only ever taken all at once, so a push cannot be fooled
// by a block that left and came back (no ABA).
struct Shared {
  std::atomic<Node*> head{nullptr};
  std::atomic<std::size_t> count{0};
};
Shared g_shared[kClasses];

// Plain data, so it can be used at any moment of a thread's life, also after its destructors ran.
struct Own {
  Node* head[kClasses];
  std::size_t count[kClasses];
  bool ending;  // the thread is ending: its blocks go elsewhere
  bool drained;  // the drain below is set up
};
thread_local Own t_own;

void release(Node* node, int c) {
  ZORV_SHOW_BLOCK(node, classSize(c));
  ::operator delete(static_cast<void*>(node));
}

// Gives the thread's blocks back when it ends.
struct Drain {
  volatile bool armed = false;
  ~Drain() {
    t_own.ending = true;
    for (int c = 0; c < kClasses; ++c) {
      while (Node* node = t_own.head[c]) {
        ZORV_SHOW_BLOCK(node, sizeof(Node));
        t_own.head[c] = node->next;
        release(node, c);
      }
      t_own.count[c] = 0;
    }
  }
};
thread_local Drain t_drain;

bool pushShared(Node* node, int c) {
  Shared& shared = g_shared[c];
  if (shared.count.load(std::memory_order_relaxed) >= limitOf(c)) return false;
  // Hidden before it is on the stack, where another thread may take it at once; the link in
  // front stays readable for the taker.
  ZORV_HIDE_BLOCK(reinterpret_cast<char*>(node) + sizeof(Node), classSize(c) - sizeof(Node));
  Node* head = shared.head.load(std::memory_order_relaxed);
  do {
    node->next = head;
  } while (!shared.head.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
  shared.count.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

void* take(std::size_t size) {
  const int c = classOf(size);
  if (c < 0) return ::operator new(size);
  Own& own = t_own;
  if (!own.head[c] && !own.ending) {
    // The whole shared stack at once; what this thread does not use soon stays in its cache.
    Node* taken = g_shared[c].head.exchange(nullptr, std::memory_order_acquire);
    std::size_t n = 0;
    for (Node* node = taken; node; ++n) {
      ZORV_SHOW_BLOCK(node, sizeof(Node));
      Node* next = node->next;
      ZORV_HIDE_BLOCK(node, sizeof(Node));
      node = next;
    }
    if (n != 0) {
      g_shared[c].count.fetch_sub(n, std::memory_order_relaxed);
      if (!own.drained) {
        own.drained = true;
        t_drain.armed = true;  // its destructor gives the cache back when the thread ends
      }
      own.head[c] = taken;
      own.count[c] = n;
    }
  }
  if (Node* node = own.head[c]) {
    ZORV_SHOW_BLOCK(node, classSize(c));
    own.head[c] = node->next;
    --own.count[c];
    return node;
  }
  return ::operator new(classSize(c));
}

void give(void* block, std::size_t size) noexcept {
  if (!block) return;
  const int c = classOf(size);
  if (c < 0) {
    ::operator delete(block);
    return;
  }
  Node* node = static_cast<Node*>(block);
  Own& own = t_own;
  if (!own.ending && own.count[c] < kOwnLimit) {
    if (!own.drained) {
      own.drained = true;
      t_drain.armed = true;
    }
    node->next = own.head[c];
    own.head[c] = node;
    ++own.count[c];
    ZORV_HIDE_BLOCK(node, classSize(c));
    return;
  }
  if (!pushShared(node, c)) release(node, c);
}

std::size_t sharedCount(std::size_t size) {
  const int c = classOf(size);
  return c < 0 ? 0 : g_shared[c].count.load();
}

std::size_t sharedLimit(std::size_t size) {
  const int c = classOf(size);
  return c < 0 ? 0 : limitOf(c);
}

std::size_t ownCount(std::size_t size) {
  const int c = classOf(size);
  return c < 0 ? 0 : t_own.count[c];
}

}  // namespace zorv::messageMemory
