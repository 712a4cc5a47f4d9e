// The callback queue: masks, delays, reading and queue switches, blocking reads, the
// hand-off on destruction, and its save block.
#include <gtest/gtest.h>

#include <RTI/time/HLAfloat64Time.h>

#include <atomic>
#include <thread>

#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/tests/MessageTestSupport.h"
#include "messages/tests/RecordingFactory.h"
#include "tests/support/Process.h"

using namespace zorv;
using namespace zorv::test;

namespace {

std::unique_ptr<MsgQueue> makeQueue(bool delaying = true) { return std::unique_ptr<MsgQueue>(MsgQueue::create(nullptr, delaying)); }

MsgLong* tagged(unsigned value) { return new MsgLong(MsgLong::TYPE_1, value, 0, 0); }

unsigned valueOf(RTImessage* m) {
  std::unique_ptr<RTImessage> owned(m);
  auto* l = dynamic_cast<MsgLong*>(m);
  return l ? l->getValue() : 0xFFFFFFFF;
}

}  // namespace

TEST(MsgQueue, MaskHoldsMessagesBackInTheirPlaces) {
  auto q = makeQueue();
  EXPECT_EQ(0x2000u, q->addToMask(0x2000));
  MsgLong* held = tagged(1);
  ASSERT_TRUE(q->write(held));
  EXPECT_FALSE(q->hasReadyToDeliver());
  EXPECT_EQ(nullptr, q->tryRead());
  MsgLong* free = tagged(2);
  free->enableDeliveryInSaving();
  q->write(free);
  EXPECT_TRUE(q->hasReadyToDeliver());
  EXPECT_EQ(2u, valueOf(q->tryRead()));
  held->enableDeliveryInSaving();
  EXPECT_EQ(1u, valueOf(q->tryRead()));

  q->addToMask(0x1000);
  MsgLong* async = tagged(3);
  async->enableDeliveryInSaving();
  async->disableAsyncDelivery();
  q->write(async);
  EXPECT_EQ(nullptr, q->tryRead());
  EXPECT_EQ(0x1000u, q->removeFromMask(0x2000 | 0x4000));
  EXPECT_EQ(nullptr, q->tryRead());
  EXPECT_EQ(0u, q->removeFromMask(0x1000));
  EXPECT_EQ(3u, valueOf(q->tryRead()));
  EXPECT_TRUE(q->isEmpty());
}

// A bare message of any type, its header flags as given.
MsgBasic* ofType(unsigned type, unsigned flags = 0) {
  const Bytes bytes = withHeader(type, {}, flags);
  return new MsgBasic(bytes.data(), static_cast<unsigned>(bytes.size()), someSender());
}

TEST(MsgQueue, TheReceiveOrderDataClassHoldsReflectionsInteractionsAndRemovalsAlone) {
  auto q = makeQueue();
  q->addToMask(RTImessage::HOLD_RECEIVE_ORDER_DATA);
  // Synchronization, name reservation, discovery, advisories, provide, scope, ownership, time,
  // save and restore pass; attribute values, interactions and removals wait in their order.
  const std::vector<unsigned> passing = {4, 12, 19, 20, 22, 24, 29, 33, 35, 37, 39, 43, 58, 60, 65, 66, 68,
                                         72, 73, 78, 80, 86, 98, 103, 116, 119, 121, 124, 127, 135};
  const std::vector<unsigned> held = {75, 87, 88, 89, 136};
  unsigned at = 0;
  for (unsigned type : passing) {
    // A held one before each of the first few: none of them stops the ones behind it.
    if (at < held.size()) {
      ASSERT_TRUE(q->write(ofType(held[at++])));
    }
    ASSERT_TRUE(q->write(ofType(type)));
  }
  for (unsigned type : passing) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(q->hasReadyToDeliver());
    std::unique_ptr<RTImessage> m(q->tryRead());
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(type, m->getType());
  }
  EXPECT_FALSE(q->hasReadyToDeliver());
  EXPECT_EQ(nullptr, q->tryRead());
  EXPECT_EQ(held.size(), q->getMsgCount());
  // Held by kind also in the delayed list, once due.
  MsgBasic* due = ofType(87);
  due->dueTime = OsGetTimeCountMks() - 10;
  ASSERT_TRUE(q->delay(due));
  EXPECT_FALSE(q->hasReadyToDeliver());
  EXPECT_EQ(nullptr, q->tryRead());
  // The class comes from the type alone, not from the header's flags.
  EXPECT_EQ(RTImessage::HOLD_RECEIVE_ORDER_DATA, std::unique_ptr<RTImessage>(ofType(89))->getHoldFlags());
  EXPECT_EQ(0x7000u, std::unique_ptr<RTImessage>(ofType(19, 0x7000))->getHoldFlags());
  // Lifting it gives the held ones in their order, the delayed one first.
  EXPECT_EQ(0u, q->removeFromMask(RTImessage::HOLD_RECEIVE_ORDER_DATA));
  for (unsigned type : std::vector<unsigned>{87, 75, 87, 88, 89, 136}) {
    SCOPED_TRACE(type);
    std::unique_ptr<RTImessage> m(q->tryRead());
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(type, m->getType());
  }
  EXPECT_TRUE(q->isEmpty());
}

TEST(MsgQueue, ReadingAndQueueSwitches) {
  auto q = makeQueue(false);
  q->write(tagged(1));
  q->disableReading();
  EXPECT_TRUE(q->isReadingDisabled());
  EXPECT_FALSE(q->hasReadyToDeliver());
  EXPECT_EQ(nullptr, q->tryRead());
  EXPECT_EQ(nullptr, q->read(1000));
  EXPECT_EQ(1u, q->getMsgCount());
  q->enableReading();
  EXPECT_EQ(1u, valueOf(q->read(0)));

  q->write(tagged(2));
  q->disableQueue();
  EXPECT_TRUE(q->isQueueDisabled());
  EXPECT_TRUE(q->isEmpty());
  EXPECT_EQ(0u, q->getMask());
  std::unique_ptr<MsgLong> refused(tagged(4));
  EXPECT_FALSE(q->write(refused.get()));
  EXPECT_EQ(nullptr, q->read(0));
  q->enableQueue();
  EXPECT_TRUE(q->write(refused.release()));
  EXPECT_EQ(4u, valueOf(q->tryRead()));
}

TEST(MsgQueue, DelayedMessagesByDueTime) {
  auto q = makeQueue();
  std::uint64_t now = OsGetTimeCountMks();
  MsgLong* later = tagged(3);
  later->dueTime = now + 60000000;  // a minute away
  MsgLong* first = tagged(1);
  first->dueTime = now - 10;
  MsgLong* second = tagged(2);
  second->dueTime = now - 10;
  ASSERT_TRUE(q->delay(later));
  ASSERT_TRUE(q->delay(first));
  ASSERT_TRUE(q->delay(second));
  EXPECT_EQ(3u, q->getDelayedCount());
  EXPECT_TRUE(q->isEmpty());
  q->write(tagged(9));
  // Due delayed messages come before the main list, equal due times in the order delayed.
  EXPECT_EQ(1u, valueOf(q->tryRead()));
  EXPECT_EQ(2u, valueOf(q->tryRead()));
  EXPECT_EQ(9u, valueOf(q->tryRead()));
  EXPECT_EQ(nullptr, q->tryRead());
  unsigned wait = q->timeoutToFirstDelayed();
  EXPECT_GT(wait, 50000000u);
  EXPECT_LE(wait, 60000000u);
  q->addToMask(0x2000);
  EXPECT_EQ(0u, q->timeoutToFirstDelayed());

  // Disabling the queue keeps the delayed list.
  q->disableQueue();
  EXPECT_EQ(1u, q->getDelayedCount());
  q->clear();
  EXPECT_EQ(0u, q->getDelayedCount());

  auto plain = makeQueue(false);
  std::unique_ptr<MsgLong> m(tagged(1));
  EXPECT_FALSE(plain->delay(m.get()));
  EXPECT_FALSE(plain->delayToLastTSO(m.get()));
}

TEST(MsgQueue, DropIfDeletesThePickedMessagesOfBothListsOrOfTheDelayedOnly) {
  auto q = makeQueue();
  const std::uint64_t later = OsGetTimeCountMks() + 60000000;  // a minute away
  for (unsigned v : {1u, 2u, 3u}) ASSERT_TRUE(q->write(tagged(v)));
  for (unsigned v : {4u, 5u, 6u}) {
    MsgLong* m = tagged(v);
    m->dueTime = later;
    ASSERT_TRUE(q->delay(m));
  }
  const auto odd = [](const RTImessage& m) { return static_cast<const MsgLong&>(m).getValue() % 2 == 1; };
  EXPECT_EQ(3u, q->dropIf(odd));
  EXPECT_EQ(1u, q->getMsgCount());
  EXPECT_EQ(2u, q->getDelayedCount());
  const auto all = [](const RTImessage&) { return true; };
  EXPECT_EQ(2u, q->dropIf(all, true));
  EXPECT_EQ(0u, q->getDelayedCount());
  EXPECT_EQ(2u, valueOf(q->tryRead()));
  EXPECT_EQ(nullptr, q->tryRead());
  EXPECT_EQ(0u, q->dropIf(all));
}

TEST(MsgQueue, DelayToLastTimeStampOrdered) {
  auto q = makeQueue();
  std::unique_ptr<MsgLong> grant(tagged(7));
  EXPECT_FALSE(q->delayToLastTSO(grant.get()));
  MsgLong* a = tagged(1);
  a->dueTime = 100;
  a->setTSO();
  MsgLong* b = tagged(2);
  b->dueTime = 200;
  b->setTSO();
  MsgLong* c = tagged(3);
  c->dueTime = 300;
  q->delay(a);
  q->delay(b);
  q->delay(c);
  ASSERT_TRUE(q->delayToLastTSO(grant.get()));
  EXPECT_EQ(200u, grant.release()->dueTime);
  EXPECT_EQ(1u, valueOf(q->tryRead()));
  EXPECT_EQ(2u, valueOf(q->tryRead()));
  EXPECT_EQ(7u, valueOf(q->tryRead()));
  EXPECT_EQ(3u, valueOf(q->tryRead()));
}

TEST(MsgQueue, BlockingReadWakesOnWrite) {
  auto q = makeQueue();
  std::atomic<unsigned> got{0};
  std::thread reader([&] { got = valueOf(q->read(0)); });
  // The write lands while the reader waits.
  EXPECT_TRUE(waitUntil([&] { return q->getReaderCount() == 1; }, 5000));
  q->write(tagged(5));
  reader.join();
  EXPECT_EQ(5u, got.load());

  // A masked write does not wake; a later unmasked one does.
  q->addToMask(0x4000);
  std::thread second([&] { got = valueOf(q->read(0)); });
  EXPECT_TRUE(waitUntil([&] { return q->getReaderCount() == 1; }, 5000));
  q->write(tagged(6));
  // Time for a wrong wake to show.
  OsSleep(20);
  MsgLong* open = tagged(8);
  open->enableDeliveryInRestoring();
  q->write(open);
  second.join();
  EXPECT_EQ(8u, got.load());
  EXPECT_EQ(1u, q->getMsgCount());

  // With no limit, a delayed message falling due ends the wait.
  MsgLong* soon = tagged(10);
  soon->dueTime = OsGetTimeCountMks() + 30000;
  soon->enableDeliveryInRestoring();
  q->delay(soon);
  EXPECT_EQ(10u, valueOf(q->read(0)));
}

TEST(MsgQueue, DestructionHandsOffToAWaitingReader) {
  for (int round = 0; round < 20; ++round) {
    MsgQueue* q = MsgQueue::create(nullptr, true);
    std::atomic<bool> left{false};
    std::thread reader([&] {
      RTImessage* m = q->read(0);
      EXPECT_EQ(nullptr, m);
      left = true;
    });
    // Only a reader already inside read() may meet the destructor.
    ASSERT_TRUE(waitUntil([&] { return q->getReaderCount() == 1; }, 5000));
    if (round % 2) OsSleep(2);
    delete q;
    reader.join();
    EXPECT_TRUE(left.load());
  }
}

TEST(MsgQueue, SaveAndRestore) {
  TestLog log;
  RecordingFactory factory(&log.logger, &log.texts);
  auto q = makeQueue();
  unsigned char head[16];
  EXPECT_EQ(16u, q->savedSize());
  ASSERT_EQ(16u, q->save(head, sizeof head));
  EXPECT_EQ(0, std::memcmp(head, "QueSAVE", 8));
  EXPECT_EQ(0u, get32(Bytes(head, head + 16), 8));

  rti1516e::HLAfloat64Time t(3.0);
  rti1516e::VariableLengthData v("abc", 3);
  q->write(new MsgAttributeValues(rti1516e::TRANSPORTATION_LL_RELIABLE, 1, {{0x10001, &v}},
                                  rti1516e::VariableLengthData(), &t, 0x100000001ull));
  q->write(new MsgLong(MsgLong::TYPE_60, 5, 0, 0));  // queued by the federate for itself
  MsgRawData* delayed = new MsgRawData(MsgRawData::TYPE_80, std::vector<unsigned>{1, 2}, 0, nullptr);
  delayed->dueTime = OsGetTimeCountMks() + 60000000;
  q->delay(delayed);
  unsigned size = q->savedSize();
  EXPECT_EQ(16u + (9 + 32 + 8 + 8 + 3) + (9 + 16) + (9 + 28), size);
  Bytes image(size);
  EXPECT_EQ(0u - size, q->save(image.data(), size - 1));
  ASSERT_EQ(size, q->save(image.data(), size));

  auto r = makeQueue();
  r->write(tagged(99));  // replaced by the restore
  ASSERT_EQ(size, r->restore(image.data(), size, &factory, &log.logger, &log.texts));
  EXPECT_EQ(2u, r->getMsgCount());
  EXPECT_EQ(1u, r->getDelayedCount());
  Bytes again(size);
  ASSERT_EQ(size, r->save(again.data(), size));
  EXPECT_EQ(image, again);
  // Restored delayed messages are due at once.
  std::unique_ptr<RTImessage> first(r->tryRead());
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(80u, first->getType());
  std::unique_ptr<RTImessage> second(r->tryRead());
  EXPECT_EQ(87u, second->getType());

  struct Case {
    const char* what;
    Bytes bytes;
    bool logged;
  } cases[] = {
      {"7 bytes", Bytes(image.begin(), image.begin() + 7), true},
      {"wrong signature", [&] { Bytes b = image; b[0] = 'q'; return b; }(), true},
      {"signature and one count", Bytes(image.begin(), image.begin() + 12), false},
      {"record longer than the block", Bytes(image.begin(), image.end() - 1), false},
      {"record length past the end", [&] { Bytes b = image; put32(b, 16 + 5, 0xFFFFFFF0u); return b; }(), false},
      {"sender cut", Bytes(image.begin(), image.begin() + 18), false},
      {"unknown type", [&] { Bytes b = image; put16(b, 16 + 9, 134); return b; }(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = log.file();
    EXPECT_EQ(0u, r->restore(c.bytes.data(), static_cast<unsigned>(c.bytes.size()), &factory, &log.logger, &log.texts));
    std::string after = log.file();
    bool logged13 = after.size() > before.size() &&
                    after.find(Logger::sprintf_(&log.texts, 13), before.size()) != std::string::npos;
    EXPECT_EQ(c.logged, logged13);
  }
  // A failed restore keeps what it restored before the failure.
  Bytes cut(image.begin(), image.end() - 1);
  EXPECT_EQ(0u, r->restore(cut.data(), static_cast<unsigned>(cut.size()), &factory, &log.logger, &log.texts));
  EXPECT_EQ(2u, r->getMsgCount());
  EXPECT_EQ(0u, r->getDelayedCount());
}

// A reader that waits for the queue while asleep elsewhere is woken by every post made while it
// is marked (not by masked writes, which post nothing), and a wait given a condition ends once
// whoever makes the condition hold posts, even when it holds only after the reader looked.
TEST(MsgQueue, AReaderAsleepElsewhereHearsPostsAndAWaitEndsOnItsCondition) {
  auto q = makeQueue();
  static std::atomic<unsigned> woken{0};
  woken = 0;
  q->setWakeElsewhere([](void*) { ++woken; }, nullptr);
  q->write(tagged(1));
  EXPECT_EQ(0u, woken.load());
  q->markAsleepElsewhere(true);
  q->write(tagged(2));
  EXPECT_EQ(1u, woken.load());
  q->addToMask(0x4000);
  q->write(tagged(3));
  EXPECT_EQ(1u, woken.load());
  q->removeFromMask(0x4000);
  EXPECT_EQ(2u, woken.load());
  q->markAsleepElsewhere(false);
  q->write(tagged(4));
  EXPECT_EQ(2u, woken.load());
  while (RTImessage* m = q->tryRead()) delete m;

  // The condition already holds: no wait, and what is ready comes with it.
  auto holds = [](const void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load(); };
  std::atomic<bool> flag{true};
  EXPECT_EQ(nullptr, q->read(0, holds, &flag));
  q->write(tagged(5));
  EXPECT_EQ(5u, valueOf(q->read(0, holds, &flag)));

  // It comes to hold while the reader waits without a limit: the post after it ends the wait.
  flag = false;
  std::atomic<bool> left{false};
  std::thread reader([&] {
    EXPECT_EQ(nullptr, q->read(0, holds, &flag));
    left = true;
  });
  ASSERT_TRUE(waitUntil([&] { return q->getReaderCount() == 1; }, 5000));
  flag = true;
  q->wake();
  reader.join();
  EXPECT_TRUE(left.load());
}
