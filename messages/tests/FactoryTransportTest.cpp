// Messages sent by one federate process's factory through its real transport and rebuilt by
// another's: a time-stamped attribute update, an interaction and a save notice, compared
// field by field.
#include <gtest/gtest.h>

#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAfloat64TimeFactory.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hla/types/HandleFriends.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/RTImessageFactory.h"
#include "runtime/ResourceManager.h"
#include "tests/support/Process.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace zorv;
using rti1516e::VariableLengthData;
using zorv::test::Child;

namespace {

constexpr unsigned kFederation = 1;
constexpr unsigned kSender = 1;
constexpr unsigned kReceiver = 2;

// Placed in memory shared by the test and both forked children. The members are atomic because the
// processes read and write them at the same time.
struct Board {
  // Line of a failed REQUIRE, or 0 while none has failed. The parent prints it and the sender
  // stops waiting once it is set.
  std::atomic<int> failedLine{0};
  // Set by the receiver when its factory knows its federation and federate, so that the sender
  // sends nothing earlier.
  std::atomic<int> joined{0};
  // Set by the receiver after the three messages have passed every comparison.
  std::atomic<int> checked{0};
};

// A gtest failure in a forked child would not reach the parent's result, so the line is left on
// the board and 1 returned as the child's exit code. It needs a variable named board in scope and
// a function returning int.
#define REQUIRE(cond)                                                 \
  do {                                                                \
    if (!(cond)) {                                                    \
      if (board->failedLine.load() == 0) board->failedLine = __LINE__; \
      return 1;                                                       \
    }                                                                 \
  } while (0)

VariableLengthData bytesOf(const std::string& s) { return VariableLengthData(s.data(), s.size()); }

// What both sides know of the three messages.
const std::string kSpeed = "fast", kBig(3000, 'q'), kTag = "tag!";
// The r after \x02 is no hexadecimal digit, so the escape ends there and the block has nine bytes.
// A text starting with a letter from a to f would be swallowed into the escape.
const std::string kName = "abc", kShort = "yy", kInteractionTag = "t", kRegions = "\x01\x02regions";
const std::wstring kLabel = L"Sauvegarde";
const double kUpdateTime = 2.5, kSaveTime = 10.0;
const unsigned kObject = 0x30004, kInteractionClass = 9;
const unsigned kParticipants[] = {1, 2, 7};

// Walks the attributes with index as the cursor: it starts at 0, each call moves it on, and 0
// after a call means the end. The handle, length and data of that last call must not be used, so
// the test comes before them.
std::vector<std::pair<unsigned, std::string>> attributesOf(const MsgAttributeValues& m) {
  std::vector<std::pair<unsigned, std::string>> out;
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  for (;;) {
    unsigned handle = m.getNextAttribute(index, length, data);
    if (index == 0) break;
    out.emplace_back(handle, std::string(static_cast<const char*>(data), length));
  }
  return out;
}

// Same cursor protocol as attributesOf, with parameters.
std::vector<std::pair<unsigned, std::string>> parametersOf(const MsgInteraction& m) {
  std::vector<std::pair<unsigned, std::string>> out;
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  for (;;) {
    unsigned handle = m.getNextParameter(index, length, data);
    if (index == 0) break;
    out.emplace_back(handle, std::string(static_cast<const char*>(data), length));
  }
  return out;
}

// One process's side of the exchange. The factory is given raw pointers to the transport, the
// logger and the texts, so it is declared after them and built last.
struct Federate {
  explicit Federate(const char* name) : abonent(name) {
    texts.initialise("messages_strings.res");
    // The two switches send reliable messages low latency and best-effort ones in bulk, which the
    // receiver checks through queueType.
    factory = std::make_unique<RTImessageFactory>(abonent.transport.get(), &abonent.logger, &texts, true, true);
  }
  // The factory must go while the transport, logger and texts it was given still exist. Keep this
  // order if members are moved.
  ~Federate() { factory.reset(); }
  itest::Abonent abonent;
  ResourceManager texts;
  std::unique_ptr<RTImessageFactory> factory;
};

}  // namespace

TEST(FactoryOverTransport, MessagesSentByOneProcessAreRebuiltByAnotherFieldByField) {
  itest::Home home;
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  // Has to be created before the forks, so that both children inherit the same board.
  Board* board = ttest::sharedArray<Board>(1);

  Child receiver = Child::fork([&] {
    Federate b("receiver");
    REQUIRE(b.abonent.joinAs(kReceiver, kFederation) == 0);
    b.factory->setFederationID(kFederation);
    b.factory->setFederateID(kReceiver);
    // Comes after the two IDs are set, since the sender starts as soon as it sees this.
    board->joined = 1;
    rti1516e::HLAfloat64TimeFactory times;
    // The messages travel by different queues and may arrive in another order than they were sent,
    // so each type is ticked off instead of expected in turn.
    bool seen87 = false, seen136 = false, seen24 = false;
    for (int i = 0; i < 3; ++i) {
      itest::Received in;
      REQUIRE(itest::receive(*b.abonent.transport, in, 20000) == 0);
      std::unique_ptr<RTImessage> m(
          b.factory->rebuild(in.bytes.data(), static_cast<unsigned>(in.bytes.size()), in.sender));
      REQUIRE(m && m->valid());
      // The sender built its messages without a source; these values were stamped by its factory's
      // send.
      REQUIRE(m->getSourceFederation() == kFederation && m->getSourceFederate() == kSender);
      REQUIRE(m->getSender() == in.sender);
      // The type is checked first because the static_cast itself checks nothing.
      if (m->getType() == MsgAttributeValues::TYPE_87) {
        auto* u = static_cast<MsgAttributeValues*>(m.get());
        REQUIRE(u->getObject() == kObject);
        // The second value is empty: it must arrive as an attribute of length 0 and not be
        // dropped.
        const std::vector<std::pair<unsigned, std::string>> expected = {
            {0x10001, kSpeed}, {0x10002, ""}, {0x10003, kBig}};
        REQUIRE(attributesOf(*u) == expected);
        REQUIRE(u->getTagLength() == kTag.size() && std::memcmp(u->getTag(), kTag.data(), kTag.size()) == 0);
        REQUIRE(u->isTimeValid() && u->isTSO());
        // Federate 1 in the upper half and serial 1, the first its factory gives out: 4294967297.
        REQUIRE(u->getRetractHandle() == (static_cast<unsigned long long>(kSender) << 32 | 1));
        REQUIRE(u->getTransportationType() == rti1516e::TRANSPORTATION_RELIABLE);
        // The rebuilt message needs a time factory to make a time object, so this precedes
        // getLogicalTime.
        REQUIRE(u->restoreLogicalTime(&times));
        REQUIRE(*u->getLogicalTime() == rti1516e::HLAfloat64Time(kUpdateTime));
        REQUIRE(in.queueType == 0);  // reliable goes low latency
        seen87 = true;
      } else if (m->getType() == MsgInteraction::TYPE_136) {
        auto* x = static_cast<MsgInteraction*>(m.get());
        REQUIRE(x->getInteractionClass() == kInteractionClass);
        // In order of handle, although the sender lists 0x20002 first.
        const std::vector<std::pair<unsigned, std::string>> expected = {{0x20001, kName}, {0x20002, kShort}};
        REQUIRE(parametersOf(*x) == expected);
        REQUIRE(x->getTagLength() == 1 && x->getTag()[0] == 't');
        REQUIRE(x->getBlockLength() == kRegions.size() &&
                std::memcmp(x->getBlock(), kRegions.data(), kRegions.size()) == 0);
        // The sender passed no time, so neither flag may be set.
        REQUIRE(!x->isTimeValid() && !x->isTSO());
        REQUIRE(x->getTransportationType() == rti1516e::TRANSPORTATION_BEST_EFFORT);
        REQUIRE(in.queueType == 1 && in.delivery == 1);  // best effort goes bulk
        seen136 = true;
      } else if (m->getType() == MsgFedexSave::TYPE_24) {
        auto* s = static_cast<MsgFedexSave*>(m.get());
        REQUIRE(s->getLabel() == kLabel);
        REQUIRE(s->getParticipantCount() == 3);
        for (unsigned p = 0; p < 3; ++p) REQUIRE(s->getParticipant(p) == kParticipants[p]);
        REQUIRE(s->isTimeValid());
        // Having a time does not make a message time-stamp ordered: the save notice carries 10.0
        // but is not TSO, unlike the update.
        REQUIRE(!s->isTSO());
        REQUIRE(s->restoreLogicalTime(&times));
        REQUIRE(*s->getLogicalTime() == rti1516e::HLAfloat64Time(kSaveTime));
        seen24 = true;
      } else {
        REQUIRE(false);
      }
    }
    // Three messages were received and three types are wanted, so each came exactly once.
    REQUIRE(seen87 && seen136 && seen24);
    board->checked = 1;
    return 0;
  });

  Child sender = Child::fork([&] {
    Federate a("sender");
    REQUIRE(a.abonent.joinAs(kSender, kFederation) == 0);
    a.factory->setFederationID(kFederation);
    a.factory->setFederateID(kSender);
    REQUIRE(zorv::test::waitUntil([&] { return board->joined.load() == 1; }, 20000));
    // The receiver having joined does not mean that this transport can already find it; sending
    // waits until its address can be looked up.
    REQUIRE(zorv::test::waitUntil([&] {
      libtransport::sAbonentID_t id;
      return a.abonent.transport->getAbonentID(libtransport::sFederateID_t{kReceiver, kFederation}, id) == 0;
    }, 10000));

    // The attribute list takes pointers, so the values need names that outlive the building of the
    // message; the tag can be a temporary.
    const VariableLengthData speed = bytesOf(kSpeed), empty, big = bytesOf(kBig);
    MsgAttributeValues::AttributeList attributes{{0x10001, &speed}, {0x10002, &empty}, {0x10003, &big}};
    const rti1516e::HLAfloat64Time updateTime(kUpdateTime);
    // The retraction handle depends on the federate ID set above; taken earlier it would not carry
    // the sender's number.
    MsgAttributeValues update(rti1516e::TRANSPORTATION_RELIABLE, kObject, attributes, bytesOf(kTag), &updateTime,
                              a.factory->getRetractionId());
    update.addDestination(kReceiver);
    REQUIRE(a.factory->send(&update, kFederation));

    MsgInteraction::ParameterMap parameters{{rti1516e::ParameterHandleFriend::create(0x20002), bytesOf(kShort)},
                                            {rti1516e::ParameterHandleFriend::create(0x20001), bytesOf(kName)}};
    // Type 136: the values, then the block of the sender's regions.
    std::string regions = kRegions;
    // The null time and handle 0 make this an interaction without a time stamp.
    MsgInteraction interaction(rti1516e::TRANSPORTATION_BEST_EFFORT, kInteractionClass, parameters,
                               static_cast<unsigned>(regions.size()), &regions[0], bytesOf(kInteractionTag), nullptr, 0);
    // A list of federates, one of whom nobody is.
    interaction.addDestination(kReceiver);
    interaction.addDestination(42u);
    REQUIRE(a.factory->send(&interaction, kFederation));

    const rti1516e::HLAfloat64Time saveTime(kSaveTime);
    // Built with room for three participants, which are then filled in one by one; setParticipant
    // reports whether the index was accepted.
    MsgFedexSave save(MsgFedexSave::TYPE_24, kLabel, 3, &saveTime);
    for (unsigned p = 0; p < 3; ++p) REQUIRE(save.setParticipant(p, kParticipants[p]));
    // By transport address this time.
    libtransport::sAbonentID_t to;
    REQUIRE(a.abonent.transport->getAbonentID(libtransport::sFederateID_t{kReceiver, kFederation}, to) == 0);
    save.addDestination(to);
    REQUIRE(a.factory->send(&save, kFederation));
    // Returning destroys this process's factory and transport, so it stays until the receiver has
    // checked everything. A failed line ends the wait early.
    REQUIRE(zorv::test::waitUntil([&] { return board->checked.load() == 1 || board->failedLine.load() != 0; }, 30000));
    return 0;
  });
  // Longer than each single wait inside the children, so that a child normally ends by its own
  // failed REQUIRE and leaves a line number.
  EXPECT_EQ(0, sender.waitExitCode(60000)) << "line " << board->failedLine.load();
  EXPECT_EQ(0, receiver.waitExitCode(60000)) << "line " << board->failedLine.load();
  EXPECT_EQ(1, board->checked.load());
}
