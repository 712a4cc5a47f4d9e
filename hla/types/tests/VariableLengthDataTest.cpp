// VariableLengthData: sharing of owned buffers, copying of lent ones, hand-over with a deleter.
#include <RTI/VariableLengthData.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using rti1516e::VariableLengthData;

namespace {

// Pins who owns the bytes behind a VariableLengthData and when they are copied or freed. The
// constructor and setData copy into an owned buffer, which copies of the value share until setData
// gives one of them its own. setDataPointer only refers to the caller's memory, so copying such a
// value copies the bytes, and takeDataPointer hands memory over to be freed once by the last
// holder. The tests tell sharing from copying by comparing data() pointers. The helper text goes
// by size, since the bytes need no terminator.
std::string text(const VariableLengthData& v) {
  return std::string(static_cast<const char*>(v.data()), v.size());
}

// Globals, because a plain function used as deleter has no place for state of its own.
int g_deleted = 0;
void* g_deletedPointer = nullptr;
// Releases with array delete on char, so a buffer handed over with this deleter must come from new
// char[].
void countingDeleter(void* p) {
  ++g_deleted;
  g_deletedPointer = p;
  delete[] static_cast<char*>(p);
}

// Resets the counters before each test, so that every test can expect absolute counts.
class DeleterTest : public testing::Test {
 protected:
  void SetUp() override {
    g_deleted = 0;
    g_deletedPointer = nullptr;
  }
};

}  // namespace

TEST(VariableLengthData, NullOrZeroSizeGivesEmpty) {
  char buffer[4] = {1, 2, 3, 4};
  // Covers no arguments, a null pointer with a size, and a pointer with size 0. All three end as a
  // null pointer and size 0, never a mix.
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

TEST(VariableLengthData, ConstructorCopiesTheBytes) {
  char buffer[] = "abc";
  VariableLengthData v(buffer, 3);
  buffer[0] = 'x';
  EXPECT_EQ(text(v), "abc");
  EXPECT_NE(v.data(), static_cast<void*>(buffer));
}

TEST(VariableLengthData, CopiesShareAnOwnedBufferUntilOneIsChanged) {
  VariableLengthData a("hello", 5);
  VariableLengthData b(a);
  VariableLengthData c;
  c = a;
  EXPECT_EQ(b.data(), a.data());
  EXPECT_EQ(c.data(), a.data());

  // Same size on a shared value: a new buffer, the others keep theirs.
  const void* shared = a.data();
  b.setData("HELLO", 5);
  EXPECT_NE(b.data(), shared);
  EXPECT_EQ(text(a), "hello");
  EXPECT_EQ(text(b), "HELLO");
  // Different size: likewise.
  c.setData("hi", 2);
  EXPECT_EQ(text(a), "hello");
  EXPECT_EQ(text(c), "hi");
  // Sole owner, same size: in place.
  const void* before = a.data();
  a.setData("world", 5);
  EXPECT_EQ(a.data(), before);
  EXPECT_EQ(text(a), "world");
}

TEST(VariableLengthData, SetDataFromItsOwnBytesIsSafe) {
  VariableLengthData a("abcdef", 6);
  // The source lies inside the buffer being replaced, and the size drops from 6 to 4. The bytes
  // must be copied out before the old buffer is released.
  a.setData(static_cast<const char*>(a.data()) + 2, 4);
  EXPECT_EQ(text(a), "cdef");
  VariableLengthData b("abcd", 4);
  b.setData(b.data(), 4);
  EXPECT_EQ(text(b), "abcd");
  VariableLengthData c("xyz", 3);
  VariableLengthData& same = c;
  c = same;
  EXPECT_EQ(text(c), "xyz");
}

TEST(VariableLengthData, LentBufferIsCopiedNeverShared) {
  char buffer[] = "lent";
  VariableLengthData a;
  a.setDataPointer(buffer, 4);
  // The value holds the caller's own address, so the caller must keep the buffer alive and sees
  // its later changes through a.
  EXPECT_EQ(a.data(), static_cast<void*>(buffer));
  VariableLengthData b(a);
  VariableLengthData c;
  c = a;
  EXPECT_NE(b.data(), a.data());
  EXPECT_NE(c.data(), a.data());
  EXPECT_EQ(text(b), "lent");
  buffer[0] = 'b';
  EXPECT_EQ(text(a), "bent");
  EXPECT_EQ(text(b), "lent");
  EXPECT_EQ(text(c), "lent");
}

TEST(VariableLengthData, LentRecordRetargetsInPlace) {
  char one[] = "one", two[] = "twotwo";
  VariableLengthData a;
  a.setDataPointer(one, 3);
  a.setDataPointer(two, 6);
  EXPECT_EQ(a.data(), static_cast<void*>(two));
  EXPECT_EQ(a.size(), 6u);
  a.setDataPointer(nullptr, 0);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.size(), 0u);
  VariableLengthData copy(a);
  EXPECT_EQ(copy.size(), 0u);
  // A null buffer never keeps a size.
  a.setDataPointer(two, 6);
  a.setDataPointer(nullptr, 6);
  EXPECT_EQ(a.size(), 0u);
  VariableLengthData copy2(a);
  EXPECT_EQ(copy2.size(), 0u);
}

TEST(VariableLengthData, SetDataPointerOnOwnedValueLeavesCopiesAlone) {
  VariableLengthData a("owned", 5);
  VariableLengthData b(a);
  char buffer[] = "lent";
  // a gives up its share of the owned buffer, while b still holds it and keeps the text.
  a.setDataPointer(buffer, 4);
  EXPECT_EQ(text(a), "lent");
  EXPECT_EQ(text(b), "owned");
  a.setDataPointer(nullptr, 0);
  EXPECT_EQ(a.data(), nullptr);
}

TEST_F(DeleterTest, HandedOverBufferIsFreedOnceByTheLastCopy) {
  char* p = new char[3]{'a', 'b', 'c'};
  {
    VariableLengthData a;
    a.takeDataPointer(p, 3, countingDeleter);
    EXPECT_EQ(a.data(), static_cast<void*>(p));
    VariableLengthData b(a);
    {
      VariableLengthData c;
      c = b;
      EXPECT_EQ(c.data(), static_cast<void*>(p));
    }
    // This drops a's share only. b is then the last holder, so the deleter waits for the end of
    // the block.
    a = VariableLengthData();
    EXPECT_EQ(g_deleted, 0);
    EXPECT_EQ(text(b), "abc");
  }
  EXPECT_EQ(g_deleted, 1);
  EXPECT_EQ(g_deletedPointer, static_cast<void*>(p));
}

TEST_F(DeleterTest, ZeroSizeHandOverLeavesTheBufferAlone) {
  char* p = new char[3];
  {
    VariableLengthData a("x", 1);
    // With size 0 the value becomes empty and does not take p, so p still belongs to the test,
    // which deletes it at the end.
    a.takeDataPointer(p, 0, countingDeleter);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    a.takeDataPointer(nullptr, 5, countingDeleter);
    EXPECT_EQ(a.size(), 0u);
  }
  EXPECT_EQ(g_deleted, 0);
  delete[] p;
}

TEST_F(DeleterTest, LentRecordTakesTheBufferOverInPlace) {
  char lent[] = "lent";
  char* p = new char[4]{'o', 'w', 'n', 'd'};
  {
    VariableLengthData a;
    a.setDataPointer(lent, 4);
    // The earlier buffer is a stack array and must never reach a deleter. The final count of 1
    // stands for p alone.
    a.takeDataPointer(p, 4, countingDeleter);
    VariableLengthData b(a);  // now owned: shared, not copied
    EXPECT_EQ(b.data(), static_cast<void*>(p));
  }
  EXPECT_EQ(g_deleted, 1);
}

TEST_F(DeleterTest, ReplacingAHandedOverBufferFreesIt) {
  char* p = new char[2]{'h', 'i'};
  VariableLengthData a;
  a.takeDataPointer(p, 2, countingDeleter);
  // a is the only holder, so replacing the content runs the deleter at once, not when a is
  // destroyed.
  a.setData("xyz", 3);
  EXPECT_EQ(g_deleted, 1);
  char* q = new char[2]{'h', 'i'};
  a.takeDataPointer(q, 2, countingDeleter);
  a.takeDataPointer(new char[1]{'z'}, 1);  // array delete, no deleter
  EXPECT_EQ(g_deleted, 2);
  EXPECT_EQ(g_deletedPointer, static_cast<void*>(q));
}

TEST_F(DeleterTest, CopiesReleasedFromManyThreadsFreeOnce) {
  char* p = new char[8]();
  {
    VariableLengthData origin;
    origin.takeDataPointer(p, 8, countingDeleter);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // Capturing by value gives each thread its own copy on the same buffer, so four threads
      // raise and lower one shared count at the same time.
      threads.emplace_back([origin] {
        for (int i = 0; i < 20000; ++i) {
          VariableLengthData a(origin);
          VariableLengthData b;
          b = a;
        }
      });
    }
    // origin still holds the buffer after the join, so the last release happens in this thread at
    // the end of the block. That is why a plain int is enough for the counter.
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_deleted, 0);
  }
  EXPECT_EQ(g_deleted, 1);
}
