// Variable-length data of the 2000 interface: sharing of owned buffers, copying of lent ones,
// and arrays handed over with takeDataPointer, which the value frees with an array delete,
// exactly once. The test watches the arrays it hands over by replacing the array release.
#include <RTI/VariableLengthData.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

using rti1516::VariableLengthData;

namespace {

// Arrays the test handed over, and how often each was released. A plain array that is never
// destroyed: the records stay reachable to the very end of the process.
std::mutex g_watchLock;
struct Watched {
  void* array;
  int releases;
};
Watched g_watched[64];
std::size_t g_watchedCount = 0;

void watch(void* p) {
  std::lock_guard<std::mutex> guard(g_watchLock);
  ASSERT_LT(g_watchedCount, std::size(g_watched));
  g_watched[g_watchedCount++] = {p, 0};
}

int releases(void* p) {
  std::lock_guard<std::mutex> guard(g_watchLock);
  for (std::size_t i = 0; i < g_watchedCount; ++i)
    if (g_watched[i].array == p) return g_watched[i].releases;
  return -1;
}

// Counts the release of a watched array; false for any other.
bool noteRelease(void* p) {
  std::lock_guard<std::mutex> guard(g_watchLock);
  for (std::size_t i = 0; i < g_watchedCount; ++i) {
    if (g_watched[i].array == p) {
      ++g_watched[i].releases;
      return true;
    }
  }
  return false;
}

// A watched array stays allocated after its release, so that the address is never reused
// while the test looks at it; the test frees nothing it watches.
char* handOver(const char* text, std::size_t n) {
  char* p = new char[n];
  for (std::size_t i = 0; i < n; ++i) p[i] = text[i];
  watch(p);
  return p;
}

std::string text(const VariableLengthData& v) {
  return std::string(static_cast<const char*>(v.data()), v.size());
}

}  // namespace

void operator delete[](void* p) noexcept {
  if (p != nullptr && noteRelease(p)) return;
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

void* operator new[](std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

TEST(VariableLengthData2000, EmptyForNoDataOrNoSize) {
  char buffer[4] = {1, 2, 3, 4};
  for (const VariableLengthData& v :
       {VariableLengthData(), VariableLengthData(nullptr, 5), VariableLengthData(buffer, 0)}) {
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.data(), nullptr);
  }
  VariableLengthData v(buffer, 4);
  v.setData(nullptr, 4);
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.data(), nullptr);
}

TEST(VariableLengthData2000, CopiesShareUntilOneChanges) {
  char source[] = "hello";
  VariableLengthData a(source, 5);
  source[0] = 'j';
  EXPECT_EQ(text(a), "hello");
  VariableLengthData b(a);
  VariableLengthData c;
  c = a;
  EXPECT_EQ(b.data(), a.data());
  EXPECT_EQ(c.data(), a.data());
  const void* shared = a.data();
  b.setData("HELLO", 5);  // shared: a record of its own
  EXPECT_NE(b.data(), shared);
  EXPECT_EQ(text(a), "hello");
  c.setData("hi", 2);
  EXPECT_EQ(text(a), "hello");
  EXPECT_EQ(text(c), "hi");
  const void* before = a.data();
  a.setData("world", 5);  // sole owner, same size: in place
  EXPECT_EQ(a.data(), before);
  EXPECT_EQ(text(a), "world");
  a.setData("longer", 6);  // another size: a new record
  EXPECT_EQ(text(a), "longer");
}

TEST(VariableLengthData2000, LentBytesAreCopiedNeverShared) {
  char buffer[] = "lent";
  VariableLengthData a;
  a.setDataPointer(buffer, 4);
  EXPECT_EQ(a.data(), static_cast<void*>(buffer));
  VariableLengthData b(a);
  VariableLengthData c;
  c = a;
  EXPECT_NE(b.data(), a.data());
  EXPECT_NE(c.data(), a.data());
  buffer[0] = 'b';
  EXPECT_EQ(text(a), "bent");
  EXPECT_EQ(text(b), "lent");
  EXPECT_EQ(text(c), "lent");
  // The lent record is retargeted in place; a null buffer never keeps a size.
  char other[] = "others";
  a.setDataPointer(other, 6);
  EXPECT_EQ(a.data(), static_cast<void*>(other));
  EXPECT_EQ(a.size(), 6u);
  a.setDataPointer(nullptr, 6);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(VariableLengthData(a).size(), 0u);
}

TEST(VariableLengthData2000, TakingOverNothingEmptiesAndLeavesTheArray) {
  char* p = handOver("abc", 3);
  VariableLengthData a("x", 1);
  a.takeDataPointer(p, 0);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.size(), 0u);
  VariableLengthData b("y", 1);
  b.takeDataPointer(nullptr, 5);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(releases(p), 0);
}

TEST(VariableLengthData2000, TakenArrayIsReleasedOnceByTheLastSharer) {
  char* p = handOver("abc", 3);
  {
    VariableLengthData a;
    a.takeDataPointer(p, 3);
    EXPECT_EQ(a.data(), static_cast<void*>(p));
    VariableLengthData b(a);
    {
      VariableLengthData c;
      c = b;
      EXPECT_EQ(c.data(), static_cast<void*>(p));
    }
    a = VariableLengthData();
    EXPECT_EQ(releases(p), 0);
    EXPECT_EQ(text(b), "abc");
  }
  EXPECT_EQ(releases(p), 1);
}

TEST(VariableLengthData2000, LentRecordTakesTheArrayOverInPlace) {
  char lent[] = "lent";
  char* p = handOver("ownd", 4);
  {
    VariableLengthData a;
    a.setDataPointer(lent, 4);
    a.takeDataPointer(p, 4);
    EXPECT_EQ(a.data(), static_cast<void*>(p));
    VariableLengthData b(a);  // owned now: shared, not copied
    EXPECT_EQ(b.data(), static_cast<void*>(p));
  }
  EXPECT_EQ(releases(p), 1);
  EXPECT_EQ(std::string(lent), "lent");
}

TEST(VariableLengthData2000, TakingOverLeavesACopyItsBytes) {
  char* p = handOver("new", 3);
  VariableLengthData a("old", 3);
  VariableLengthData copy(a);
  a.takeDataPointer(p, 3);
  EXPECT_EQ(text(copy), "old");
  EXPECT_EQ(text(a), "new");
  EXPECT_NE(copy.data(), a.data());
  // New bytes of the same size go into the taken array; of another size they replace it,
  // and the array is released.
  a.setData("xyz", 3);
  EXPECT_EQ(a.data(), static_cast<void*>(p));
  EXPECT_EQ(releases(p), 0);
  a.setData("wxyz", 4);
  EXPECT_EQ(releases(p), 1);
  char* q = handOver("q", 1);
  a.takeDataPointer(q, 1);
  char* r = handOver("r", 1);
  a.takeDataPointer(r, 1);
  EXPECT_EQ(releases(q), 1);
  EXPECT_EQ(releases(r), 0);
  a = VariableLengthData();
  EXPECT_EQ(releases(r), 1);
}

TEST(VariableLengthData2000, LentBytesAreNeverReleased) {
  char* p = handOver("lent", 4);
  {
    VariableLengthData a;
    a.setDataPointer(p, 4);
    VariableLengthData b(a);
    a.setDataPointer(p, 2);
  }
  EXPECT_EQ(releases(p), 0);
}

// Copies of one value made and dropped on several threads: the count is atomic, the array
// released once.
TEST(VariableLengthData2000, SharingAcrossThreads) {
  char* p = handOver("shared", 6);
  {
    VariableLengthData a;
    a.takeDataPointer(p, 6);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 20000; ++i) {
          VariableLengthData copy(a);
          if (copy.data() != static_cast<void*>(p)) ++wrong;
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(releases(p), 0);
  }
  EXPECT_EQ(releases(p), 1);
}
