// Multicast in the daemon without sockets: host sets, the group table, the shipping-method
// calculation with the documented values, the group-message bodies, the decider's change
// state machine with acknowledgements and lost hosts, what every daemon does on join,
// update and leave, and the headers of shipping points with their receive-side statistics.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cfloat>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "daemon/BEMFacade.h"
#include "daemon/BEMPeer.h"
#include "daemon/Distributor.h"
#include "daemon/MCGroupManager.h"
#include "daemon/MCGroups.h"
#include "daemon/NetMsg.h"
#include "daemon/ShippingMethodCalculator.h"
#include "daemon/TargetSet.h"
#include "daemon/tests/DaemonTestSupport.h"

using namespace pdex;
using pdex::test::ip;

namespace {

const std::uint32_t kA = ip("10.213.0.1"), kB = ip("10.213.0.2"), kC = ip("10.213.0.3"), kD = ip("10.213.0.4"),
                    kE = ip("10.213.0.5"), kH = ip("10.213.0.9");
const std::uint32_t kBase = ip("239.0.0.0");

TargetSet setOf(std::initializer_list<std::uint32_t> hosts) {
  TargetSet s;
  for (std::uint32_t h : hosts) s.addHost(h);
  return s;
}

// What a distributor was given, with the body read back.
struct Sent {
  std::uint32_t host;
  eNetMsgType_t kind;
  GroupMessageBody body;
};

class RecordingDistributor : public Distributor {
 public:
  std::uint32_t send(std::uint32_t host, NetMsg* msg) override {
    Sent s{host, msg->getKind(), {}};
    EXPECT_TRUE(BEMPeer::parseMessage(*msg, s.body)) << "kind " << msg->getKind();
    sent.push_back(s);
    return answer;
  }
  std::vector<Sent> take() {
    std::vector<Sent> out;
    out.swap(sent);
    return out;
  }
  std::vector<Sent> sent;
  std::uint32_t answer = 0;
};

class RecordingGroupManager : public MCGroupManager {
 public:
  std::uint32_t joinGroup(std::uint32_t group) override {
    joined.push_back(group);
    return joinAnswer;
  }
  std::uint32_t leaveGroup(std::uint32_t group) override {
    left.push_back(group);
    return 0;
  }
  std::vector<std::uint32_t> joined, left;
  std::uint32_t joinAnswer = 0;
};

std::set<std::uint32_t> hostsOf(const std::vector<Sent>& sent, eNetMsgType_t kind) {
  std::set<std::uint32_t> out;
  for (const auto& s : sent)
    if (s.kind == kind) out.insert(s.host);
  return out;
}

// A facade of its own for one test: settings with recording distributors.
struct Daemon {
  explicit Daemon(std::uint32_t own, std::uint32_t crc = kH, std::uint64_t maxGroups = 20, float costs = 10.0f) {
    BEMSettings s;
    s.ownAddress = own;
    s.crcAddress = crc;
    s.baseGroupAddress = kBase;
    s.statisticsDistributor = &statistics;
    s.groupMessageDistributor = &groupMessages;
    s.groupManager = &manager;
    s.maxGroups = maxGroups;
    s.costs = costs;
    BEMFacade::initialize(s);
    facade = BEMFacade::getInstance();
  }
  ~Daemon() { BEMFacade::destroy(); }
  void addHosts(std::initializer_list<std::uint32_t> hosts) {
    for (std::uint32_t h : hosts) facade->addHost(h);
  }
  BEMCRCPeer& decider() { return dynamic_cast<BEMCRCPeer&>(facade->peer()); }

  RecordingDistributor statistics, groupMessages;
  RecordingGroupManager manager;
  BEMFacade* facade = nullptr;
};

}  // namespace

// ---- host sets and the group table ----

TEST(TargetSet, SortedWithoutDuplicatesAndOrderedLexicographically) {
  TargetSet s;
  s.addHost(kC);
  s.addHost(kA);
  s.addHost(kC);
  s.addHost(kB);
  EXPECT_EQ(3u, s.getSize());
  s.removeHost(kD);
  EXPECT_EQ(3u, s.getSize());
  EXPECT_EQ(0, s.getHostPosition(kA));
  EXPECT_EQ(1, s.getHostPosition(kB));
  EXPECT_EQ(2, s.getHostPosition(kC));
  EXPECT_EQ(-1, s.getHostPosition(kD));
  EXPECT_TRUE(s.contains(kB));
  EXPECT_FALSE(s.contains(kE));
  // Order is the raw word's: 10.213.0.1 < 10.213.0.2 since the last octet weighs most.
  EXPECT_TRUE(setOf({kA}) < setOf({kA, kB}));
  EXPECT_TRUE(setOf({kA, kB}) < setOf({kA, kC}));
  EXPECT_FALSE(setOf({kA, kC}) < setOf({kA, kB}));
  EXPECT_TRUE(setOf({kA, kB}) == setOf({kB, kA}));
  std::map<std::uint32_t, std::vector<std::uint8_t>> recipients{{kC, {1}}, {kA, {2, 3}}};
  EXPECT_TRUE(TargetSet(recipients) == setOf({kA, kC}));
}

TEST(MCGroups, FreshTableAddressArithmeticAndTheEmergentGroup) {
  BEMSettings s;
  s.baseGroupAddress = kBase;
  MCGroups t(s);
  EXPECT_EQ(1u, t.getGroupCount());
  ASSERT_NE(nullptr, t.getGroupInfoPtr(kBase));
  EXPECT_EQ(0, t.getGroupInfoPtr(kBase)->version);
  EXPECT_EQ(0u, t.getGroupInfoPtr(kBase)->members.getSize());
  EXPECT_EQ(ip("239.0.0.1"), t.getFreeGroupAddress());
  // Plus one carries into the next octet; order is by the address, not the raw word.
  EXPECT_EQ(ip("239.0.1.0"), MCGroups::incrementAddress(ip("239.0.0.255")));
  t.setGroup(ip("239.0.0.255"), 0, setOf({kA, kB}));
  EXPECT_EQ(ip("239.0.1.0"), t.getFreeGroupAddress());
  t.setGroup(ip("239.0.0.3"), 0, setOf({kA}));
  EXPECT_EQ(ip("239.0.1.0"), t.getFreeGroupAddress());
  t.setGroup(ip("239.0.1.5"), 1, setOf({kB, kC}));
  EXPECT_EQ(ip("239.0.1.6"), t.getFreeGroupAddress());

  // The emergent group answers the lookup with its version when the table's has the other.
  const std::uint32_t g = ip("239.0.1.5");
  t.setEmergentGroup(g, 0, setOf({kA, kB}));
  ASSERT_NE(nullptr, t.getGroupInfoPtr(g, 1));
  EXPECT_EQ(setOf({kB, kC}), t.getGroupInfoPtr(g, 1)->members);
  ASSERT_NE(nullptr, t.getGroupInfoPtr(g, 0));
  EXPECT_EQ(setOf({kA, kB}), t.getGroupInfoPtr(g, 0)->members);
  EXPECT_EQ(nullptr, t.getGroupInfoPtr(ip("239.0.0.77"), 0));
  // Removing a host reaches the emergent group too.
  t.removeHost(kB);
  EXPECT_EQ(setOf({kC}), t.getGroupInfo(g).members);
  EXPECT_EQ(setOf({kA}), t.getEmergentGroup().members);
  // An unknown group is the empty one.
  EXPECT_EQ(0u, t.getGroupInfo(ip("239.0.0.77")).members.getSize());
  EXPECT_FALSE(t.groupContains(ip("239.0.0.77"), kA));
  t.addHost(kA);
  t.addHost(kA);
  EXPECT_EQ(1u, t.getHostCount());
}

// ---- shipping-method calculation ----

class Shipping : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.baseGroupAddress = kBase;
    settings.costs = 10.0f;
    groups.reset(new MCGroups(settings));
    for (std::uint32_t h : {kA, kB, kC, kD, kE}) groups->addHost(h);
    calc.reset(new ShippingMethodCalculator(settings, *groups));
  }
  bool anyMarked() {
    for (auto& g : *groups)
      if (g.second.mark) return true;
    return false;
  }
  BEMSettings settings;
  std::unique_ptr<MCGroups> groups;
  std::unique_ptr<ShippingMethodCalculator> calc;
};

TEST_F(Shipping, CostAngleInSinglePrecision) {
  EXPECT_DOUBLE_EQ(0.9848077297210693, calc->getCos());
  EXPECT_DOUBLE_EQ(0.1736481934785843, calc->getSin());
}

TEST_F(Shipping, DocumentedChoices) {
  bool exact = false;
  // One target: unicast, exact, no group looked at.
  ShippingMethod m = calc->calculateShippingMethod(setOf({kB}), kA, &exact);
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(ShippingPoint(kB, false), m[0]);
  EXPECT_TRUE(exact);

  // {b, c} from a: two unicast copies cost one extra send, the base group two surplus
  // deliveries at the smaller price.
  const ShippingMethod unicast{{kB, false}, {kC, false}};
  EXPECT_NEAR(0.98481, calc->calculateK(unicast, 2, kA), 1e-5);
  EXPECT_NEAR(0.34730, calc->calculateK({{kBase, true}}, 2, kA), 1e-5);
  m = calc->calculateShippingMethod(setOf({kB, kC}), kA, &exact);
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(ShippingPoint(kBase, true), m[0]);
  EXPECT_FALSE(exact);

  // Every other host: the base group reaches exactly them.
  m = calc->calculateShippingMethod(setOf({kB, kC, kD, kE}), kA, &exact);
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(ShippingPoint(kBase, true), m[0]);
  EXPECT_TRUE(exact);
  EXPECT_FALSE(anyMarked());

  // A group of exactly {b, c} beats the base group.
  const std::uint32_t g = ip("239.0.0.1");
  groups->setGroup(g, 0, setOf({kB, kC}));
  m = calc->calculateShippingMethod(setOf({kB, kC}), kA, &exact);
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(ShippingPoint(g, true), m[0]);
  EXPECT_TRUE(exact);
  // The group and a unicast copy: the group comes first, the reached hosts leave.
  const ShippingMethod mixed = calc->appendMCGroupToSM({{kB, false}, {kC, false}, {kD, false}}, groups->getGroupInfo(g));
  EXPECT_EQ((ShippingMethod{{g, true}, {kD, false}}), mixed);
  EXPECT_FALSE(anyMarked());
}

TEST_F(Shipping, LimitsAndRatings) {
  settings.maxGroupsInSend = 0;
  ShippingMethodCalculator none(settings, *groups);
  bool exact = true;
  ShippingMethod m = none.calculateShippingMethod(setOf({kB, kC, kD}), kA, &exact);
  EXPECT_EQ(3u, m.size());
  EXPECT_FALSE(exact);

  // A group of one member never helps.
  const std::uint32_t single = ip("239.0.0.1");
  groups->setGroup(single, 0, setOf({kB}));
  m = calc->calculateShippingMethod(setOf({kB, kC}), kA, nullptr);
  for (const auto& p : m) EXPECT_NE(single, p.first);
  EXPECT_DOUBLE_EQ(0.0, calc->calculateRating(groups->getGroupInfoPtr(single)[0], 1000.0));

  // A group with the members of another rates 0; the base group never is the least useful.
  const std::uint32_t g1 = ip("239.0.0.2"), g2 = ip("239.0.0.3");
  groups->setGroup(g1, 0, setOf({kC, kD}));
  groups->setGroup(g2, 0, setOf({kC, kD}));
  EXPECT_DOUBLE_EQ(0.0, calc->calculateRating(*groups->getGroupInfoPtr(g2), 5000.0));
  EXPECT_EQ(DBL_MAX, calc->calculateRating(*groups->getGroupInfoPtr(kBase), 5000.0));
  // A set the groups reach only with surplus rates its cost times the traffic.
  EXPECT_NEAR(0.17365 * 3 * 100.0, calc->calculateRating(setOf({kB, kE}), 100.0), 0.01);
  EXPECT_FALSE(anyMarked());
}

// ---- group-message bodies ----

TEST(GroupMessages, GroupWordsAndBodiesRoundTripAndCutBodiesAreRefused) {
  bool v = false, f = false;
  const std::uint32_t g = ip("239.0.0.5");
  const std::uint32_t word = BEMPeer::groupWord(g, true, false);
  unsigned char first = 0;
  std::memcpy(&first, &word, 1);
  EXPECT_EQ(0xAF, first);  // 239 = 0xEF: bit 7 version, bit 6 clear, low six bits kept
  EXPECT_EQ(g, BEMPeer::addressOfWord(word, v, f));
  EXPECT_TRUE(v);
  EXPECT_FALSE(f);

  NetMsg msg(0, NMT_MC_STATISTICS);
  GroupMessageBody b;
  b.group = g;
  b.version = true;
  b.groupBytes = 0x100000005ull;  // only the low 32 bits travel
  b.setBytes = 77;
  b.hosts = setOf({kA, kC});
  ASSERT_TRUE(BEMPeer::encodeMessage(msg, NMT_MC_STATISTICS, b));
  EXPECT_EQ(13u + 8u, msg.getPayloadSize());
  EXPECT_EQ(NetMsg::kControlHeaderSize + 21, msg.getNetMsgLength());
  GroupMessageBody back;
  ASSERT_TRUE(BEMPeer::parseMessage(msg, back));
  EXPECT_EQ(g, back.group);
  EXPECT_TRUE(back.version);
  EXPECT_EQ(5u, back.groupBytes);
  EXPECT_EQ(77u, back.setBytes);
  EXPECT_EQ(b.hosts, back.hosts);

  // An update with the acknowledgement wanted, a leave acknowledgement with success.
  b.flag = true;
  ASSERT_TRUE(BEMPeer::encodeMessage(msg, NMT_UPDATE_GROUP, b));
  ASSERT_TRUE(BEMPeer::parseMessage(msg, back));
  EXPECT_TRUE(back.flag);
  EXPECT_TRUE(back.version);
  b.version = false;
  ASSERT_TRUE(BEMPeer::encodeMessage(msg, NMT_LEAVE_ACK, b));
  EXPECT_EQ(4u, msg.getPayloadSize());
  std::memcpy(&first, msg.getPayload(), 1);
  EXPECT_EQ(0xAF, first);  // bit 7 success, bit 6 version 0
  ASSERT_TRUE(BEMPeer::parseMessage(msg, back));
  EXPECT_TRUE(back.flag);
  EXPECT_FALSE(back.version);

  // A count that reaches past the body is refused, as is a body without its word.
  ASSERT_TRUE(BEMPeer::encodeMessage(msg, NMT_JOIN_GROUP, b));
  msg.getPayload()[4] = 9;
  EXPECT_FALSE(BEMPeer::parseMessage(msg, back));
  msg.setPayloadSize(3);
  EXPECT_FALSE(BEMPeer::parseMessage(msg, back));

  // More members than the message takes are not encoded.
  TargetSet many;
  for (std::uint32_t i = 1; i <= 231; ++i) many.addHost(htonl(0x0A000000u + i));
  b.hosts = many;
  EXPECT_FALSE(BEMPeer::encodeMessage(msg, NMT_JOIN_GROUP, b));
}

// ---- the decider ----

TEST(Decider, AloneOrWithStrangersItDecidesNothing) {
  Daemon d(kH);
  d.addHosts({kH});
  d.facade->lock();
  d.facade->peer().filterAndSendStatistics(1.0f);
  EXPECT_EQ(0, d.decider().getModificationState());
  EXPECT_EQ(1u, d.decider().getLastDecisionMessageCount());
  EXPECT_EQ(0u, d.decider().getLastDecisionNoGroupCount());
  // A heavy set with a host nobody knows is never made a group; it is not even kept.
  d.facade->peer().processReceivedStatistics(kBase, false, 0, setOf({kA, kB}), 1000000);
  d.facade->peer().filterAndSendStatistics(1.0f);
  d.facade->unlock();
  EXPECT_EQ(0, d.decider().getModificationState());
  EXPECT_EQ(0u, d.decider().getLastDecisionNoGroupCount());
  EXPECT_TRUE(d.groupMessages.sent.empty());
}

TEST(Decider, NewGroupGoesThroughJoinAndUpdate) {
  Daemon d(kH);
  d.addHosts({kH, kA, kB, kC, kD});
  const std::uint32_t g = ip("239.0.0.1");
  d.facade->lock();
  BEMCRCPeer& p = d.decider();
  p.processReceivedStatistics(kBase, false, 0, setOf({kA, kB, kC}), 50000);
  p.filterAndSendStatistics(1.0f);
  EXPECT_EQ(1, p.getModificationState());
  EXPECT_EQ(g, p.getGroupUnderModification());
  // Joins to the new members only.
  auto sent = d.groupMessages.take();
  EXPECT_EQ((std::set<std::uint32_t>{kA, kB, kC}), hostsOf(sent, NMT_JOIN_GROUP));
  for (const auto& s : sent) {
    EXPECT_EQ(g, s.body.group);
    EXPECT_FALSE(s.body.version);
    EXPECT_EQ(setOf({kA, kB, kC}), s.body.hosts);
  }
  // A wrong acknowledgement changes nothing.
  p.processReceivedACK(kA, BEMPeer::ACK_UPDATE, g, false, true);
  EXPECT_EQ(3u, p.getAwaitedHosts().size());
  for (std::uint32_t h : {kA, kB, kC}) p.processReceivedACK(h, BEMPeer::ACK_JOIN, g, false, true);
  // Updates to every daemon; the own one handled in place.
  EXPECT_EQ(2, p.getModificationState());
  sent = d.groupMessages.take();
  EXPECT_EQ((std::set<std::uint32_t>{kA, kB, kC, kD}), hostsOf(sent, NMT_UPDATE_GROUP));
  for (const auto& s : sent) EXPECT_TRUE(s.body.flag);
  EXPECT_EQ((std::set<std::uint32_t>{kA, kB, kC, kD}), p.getAwaitedHosts());
  for (std::uint32_t h : {kA, kB, kC, kD}) p.processReceivedACK(h, BEMPeer::ACK_UPDATE, g, false, true);
  EXPECT_EQ(0, p.getModificationState());
  ASSERT_NE(nullptr, d.facade->groups().getGroupInfoPtr(g));
  EXPECT_EQ(0, d.facade->groups().getGroupInfoPtr(g)->version);
  EXPECT_EQ(setOf({kA, kB, kC}), d.facade->groups().getGroupInfoPtr(g)->members);
  EXPECT_EQ(ip("239.0.0.2"), d.facade->groups().getFreeGroupAddress());
  // The decider is no member: its socket joined nothing.
  EXPECT_TRUE(d.manager.joined.empty());
  // With no change under way an acknowledgement is bad and ignored.
  p.processReceivedACK(kA, BEMPeer::ACK_UPDATE, g, false, true);
  EXPECT_EQ(0, p.getModificationState());
  // A newcomer is told the group, without an acknowledgement wanted.
  d.facade->unlock();
  EXPECT_EQ(0u, d.facade->sendMCGroupsInfo(kE));
  sent = d.groupMessages.take();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kE, sent[0].host);
  EXPECT_EQ(NMT_UPDATE_GROUP, sent[0].kind);
  EXPECT_FALSE(sent[0].body.flag);
}

TEST(Decider, ReplacementJoinsUpdatesAndLeavesWithTheVersions) {
  // Room for the base group and one more: the second set replaces the first group.
  Daemon d(kH, kH, 2);
  d.addHosts({kH, kA, kB, kC});
  const std::uint32_t g = ip("239.0.0.1");
  d.facade->lock();
  BEMCRCPeer& p = d.decider();
  d.facade->groups().setGroup(g, 0, setOf({kA, kB}));
  p.processReceivedStatistics(kBase, false, 0, setOf({kB, kC}), 80000);
  p.processReceivedStatistics(g, false, 10, TargetSet(), 0);
  p.filterAndSendStatistics(1.0f);
  ASSERT_EQ(3, p.getModificationState());
  EXPECT_EQ(1, p.getVersionUnderModification());
  auto sent = d.groupMessages.take();
  EXPECT_EQ((std::set<std::uint32_t>{kB, kC}), hostsOf(sent, NMT_JOIN_GROUP));
  for (std::uint32_t h : {kB, kC}) p.processReceivedACK(h, BEMPeer::ACK_JOIN, g, true, true);
  ASSERT_EQ(4, p.getModificationState());
  sent = d.groupMessages.take();
  EXPECT_EQ((std::set<std::uint32_t>{kA, kB, kC}), hostsOf(sent, NMT_UPDATE_GROUP));
  for (const auto& s : sent) EXPECT_TRUE(s.body.version);
  for (std::uint32_t h : {kA, kB, kC}) p.processReceivedACK(h, BEMPeer::ACK_UPDATE, g, true, true);
  ASSERT_EQ(5, p.getModificationState());
  sent = d.groupMessages.take();
  EXPECT_EQ((std::set<std::uint32_t>{kA, kB}), hostsOf(sent, NMT_LEAVE_GROUP));
  for (const auto& s : sent) EXPECT_FALSE(s.body.version);
  // The leave acknowledgements carry the old version; the new one is refused.
  p.processReceivedACK(kA, BEMPeer::ACK_LEAVE, g, true, true);
  EXPECT_EQ((std::set<std::uint32_t>{kA, kB}), p.getAwaitedHosts());
  p.processReceivedACK(kA, BEMPeer::ACK_LEAVE, g, false, true);
  p.processReceivedACK(kB, BEMPeer::ACK_LEAVE, g, false, true);
  EXPECT_EQ(0, p.getModificationState());
  EXPECT_EQ(setOf({kB, kC}), d.facade->groups().getGroupInfoPtr(g)->members);
  EXPECT_EQ(1, d.facade->groups().getGroupInfoPtr(g)->version);
  d.facade->unlock();
}

TEST(Decider, ALostHostCompletesTheBatchAndOneMemberGroupsAreReplacedFirst) {
  Daemon d(kH, kH, 3);
  d.addHosts({kH, kA, kB, kC, kD});
  const std::uint32_t g1 = ip("239.0.0.1"), g2 = ip("239.0.0.2");
  d.facade->lock();
  BEMCRCPeer& p = d.decider();
  d.facade->groups().setGroup(g1, 0, setOf({kA, kB}));
  d.facade->groups().setGroup(g2, 0, setOf({kC}));
  // g1 carried traffic; g2 has one member and rates 0, so g2 is replaced although unreported.
  p.processReceivedStatistics(g1, false, 90000, setOf({kB, kD}), 90000);
  p.filterAndSendStatistics(1.0f);
  ASSERT_EQ(3, p.getModificationState());
  EXPECT_EQ(g2, p.getGroupUnderModification());
  d.groupMessages.take();
  p.processReceivedACK(kB, BEMPeer::ACK_JOIN, g2, true, true);
  d.facade->unlock();
  // kD is lost before it answers: the facade queues it and applies it under the mutex.
  d.facade->removeHost(kD);
  d.facade->lock();
  EXPECT_EQ(4, p.getModificationState());
  EXPECT_FALSE(d.facade->groups().getHosts().contains(kD));
  auto sent = d.groupMessages.take();
  EXPECT_EQ((std::set<std::uint32_t>{kA, kB, kC}), hostsOf(sent, NMT_UPDATE_GROUP));
  for (const auto& s : sent) EXPECT_EQ(setOf({kB}), s.body.hosts);
  // Every addressee of the leave is lost at once: nothing blocks the end of the change.
  for (std::uint32_t h : {kA, kB}) p.processReceivedACK(h, BEMPeer::ACK_UPDATE, g2, true, true);
  ASSERT_EQ(4, p.getModificationState());
  p.processReceivedACK(kC, BEMPeer::ACK_UPDATE, g2, true, true);
  ASSERT_EQ(5, p.getModificationState());
  d.facade->unlock();
  d.facade->removeHost(kC);
  d.facade->lock();
  EXPECT_EQ(0, p.getModificationState());
  d.facade->unlock();
}

// ---- what every daemon does ----

TEST(OrdinaryDaemon, JoinUpdateLeaveAndTheirAcknowledgements) {
  Daemon d(kB);
  const std::uint32_t g = ip("239.0.0.1");
  d.facade->lock();
  MCGroups& t = d.facade->groups();
  BEMPeer& p = d.facade->peer();
  // A new group {b, c}: b joins at its socket and acknowledges to the CRC's host.
  p.processReceivedJoinGroup(g, false, setOf({kB, kC}));
  EXPECT_EQ((std::vector<std::uint32_t>{g}), d.manager.joined);
  auto sent = d.groupMessages.take();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kH, sent[0].host);
  EXPECT_EQ(NMT_JOIN_ACK, sent[0].kind);
  EXPECT_TRUE(sent[0].body.flag);
  EXPECT_EQ(setOf({kB, kC}), t.getGroupInfo(g, 0).members);
  p.processReceivedUpdateGroup(g, false, setOf({kB, kC}), true);
  sent = d.groupMessages.take();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(NMT_UPDATE_ACK, sent[0].kind);

  // Replacement by {c, d} (version 1): b stays joined until the leave, and finds the old
  // membership for messages of version 0 meanwhile.
  p.processReceivedUpdateGroup(g, true, setOf({kC, kD}), true);
  EXPECT_EQ(setOf({kC, kD}), t.getGroupInfo(g, 1).members);
  EXPECT_EQ(setOf({kB, kC}), t.getGroupInfo(g, 0).members);
  EXPECT_EQ(0, d.facade->getHostPosition({g, true}, false, 2, kB));
  EXPECT_EQ(-1, d.facade->getHostPosition({g, true}, true, 2, kB));
  EXPECT_EQ(-1, d.facade->getHostPosition({g, true}, false, 3, kB));
  d.groupMessages.take();
  p.processReceivedLeaveGroup(g, false);
  EXPECT_EQ((std::vector<std::uint32_t>{g}), d.manager.left);
  EXPECT_EQ(0u, t.getEmergentGroup().address);
  sent = d.groupMessages.take();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(NMT_LEAVE_ACK, sent[0].kind);
  EXPECT_FALSE(sent[0].body.version);

  // A member of the old and the new membership does not join or leave again.
  d.manager.joined.clear();
  d.manager.left.clear();
  p.processReceivedUpdateGroup(g, true, setOf({kB, kC}), false);
  p.processReceivedJoinGroup(g, false, setOf({kB, kD}));
  EXPECT_TRUE(d.manager.joined.empty());
  p.processReceivedUpdateGroup(g, false, setOf({kB, kD}), true);
  p.processReceivedLeaveGroup(g, true);
  EXPECT_TRUE(d.manager.left.empty());
  // A failed join travels as success 0.
  d.groupMessages.take();
  d.manager.joinAnswer = 6;
  p.processReceivedJoinGroup(ip("239.0.0.7"), false, setOf({kB, kD}));
  sent = d.groupMessages.take();
  ASSERT_EQ(1u, sent.size());
  EXPECT_FALSE(sent[0].body.flag);
  d.facade->unlock();
  // Only the decider hands out groups.
  EXPECT_EQ(6u, d.facade->sendMCGroupsInfo(kE));
}

TEST(OrdinaryDaemon, ReportsItsHeaviestSetAndLeastUsefulGroupScaled) {
  Daemon d(kA);
  d.addHosts({kA, kB, kC, kD, kE});
  d.facade->timerTick(BEMFacade::TE_START, 0);
  d.facade->addMessageStatistics(setOf({kB, kC}), 1000);
  d.facade->addMessageStatistics(setOf({kB, kC}), 1000);
  d.facade->addMessageStatistics(setOf({kD, kE}), 500);
  // Measured over 2000 ms of a nominal 1000: the counts are halved.
  EXPECT_EQ(BEMFacade::TE_IDLE_OVER, d.facade->timerTick(BEMFacade::TE_MEASUREMENT_OVER, 2000.0f));
  auto sent = d.statistics.take();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kH, sent[0].host);
  EXPECT_EQ(NMT_MC_STATISTICS, sent[0].kind);
  EXPECT_EQ(kBase, sent[0].body.group);
  EXPECT_EQ(0u, sent[0].body.groupBytes);
  EXPECT_EQ(setOf({kB, kC}), sent[0].body.hosts);
  EXPECT_EQ(1000u, sent[0].body.setBytes);
  // The next period starts empty.
  EXPECT_EQ(BEMFacade::TE_MEASUREMENT_OVER, d.facade->timerTick(BEMFacade::TE_IDLE_OVER, 0));
  d.facade->timerTick(BEMFacade::TE_MEASUREMENT_OVER, 1000.0f);
  sent = d.statistics.take();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(0u, sent[0].body.hosts.getSize());
  EXPECT_EQ(1000u, d.facade->getTimerDelay(BEMFacade::TE_MEASUREMENT_OVER));
  const std::uint32_t idle = d.facade->getTimerDelay(BEMFacade::TE_IDLE_OVER);
  EXPECT_TRUE(idle >= 1 && idle <= 500);
}

// ---- headers of shipping points ----

namespace {

// A ring message for the recipients (list of `count` ids, then 50 RTI bytes).
std::unique_ptr<BlMsg> ringMessage(std::uint32_t count) {
  const std::uint32_t list = 4 + 8 * count, rti = 50;
  std::unique_ptr<BlMsg> m(new BlMsg(list + rti));
  std::memset(m->getPayload(), 0xEE, list);
  std::memset(m->getPayload() + list, 0x42, rti);
  m->setRingLength(list + rti);
  return m;
}

std::unique_ptr<NetMsg> received(const NetMsg& sent) {
  std::unique_ptr<NetMsg> r(new NetMsg(sent.getNetMsgLength(), NMT_UNKNOWN));
  std::memcpy(r->getBuffer(), sent.getHeaderStart(), sent.getNetMsgLength());
  return r;
}

}  // namespace

TEST(ShippingPoints, CompactGroupHeaderNamesMembersByPosition) {
  Daemon d(kA);
  const std::uint32_t g = ip("239.0.0.1");
  d.facade->lock();
  d.facade->groups().setGroup(g, 1, setOf({kB, kC, kD}));
  d.facade->unlock();
  std::map<std::uint32_t, std::vector<std::uint8_t>> recipients{{kC, {4, 5}}};
  std::vector<bool> pending(1, true);
  auto m = ringMessage(2);
  m->setCompact(true);
  ASSERT_TRUE(m->localToNet({g, true}, pending, recipients, 7, 2));
  // length, group, flags, sender, 3 entries {0}, {2, 4, 5}, {0}
  EXPECT_EQ(11u + 5u, m->getHeaderSize());
  const unsigned char* h = m->getHeaderStart();
  EXPECT_EQ(0xC0 | (3 << 2), h[8]);  // compact, version 1, kind 3
  EXPECT_EQ(3, h[10]);
  EXPECT_EQ((std::vector<unsigned char>{0, 2, 4, 5, 0}), std::vector<unsigned char>(h + 11, h + 16));
  EXPECT_EQ(0, std::memcmp(h + 16, std::vector<unsigned char>(50, 0x42).data(), 50));

  // The member in the middle finds its abonents and counts the group's traffic; the others
  // find nothing for them.
  Daemon c(kC);
  c.facade->lock();
  c.facade->groups().setGroup(g, 1, setOf({kB, kC, kD}));
  c.facade->unlock();
  auto r = received(*m);
  ASSERT_EQ(0u, r->parseNetHeader({g, true}, kC));
  ASSERT_EQ(2u, r->getRecepients().size());
  EXPECT_EQ(4, r->getRecepients()[0].local);
  EXPECT_EQ(50u, r->getPayloadSize());
  c.facade->lock();
  EXPECT_EQ(r->getNetMsgLength(), c.facade->groups().getGroupInfoPtr(g)->bytes);
  c.facade->unlock();
  r = received(*m);
  ASSERT_EQ(0u, r->parseNetHeader({g, true}, kD));
  EXPECT_TRUE(r->getRecepients().empty());
  // A receiver that knows the group with another version finds nobody.
  c.facade->lock();
  c.facade->groups().setGroup(g, 0, setOf({kB, kC, kD}));
  c.facade->unlock();
  r = received(*m);
  ASSERT_EQ(0u, r->parseNetHeader({g, true}, kC));
  EXPECT_TRUE(r->getRecepients().empty());
}

TEST(ShippingPoints, FullHeadersNameEachHostOnceAndFeedTheTargetSetStatistics) {
  Daemon d(kA);
  const std::uint32_t g = ip("239.0.0.1");
  d.facade->lock();
  d.facade->groups().setGroup(g, 0, setOf({kB, kC}));
  d.facade->unlock();
  std::map<std::uint32_t, std::vector<std::uint8_t>> recipients{{kB, {1}}, {kC, {2}}, {kD, {3}}};
  std::vector<bool> pending(3, true);
  auto m = ringMessage(3);
  m->setCompact(false);
  // The group reaches b and c; d's entry there names nobody.
  ASSERT_TRUE(m->localToNet({g, true}, pending, recipients, 7, 3));
  EXPECT_EQ((std::vector<bool>{true, false, false}), pending);
  const unsigned char* h = m->getHeaderStart();
  EXPECT_EQ(3, h[10]);
  std::vector<unsigned char> expected;
  for (auto& r : recipients) {
    unsigned char b[4];
    std::memcpy(b, &r.first, 4);
    expected.insert(expected.end(), b, b + 4);
    if (r.first == kD) {
      expected.push_back(0);
    } else {
      expected.push_back(1);
      expected.push_back(r.second[0]);
    }
  }
  EXPECT_EQ(expected, std::vector<unsigned char>(h + 11, h + 11 + expected.size()));
  auto groupCopy = received(*m);
  // The unicast copy to d names d only, without a group field.
  ASSERT_TRUE(m->localToNet({kD, false}, pending, recipients, 7, 3));
  EXPECT_FALSE(m->hasGroup());
  auto unicastCopy = received(*m);

  Daemon receiver(kD);
  receiver.addHosts({kB, kC, kD});
  ASSERT_EQ(0u, groupCopy->parseNetHeader({g, true}, kD));
  EXPECT_TRUE(groupCopy->getRecepients().empty());
  ASSERT_EQ(0u, unicastCopy->parseNetHeader({kD, false}, kD));
  ASSERT_EQ(1u, unicastCopy->getRecepients().size());
  EXPECT_EQ(3, unicastCopy->getRecepients()[0].local);
  // Both copies list the three hosts: their target set is measured.
  receiver.facade->lock();
  const auto& stats = receiver.facade->peer().getTargetSetStatistics();
  ASSERT_EQ(1u, stats.size());
  EXPECT_EQ(setOf({kB, kC, kD}), stats.begin()->first);
  EXPECT_EQ(std::uint64_t(groupCopy->getNetMsgLength()) + unicastCopy->getNetMsgLength(), stats.begin()->second);
  receiver.facade->unlock();
}
