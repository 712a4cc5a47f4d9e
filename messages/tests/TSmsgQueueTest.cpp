// The time-stamp-ordered queue: ordering, the reads by limit, minimum, type and retraction
// handle, and its save block.
#include <gtest/gtest.h>

#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAfloat64TimeFactory.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include <thread>

#include "messages/MsgAttributeValues.h"
#include "messages/MsgDeleteObject.h"
#include "messages/TSmsgQueue.h"
#include "messages/tests/MessageTestSupport.h"
#include "messages/tests/RecordingFactory.h"

using namespace zorv;
using namespace zorv::test;

namespace {

// Builds a time-stamp-ordered queue from small deletion messages and checks what each kind of read
// takes out, in what order, and what stays behind. Most cases start from the same four messages,
// identified afterwards by their object numbers. Messages are given plain pointers to their times,
// so Timed holds the time objects and is declared before the queue and lists that use them;
// growing its vector moves the owning pointers, not the times. The last tests run a writer against
// a reader and take the queue through its save block, including damaged blocks.
struct Timed {
  std::vector<std::unique_ptr<rti1516e::HLAfloat64Time>> times;
  const rti1516e::HLAfloat64Time* at(double t) {
    times.push_back(std::make_unique<rti1516e::HLAfloat64Time>(t));
    return times.back().get();
  }
};

// A deletion of object `object` at time t, time-stamp ordered when retraction is non-zero.
MsgDeleteObject* deletion(Timed& clock, double t, unsigned object, unsigned long long retraction = 0,
                          MsgDeleteObject::MessageType type = MsgDeleteObject::TYPE_75) {
  return new MsgDeleteObject(type, object, 0, nullptr, clock.at(t), retraction);
}

// Casts without a check, so the list must hold nothing but MsgDeleteObject; a mixed list has to be
// read through TSmessage instead.
std::vector<unsigned> objectsIn(RTIlist& list) {
  std::vector<unsigned> out;
  for (RTIlistItem* i = list.getFirst(); i; i = i->m_next) out.push_back(static_cast<MsgDeleteObject*>(i)->getObject());
  return out;
}

// Arrival order is object 1 at 5, 2 at 3, 3 at 5 and 4 at 4, so time order is 2, 4, 1, 3. Objects
// 1 and 3 carry retraction handles 11 and 12, the others 0, and object 3 alone has type 74.
// Changing a value here shifts the expected numbers in several tests.
std::unique_ptr<TSmsgQueue> fiveThreeFiveFour(Timed& clock) {
  std::unique_ptr<TSmsgQueue> q(TSmsgQueue::create(nullptr));
  EXPECT_TRUE(q->write(deletion(clock, 5, 1, 11)));
  EXPECT_TRUE(q->write(deletion(clock, 3, 2)));
  EXPECT_TRUE(q->write(deletion(clock, 5, 3, 12, MsgDeleteObject::TYPE_74)));
  EXPECT_TRUE(q->write(deletion(clock, 4, 4)));
  return q;
}

}  // namespace

TEST(TSmsgQueue, EqualTimesKeepArrivalOrder) {
  Timed clock;
  auto q = fiveThreeFiveFour(clock);
  EXPECT_EQ(4u, q->getMsgCount());
  EXPECT_TRUE(*q->getMinimum() == rti1516e::HLAfloat64Time(3));
  std::vector<unsigned> walked;
  // Passing null starts at the earliest message and passing a message gives its successor. The
  // walk removes nothing, which is why readAll still finds four.
  for (TSmessage* m = q->getNextMsg(nullptr); m; m = q->getNextMsg(m))
    walked.push_back(static_cast<MsgDeleteObject*>(m)->getObject());
  EXPECT_EQ((std::vector<unsigned>{2, 4, 1, 3}), walked);
  RTIlist out;
  EXPECT_EQ(4u, q->readAll(&out));
  EXPECT_EQ((std::vector<unsigned>{2, 4, 1, 3}), objectsIn(out));
  EXPECT_TRUE(q->isEmpty());
  EXPECT_EQ(nullptr, q->getNextMsg(nullptr));
}

TEST(TSmsgQueue, ReadsByLimitAndMinimum) {
  Timed clock;
  auto q = fiveThreeFiveFour(clock);
  RTIlist out;
  // The limit is inclusive: 3 and 4 leave, and the two messages at 5 stay.
  EXPECT_EQ(2u, q->readAllTimeLessOrEqual(clock.at(4), &out));
  EXPECT_EQ((std::vector<unsigned>{2, 4}), objectsIn(out));
  EXPECT_TRUE(*q->getMinimum() == rti1516e::HLAfloat64Time(5));
  EXPECT_EQ(0u, q->readAllTimeLessOrEqual(clock.at(4.5), &out));
  EXPECT_TRUE(out.count() == 0);  // emptied all the same

  // The flag decides whether a message exactly at the limit counts. The minimum is 5 and so is the
  // limit, so false takes nothing and true takes both.
  EXPECT_EQ(0u, q->readMinTimeMessages(clock.at(5), &out, false));
  EXPECT_EQ(2u, q->getMsgCount());
  EXPECT_EQ(2u, q->readMinTimeMessages(clock.at(5), &out, true));
  EXPECT_EQ((std::vector<unsigned>{1, 3}), objectsIn(out));
  EXPECT_TRUE(q->isEmpty());
  EXPECT_EQ(nullptr, q->getMinimum());

  // An empty queue leaves the output list alone.
  EXPECT_EQ(0u, q->readAll(&out));
  EXPECT_EQ(2u, out.count());

  // A fresh queue, since the first is used up. The minimum 3 lies below 3.5, so even the exclusive
  // form takes it, and the two entries left in the list are replaced.
  auto r = fiveThreeFiveFour(clock);
  EXPECT_EQ(1u, r->readMinTimeMessages(clock.at(3.5), &out, false));
  EXPECT_EQ((std::vector<unsigned>{2}), objectsIn(out));
}

TEST(TSmsgQueue, ReadsByTypeAndRetractionHandle) {
  Timed clock;
  auto q = fiveThreeFiveFour(clock);
  RTIlist out;
  // A leftover entry makes it visible that a read matching nothing still empties the list, as long
  // as the queue itself has messages.
  out.add(deletion(clock, 1, 99));
  EXPECT_EQ(0u, q->readAllWithId(87, &out));
  EXPECT_EQ(0u, out.count());
  EXPECT_EQ(1u, q->readAllWithId(74, &out));
  EXPECT_EQ((std::vector<unsigned>{3}), objectsIn(out));
  // Handle 0 selects the messages written without a retraction handle, objects 2 and 4, across
  // different times.
  EXPECT_EQ(2u, q->readAllWithRetractionId(0, &out));
  EXPECT_EQ((std::vector<unsigned>{2, 4}), objectsIn(out));
  EXPECT_TRUE(*q->getMinimum() == rti1516e::HLAfloat64Time(5));
  EXPECT_EQ(1u, q->readAllWithRetractionId(11, &out));
  EXPECT_TRUE(q->isEmpty());
}

TEST(TSmsgQueue, MessagesWithoutATimeStayTheCallers) {
  std::unique_ptr<TSmsgQueue> q(TSmsgQueue::create("named"));
  ASSERT_NE(nullptr, q);
  // A refused message stays with its caller, so the unique_ptr must keep ownership; releasing it
  // before a failed write would leak it.
  std::unique_ptr<MsgDeleteObject> untimed(new MsgDeleteObject(MsgDeleteObject::TYPE_75, 1, 0, nullptr, nullptr, 0));
  EXPECT_FALSE(q->write(untimed.get()));
  EXPECT_FALSE(q->write(nullptr));
  // Received with a time but not yet given its time object.
  Bytes b = withHeader(75, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 1);
  auto received = parse<MsgDeleteObject>(b);
  ASSERT_TRUE(received->valid());
  EXPECT_FALSE(q->write(received.get()));
  EXPECT_TRUE(q->isEmpty());
}

TEST(TSmsgQueue, ConcurrentWritersAndReaders) {
  std::unique_ptr<TSmsgQueue> q(TSmsgQueue::create(nullptr));
  std::vector<std::unique_ptr<rti1516e::HLAfloat64Time>> times;
  // All times exist before the threads start, because the writer takes pointers into this vector
  // while it runs. They cycle through 0 to 96, so the limit of 50 splits them.
  for (int i = 0; i < 2000; ++i) times.push_back(std::make_unique<rti1516e::HLAfloat64Time>(i % 97));
  std::atomic<unsigned> read{0};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i)
      q->write(new MsgDeleteObject(MsgDeleteObject::TYPE_75, i, 0, nullptr, times[i].get(), 0));
  });
  std::thread reader([&] {
    RTIlist out;
    rti1516e::HLAfloat64Time limit(50);
    for (int i = 0; i < 200; ++i) read += q->readAllTimeLessOrEqual(&limit, &out);
  });
  writer.join();
  reader.join();
  RTIlist rest;
  // How many messages the reader catches depends on scheduling, so the sum alone is fixed: 2000 in
  // total means none was lost or handed out twice.
  unsigned left = q->readAll(&rest);
  double last = -1;
  for (RTIlistItem* i = rest.getFirst(); i; i = i->m_next) {
    double t = static_cast<const rti1516e::HLAfloat64Time*>(static_cast<TSmessage*>(i)->getLogicalTime())->getTime();
    EXPECT_LE(last, t);
    last = t;
  }
  EXPECT_EQ(2000u, read.load() + left);
}

TEST(TSmsgQueue, SaveAndRestore) {
  TestLog log;
  RecordingFactory factory(&log.logger, &log.texts);
  rti1516e::HLAfloat64TimeFactory times;
  Timed clock;

  std::unique_ptr<TSmsgQueue> empty(TSmsgQueue::create(nullptr));
  unsigned char head[12];
  // An empty queue saves as 12 bytes, an 8-byte mark and a 32-bit message count.
  ASSERT_EQ(12u, empty->save(head, sizeof head));
  EXPECT_EQ(12u, empty->restore(head, 12, &factory, &times, &log.logger, &log.texts));

  auto q = fiveThreeFiveFour(clock);
  // The federate's own deferred deletion (type 76) is saved with the rest.
  q->write(deletion(clock, 4, 5, 0, MsgDeleteObject::TYPE_76));
  rti1516e::VariableLengthData v("xy", 2);
  q->write(new MsgAttributeValues(rti1516e::TRANSPORTATION_LL_RELIABLE, 6, {{0x10001, &v}},
                                  rti1516e::VariableLengthData(), clock.at(3), 0x100000005ull));
  unsigned size = q->savedSize();
  Bytes image(size);
  // A buffer that is too small yields the needed size negated in unsigned arithmetic, so a caller
  // can tell it from a real length.
  EXPECT_EQ(0u - size, q->save(image.data(), size - 1));
  ASSERT_EQ(size, q->save(image.data(), size));

  std::unique_ptr<TSmsgQueue> r(TSmsgQueue::create(nullptr));
  // This message must vanish: restore replaces the contents, leaving six messages and not seven.
  r->write(deletion(clock, 1, 77));
  ASSERT_EQ(size, r->restore(image.data(), size, &factory, &times, &log.logger, &log.texts));
  EXPECT_EQ(6u, r->getMsgCount());
  Bytes again(size);
  ASSERT_EQ(size, r->save(again.data(), size));
  EXPECT_EQ(image, again);
  RTIlist out;
  EXPECT_EQ(2u, r->readAllTimeLessOrEqual(clock.at(3.5), &out));
  // Object 2 and the attribute values share time 3; the attribute values were written later and
  // are still last after the restore.
  EXPECT_EQ(87u, static_cast<TSmessage*>(out.getLast())->getType());
  EXPECT_EQ(1u, r->readAllWithId(76, &out));

  // Times the factory refuses: an integer factory reads the float bytes, but 8 bytes of
  // time cut to 4 are refused.
  rti1516e::HLAinteger64TimeFactory integers;
  EXPECT_EQ(size, r->restore(image.data(), size, &factory, &integers, &log.logger, &log.texts));
  Bytes odd = withHeader(75, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0}, 1);
  Bytes block(12);
  std::memcpy(block.data(), "QueSAVE", 8);
  put32(block, 8, 1);
  // Each saved message is preceded by 9 bytes, a 5-byte abonent id and a 32-bit length. With the
  // 12-byte head and the 32-byte message the block has 53 bytes.
  Bytes record(9);
  libtransport::sAbonentID_t::makeLocal(3).encode(record.data(), 5);
  put32(record, 5, static_cast<unsigned>(odd.size()));
  block.insert(block.end(), record.begin(), record.end());
  block.insert(block.end(), odd.begin(), odd.end());
  EXPECT_EQ(0u, r->restore(block.data(), static_cast<unsigned>(block.size()), &factory, &times, &log.logger, &log.texts));
  EXPECT_TRUE(r->isEmpty());
  EXPECT_FALSE(log.has(13));
  // Cut inside the mark, then inside the count, then one byte short of the message's end; each
  // returns 0.
  EXPECT_EQ(0u, r->restore(block.data(), 7, &factory, &times, &log.logger, &log.texts));
  EXPECT_TRUE(log.has(13));
  EXPECT_EQ(0u, r->restore(block.data(), 11, &factory, &times, &log.logger, &log.texts));
  EXPECT_EQ(0u, r->restore(block.data(), static_cast<unsigned>(block.size() - 1), &factory, &times, &log.logger,
                           &log.texts));
}
