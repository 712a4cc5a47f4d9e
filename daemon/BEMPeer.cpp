/*
 * Measures traffic per group and per set of target hosts, and lets one deciding daemon turn the
 * heaviest set into a multicast group. Each period a peer reports one group and one set to the CRC
 * address; the decider keeps the largest figures and, when no change is running, creates a group
 * or replaces the least useful one. A change runs as join, update and, for a replaced group,
 * leave, and each step waits until all its addressees have acknowledged or were lost. Messages to
 * the own address skip the network and are handled in place, so a send can re-enter the state
 * machine. Outgoing messages share one buffer, and the callers provide the locking.
 */
#include "daemon/BEMPeer.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "daemon/Distributor.h"
#include "daemon/MCGroupManager.h"
#include "runtime/ByteReader.h"
#include "runtime/Logger.h"
#include "transport/TransportTypes.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::addressToString;

namespace {

const char* const kActionSource = "pdex.BEMCRCPeer.doManagementAction";
const char* const kACKSource = "pdex.BEMCRCPeer.processReceivedACK";

// Appends the four bytes as they lie in memory, without swapping, so an address keeps its octet
// order.
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  unsigned char b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

eNetMsgType_t ackKind(BEMPeer::ACKMessageType type) {
  switch (type) {
    case BEMPeer::ACK_JOIN: return NMT_JOIN_ACK;
    case BEMPeer::ACK_UPDATE: return NMT_UPDATE_ACK;
    default: return NMT_LEAVE_ACK;
  }
}

}  // namespace

// ---- bodies ----

std::uint32_t BEMPeer::groupWord(std::uint32_t address, bool bit7, bool bit6) {
  unsigned char b[4];
  std::memcpy(b, &address, 4);
  // The first octet of a multicast address begins with the bits 11; they carry the flags.
  b[0] = static_cast<unsigned char>((b[0] & 0x3F) | (bit7 ? 0x80 : 0) | (bit6 ? 0x40 : 0));
  std::uint32_t word;
  std::memcpy(&word, b, 4);
  return word;
}

// Undoes groupWord. For example, 239 is 0xEF; with bit7 set and bit6 clear it travels as 0xAF, and
// setting both top bits again gives 0xEF. This works only because every multicast address has
// these two bits set.
std::uint32_t BEMPeer::addressOfWord(std::uint32_t word, bool& bit7, bool& bit6) {
  unsigned char b[4];
  std::memcpy(b, &word, 4);
  bit7 = (b[0] & 0x80) != 0;
  bit6 = (b[0] & 0x40) != 0;
  b[0] |= 0xC0;
  std::uint32_t address;
  std::memcpy(&address, b, 4);
  return address;
}

bool BEMPeer::encodeMessage(NetMsg& msg, eNetMsgType_t kind, const GroupMessageBody& body) {
  std::vector<unsigned char> out;
  // The two flag bits swap roles by kind: an acknowledgement carries success in bit 7 and the
  // version in bit 6, the other kinds the version in bit 7 and, for an update only, the wish for
  // an acknowledgement in bit 6. parseMessage must mirror this.
  const bool ack = kind == NMT_JOIN_ACK || kind == NMT_UPDATE_ACK || kind == NMT_LEAVE_ACK;
  put32(out, ack ? groupWord(body.group, body.flag, body.version)
                 : groupWord(body.group, body.version, kind == NMT_UPDATE_GROUP && body.flag));
  switch (kind) {
    case NMT_MC_STATISTICS:
      put32(out, static_cast<std::uint32_t>(body.groupBytes));
      put32(out, static_cast<std::uint32_t>(body.setBytes));
      [[fallthrough]];  // the count and the hosts
    case NMT_JOIN_GROUP:
    case NMT_UPDATE_GROUP:
      // The count travels in one byte. The capacity check below is the tighter one: a report takes
      // 13 + 4n bytes, so 228 hosts give 925 and 229 would give 929; a change takes 5 + 4n.
      if (body.hosts.getSize() > 255) return false;
      out.push_back(static_cast<unsigned char>(body.hosts.getSize()));
      for (std::uint32_t h : body.hosts) put32(out, h);
      break;
    case NMT_LEAVE_GROUP:
    case NMT_JOIN_ACK:
    case NMT_UPDATE_ACK:
    case NMT_LEAVE_ACK:
      break;
    default:
      return false;
  }
  // The peer's message holds 928 bytes: 228 hosts in a report, 230 members in a change.
  if (out.size() > msg.getPayloadCapacity()) return false;
  // The message is touched only after all checks have passed. On false it still holds its previous
  // content, which is why the batch senders then mark it NMT_UNKNOWN.
  msg.resetLayout();
  msg.setKind(kind);
  msg.setQueueType(libtransport::QT_LOW_LATENCY);
  msg.setRecipient(0, 0);
  std::memcpy(msg.getPayload(), out.data(), out.size());
  msg.setPayloadSize(static_cast<std::uint32_t>(out.size()));
  return true;
}

bool BEMPeer::parseMessage(const NetMsg& msg, GroupMessageBody& body) {
  zorv::ByteReader r(msg.getPayload(), msg.getPayloadSize());
  std::uint32_t word = 0;
  if (!r.read(word)) return false;
  bool bit7 = false, bit6 = false;
  body.group = addressOfWord(word, bit7, bit6);
  body.hosts = TargetSet();
  const eNetMsgType_t kind = msg.getKind();
  const bool ack = kind == NMT_JOIN_ACK || kind == NMT_UPDATE_ACK || kind == NMT_LEAVE_ACK;
  body.version = ack ? bit6 : bit7;
  body.flag = ack ? bit7 : bit6;
  if (kind == NMT_MC_STATISTICS) {
    std::uint32_t g = 0, s = 0;
    if (!r.read(g) || !r.read(s)) return false;
    body.groupBytes = g;
    body.setBytes = s;
  }
  if (kind == NMT_MC_STATISTICS || kind == NMT_JOIN_GROUP || kind == NMT_UPDATE_GROUP) {
    std::uint8_t n = 0;
    // The count is checked against the bytes left before anything is reserved or read, so the loop
    // cannot run past the payload: with 9 bytes left, a count of 2 passes and 3 fails.
    if (!r.read(n) || n > r.remaining() / 4) return false;
    body.hosts.reserve(n);
    for (std::uint8_t i = 0; i < n; ++i) {
      std::uint32_t h = 0;
      r.read(h);
      body.hosts.addHost(h);
    }
  }
  return r.ok();
}

// ---- the ordinary peer ----

BEMPeer::BEMPeer(const BEMSettings& settings, ShippingMethodCalculator& calculator, MCGroups& groups)
    : m_calculator(calculator),
      m_groups(groups),
      m_logger(settings.logger),
      m_resources(settings.resources),
      m_crcAddress(settings.crcAddress),
      m_ownAddress(settings.ownAddress),
      m_statisticsDistributor(settings.statisticsDistributor),
      m_groupMessageDistributor(settings.groupMessageDistributor),
      m_message(new NetMsg(0, NMT_MC_STATISTICS)),
      m_groupManager(settings.groupManager) {}

BEMPeer::~BEMPeer() = default;

// Without a logger the text goes to standard output, and only if console is set; otherwise it is
// dropped.
void BEMPeer::log(Logger::ZORV_LOGGER_SEVERITY severity, const char* source, const std::string& text,
                  bool console) const {
  if (m_logger)
    m_logger->logMessage(source, severity, m_resources, txt::FREE_TEXT, text.c_str());
  else if (console)
    std::printf("%s\n", text.c_str());
}

// Bytes sent under a version other than the table's are not counted, so traffic of an old
// membership does not weigh for the new one.
void BEMPeer::addMessageStatistics(std::uint32_t group, bool version, std::uint64_t bytes) {
  MCGroups::GroupInfo* g = m_groups.getGroupInfoPtr(group);
  if (g && g->version == static_cast<std::uint8_t>(version)) g->bytes += bytes;
}

bool BEMPeer::measurable(const SetStatistics& statistics, const TargetSet& targets) {
  // A set already measured is accepted first, so it goes on counting after the table has reached
  // its limit; only new sets are turned away.
  if (statistics.count(targets) != 0) return true;
  // A set with a host this daemon does not know never becomes a group; and however many sets
  // a period brings, a bounded number is measured, so that no sender makes the tables grow.
  if (statistics.size() >= kMaxTargetSets) return false;
  const TargetSet& known = m_groups.getHosts();
  for (std::uint32_t h : targets)
    if (!known.contains(h)) return false;
  return true;
}

void BEMPeer::addMessageStatistics(const TargetSet& targets, std::uint64_t bytes) {
  if (measurable(m_targetSetStatistics, targets)) m_targetSetStatistics[targets] += bytes;
}

// Must run at the start of each period: both the set table and the byte counts inside the group
// table accumulate until they are reset here.
void BEMPeer::restartStatisticsCount() {
  m_targetSetStatistics.clear();
  for (auto& entry : m_groups) entry.second.bytes = 0;
}

void BEMPeer::addHost(std::uint32_t) {}
void BEMPeer::removeHost(std::uint32_t) {}

// On equal ratings the first entry in iteration order stays, because the comparison is strict. If
// nothing rates above the starting value, entry is left untouched and the result is false.
bool BEMPeer::findMaximum(const SetStatistics& statistics, std::pair<TargetSet, std::uint64_t>& entry, double& rating) {
  // Starts at the smallest normal double, so that entries rating 0 are never taken.
  double best = DBL_MIN;
  bool found = false;
  for (const auto& s : statistics) {
    const double r = m_calculator.calculateRating(s.first, static_cast<double>(s.second));
    if (r > best) {
      best = r;
      entry = s;
      found = true;
    }
  }
  rating = best;
  return found;
}

// Reports two opposite extremes: the lowest-rated group this daemon belongs to, as a candidate for
// replacement, and the highest-rated target set, as a candidate for a group. If it belongs to no
// group, the base group with 0 bytes stands in, which the decider does not count. Without a rated
// set, an empty one is sent.
void BEMPeer::filterAndSendStatistics(float factor) {
  std::uint32_t ownGroup = m_groups.getBaseGroupAddress();
  std::uint8_t ownVersion = 0;
  std::uint64_t ownBytes = 0;
  double lowest = DBL_MAX;
  for (auto& entry : m_groups) {
    MCGroups::GroupInfo& g = entry.second;
    if (!g.members.contains(m_ownAddress)) continue;
    const double r = m_calculator.calculateRating(g, static_cast<double>(g.bytes));
    if (r < lowest) {
      lowest = r;
      ownGroup = g.address;
      ownVersion = g.version;
      ownBytes = g.bytes;
    }
  }
  std::pair<TargetSet, std::uint64_t> heaviest;
  double rating = 0;
  if (!findMaximum(m_targetSetStatistics, heaviest, rating)) heaviest = {TargetSet(), 0};
  // The counts are scaled to the nominal measurement duration.
  const auto scale = [factor](std::uint64_t bytes) {
    return static_cast<std::uint64_t>(static_cast<float>(bytes) * factor);
  };
  sendStatistics(ownGroup, ownVersion != 0, scale(ownBytes), heaviest.first, scale(heaviest.second));
}

std::uint32_t BEMPeer::sendMCGroupsInfo(std::uint32_t) {
  if (m_logger)
    m_logger->logMessage("pdex.BEMPeer.sendMCGroupsInfo", Logger::SEVERITY_ERROR, m_resources, txt::NOT_GROUP_DECIDER);
  return 6;
}

// Virtual step at the end of filterAndSendStatistics: here the report goes out over the network,
// whereas the decider's override feeds it straight into its own collection.
void BEMPeer::sendStatistics(std::uint32_t group, bool version, std::uint64_t groupBytes, const TargetSet& targets,
                             std::uint64_t setBytes) {
  GroupMessageBody body;
  body.group = group;
  body.version = version;
  body.groupBytes = groupBytes;
  body.setBytes = setBytes;
  body.hosts = targets;
  if (m_statisticsDistributor && encodeMessage(*m_message, NMT_MC_STATISTICS, body))
    m_statisticsDistributor->send(m_crcAddress, m_message.get());
}

void BEMPeer::processReceivedStatistics(std::uint32_t, bool, std::uint64_t, const TargetSet&, std::uint64_t) {}

// The network group is joined only if the table does not already list this daemon as a member. The
// new membership is stored beside the current one, which stays valid until the update. The
// acknowledgement comes last: on the decider it can start the next step before it returns, and
// that step needs the stored membership.
void BEMPeer::processReceivedJoinGroup(std::uint32_t group, bool version, const TargetSet& members) {
  const MCGroups::GroupInfo* g = m_groups.getGroupInfoPtr(group);
  const bool member = g && g->members.contains(m_ownAddress);
  std::uint32_t rc = 0;
  if (!member && m_groupManager) rc = m_groupManager->joinGroup(group);
  // Messages sent with the new version find the new membership from now on.
  m_groups.setEmergentGroup(group, version, members);
  sendACKMessage(ACK_JOIN, group, version, rc == 0);
}

// For a member of the current group the two memberships change places: the new one, held aside
// since the join, enters the table and the old one is held aside. A daemon outside the old
// membership just takes over the new one.
void BEMPeer::processReceivedUpdateGroup(std::uint32_t group, bool version, const TargetSet& members, bool ackWanted) {
  const MCGroups::GroupInfo* g = m_groups.getGroupInfoPtr(group);
  if (g && g->members.contains(m_ownAddress)) {
    // Messages still sent with the old version find the old membership until the leave.
    const TargetSet oldMembers = g->members;
    // Members and version are copied before setGroup, because g points at the entry which that
    // call replaces.
    const std::uint8_t oldVersion = g->version;
    m_groups.setGroup(group, version, members);
    m_groups.setEmergentGroup(group, oldVersion, oldMembers);
  } else {
    m_groups.setGroup(group, version, members);
  }
  if (ackWanted) sendACKMessage(ACK_UPDATE, group, version, true);
}

// Runs after the update, so the table already shows the new membership: a daemon that belongs to
// it too stays in the network group and only drops the old membership held aside. One that is no
// longer a member leaves the network group as well.
void BEMPeer::processReceivedLeaveGroup(std::uint32_t group, bool version) {
  const MCGroups::GroupInfo* g = m_groups.getGroupInfoPtr(group);
  std::uint32_t rc = 0;
  if (!(g && g->members.contains(m_ownAddress)) && m_groupManager) rc = m_groupManager->leaveGroup(group);
  m_groups.setEmergentGroup(0, 0, TargetSet());
  sendACKMessage(ACK_LEAVE, group, version, rc == 0);
}

void BEMPeer::processReceivedACK(std::uint32_t, ACKMessageType, std::uint32_t, bool, bool) {}

bool BEMPeer::processStatisticsMessage(const NetMsg& msg) {
  GroupMessageBody b;
  if (msg.getKind() != NMT_MC_STATISTICS || !parseMessage(msg, b)) return false;
  processReceivedStatistics(b.group, b.version, b.groupBytes, b.hosts, b.setBytes);
  return true;
}

bool BEMPeer::processJoinGroupMessage(const NetMsg& msg) {
  GroupMessageBody b;
  if (msg.getKind() != NMT_JOIN_GROUP || !parseMessage(msg, b)) return false;
  processReceivedJoinGroup(b.group, b.version, b.hosts);
  return true;
}

bool BEMPeer::processUpdateGroupMessage(const NetMsg& msg) {
  GroupMessageBody b;
  if (msg.getKind() != NMT_UPDATE_GROUP || !parseMessage(msg, b)) return false;
  processReceivedUpdateGroup(b.group, b.version, b.hosts, b.flag);
  return true;
}

bool BEMPeer::processLeaveGroupMessage(const NetMsg& msg) {
  GroupMessageBody b;
  if (msg.getKind() != NMT_LEAVE_GROUP || !parseMessage(msg, b)) return false;
  processReceivedLeaveGroup(b.group, b.version);
  return true;
}

// The sender comes from the caller, since the body of an acknowledgement holds only the group and
// two flags.
bool BEMPeer::processACKMessage(std::uint32_t sender, const NetMsg& msg) {
  GroupMessageBody b;
  ACKMessageType type;
  switch (msg.getKind()) {
    case NMT_JOIN_ACK: type = ACK_JOIN; break;
    case NMT_UPDATE_ACK: type = ACK_UPDATE; break;
    case NMT_LEAVE_ACK: type = ACK_LEAVE; break;
    default: return false;
  }
  if (!parseMessage(msg, b)) return false;
  processReceivedACK(sender, type, b.group, b.version, b.flag);
  return true;
}

// With encode false the message built for the batch's first host is sent again. Encoding comes
// before the test for the own address, so the buffer is ready for the later hosts even when the
// first one is this daemon. If encoding fails, the kind NMT_UNKNOWN keeps the whole batch from
// being sent.
void BEMPeer::sendJoinGroupMessage(std::uint32_t host, std::uint32_t group, bool version, const TargetSet& members,
                                   bool encode) {
  GroupMessageBody b;
  b.group = group;
  b.version = version;
  b.hosts = members;
  if (encode && !encodeMessage(*m_message, NMT_JOIN_GROUP, b)) m_message->setKind(NMT_UNKNOWN);
  if (host == m_ownAddress) {
    processReceivedJoinGroup(group, version, members);
    return;
  }
  if (m_groupMessageDistributor && m_message->getKind() == NMT_JOIN_GROUP)
    m_groupMessageDistributor->send(host, m_message.get());
}

std::uint32_t BEMPeer::sendUpdateGroupMessage(std::uint32_t host, std::uint32_t group, bool version,
                                              const TargetSet& members, bool ackWanted, bool encode) {
  GroupMessageBody b;
  b.group = group;
  b.version = version;
  b.flag = ackWanted;
  b.hosts = members;
  if (encode && !encodeMessage(*m_message, NMT_UPDATE_GROUP, b)) m_message->setKind(NMT_UNKNOWN);
  if (host == m_ownAddress) {
    processReceivedUpdateGroup(group, version, members, ackWanted);
    return 0;
  }
  // The kind is tested because a failed encode, now or for an earlier host of the batch, leaves
  // NMT_UNKNOWN in the shared message. The caller then gets 6, the same answer as with no
  // distributor.
  if (!m_groupMessageDistributor || m_message->getKind() != NMT_UPDATE_GROUP) return 6;
  return m_groupMessageDistributor->send(host, m_message.get());
}

void BEMPeer::sendLeaveGroupMessage(std::uint32_t host, std::uint32_t group, bool version, bool encode) {
  GroupMessageBody b;
  b.group = group;
  b.version = version;
  if (encode && !encodeMessage(*m_message, NMT_LEAVE_GROUP, b)) m_message->setKind(NMT_UNKNOWN);
  if (host == m_ownAddress) {
    processReceivedLeaveGroup(group, version);
    return;
  }
  if (m_groupMessageDistributor && m_message->getKind() == NMT_LEAVE_GROUP)
    m_groupMessageDistributor->send(host, m_message.get());
}

// The decider answers itself by a direct call, which also leaves the shared message alone: a batch
// may be going out at that moment and its remaining hosts still need the encoded content.
std::uint32_t BEMPeer::sendACKMessage(ACKMessageType type, std::uint32_t group, bool version, bool success) {
  if (m_ownAddress == m_crcAddress) {
    processReceivedACK(m_crcAddress, type, group, version, success);
    return 0;
  }
  GroupMessageBody b;
  b.group = group;
  b.version = version;
  b.flag = success;
  if (!m_groupMessageDistributor || !encodeMessage(*m_message, ackKind(type), b)) return 6;
  return m_groupMessageDistributor->send(m_crcAddress, m_message.get());
}

// ---- the decider ----

const BEMPeer::ACKMessageType BEMCRCPeer::s_expected[5] = {ACK_JOIN, ACK_UPDATE, ACK_JOIN, ACK_UPDATE, ACK_LEAVE};

BEMCRCPeer::BEMCRCPeer(const BEMSettings& settings, ShippingMethodCalculator& calculator, MCGroups& groups)
    : BEMPeer(settings, calculator, groups), m_maxGroups(settings.maxGroups) {}

BEMCRCPeer::~BEMCRCPeer() = default;

void BEMCRCPeer::sendStatistics(std::uint32_t group, bool version, std::uint64_t groupBytes, const TargetSet& targets,
                                std::uint64_t setBytes) {
  processReceivedStatistics(group, version, groupBytes, targets, setBytes);
}

void BEMCRCPeer::processReceivedStatistics(std::uint32_t group, bool version, std::uint64_t groupBytes,
                                           const TargetSet& targets, std::uint64_t setBytes) {
  // Only groups that exist count: a report naming another is no reason for an entry.
  const MCGroups::GroupInfo* g = m_groups.getGroupInfoPtr(group);
  // The version must match the table too, so a report measured before a replacement does not count
  // for the new membership.
  if (group != m_groups.getBaseGroupAddress() && g && g->version == static_cast<std::uint8_t>(version)) {
    // The entry is created even for a report of 0 bytes, and this makes an idle group a candidate
    // for replacement in makeDecision.
    std::uint64_t& v = m_groupStatistics[group];
    if (groupBytes > v) v = groupBytes;
  }
  if (static_cast<std::uint8_t>(targets.getSize()) != 0 && measurable(m_collectedSets, targets)) {
    // The largest report counts, not the sum: 400, 700 and 500 bytes for the same set leave 700.
    std::uint64_t& v = m_collectedSets[targets];
    if (setBytes > v) v = setBytes;
  }
  ++m_reports;
}

// The base method runs first because, through the overridden sendStatistics, it adds this daemon's
// own figures before the decision. The counts are kept in the m_last fields, then the collection
// is emptied, also when a running change prevented a decision.
void BEMCRCPeer::filterAndSendStatistics(float factor) {
  BEMPeer::filterAndSendStatistics(factor);
  makeDecision();
  m_lastReports = m_reports;
  m_lastGroupEntries = m_groupStatistics.size();
  m_lastSetEntries = m_collectedSets.size();
  m_groupStatistics.clear();
  m_collectedSets.clear();
  m_reports = 0;
}

// Starts at most one change, and only from state 0, because group, version and member lists are
// held once. The fields must be complete before doManagementAction is called, as the own join is
// handled inside it.
void BEMCRCPeer::makeDecision() {
  if (m_state != 0) return;
  std::pair<TargetSet, std::uint64_t> best;
  double bestRating = 0;
  if (!findMaximum(m_collectedSets, best, bestRating)) return;
  // Only daemons this one knows are made members.
  const TargetSet& known = m_groups.getHosts();
  for (std::uint32_t h : best.first)
    if (!known.contains(h)) return;
  // Below the limit a fresh address is used with version 0. With no old members, state 1 leads
  // through join and update and needs no leave step.
  if (m_groups.getGroupCount() < m_maxGroups) {
    m_group = m_groups.getFreeGroupAddress();
    m_version = 0;
    m_newMembers = best.first;
    m_oldMembers = TargetSet();
    m_state = 1;
    doManagementAction();
    return;
  }
  // Replace the least useful group; groups of at most one member serve nobody.
  for (auto& entry : m_groups)
    if (entry.first != m_groups.getBaseGroupAddress() && entry.second.members.getSize() <= 1)
      m_groupStatistics[entry.first] = 0;
  double lowest = DBL_MAX;
  MCGroups::GroupInfo* winner = nullptr;
  // Only groups with an entry compete: those reported in this period and the ones just entered
  // with 0 bytes. A group nobody reported is left alone.
  for (const auto& s : m_groupStatistics) {
    MCGroups::GroupInfo* g = m_groups.getGroupInfoPtr(s.first);
    if (!g) continue;
    const double r = m_calculator.calculateRating(*g, static_cast<double>(s.second));
    if (r < lowest) {
      lowest = r;
      winner = g;
    }
  }
  // A tie changes nothing: a set rated 50 does not replace a group rated 50, but one rated 51
  // does.
  if (!winner || bestRating <= lowest) return;
  m_group = winner->address;
  // The address is reused, so the flipped version, 0 to 1 or 1 to 0, is what tells messages for
  // the new membership from those for the old.
  m_version = winner->version ^ 1;
  m_newMembers = best.first;
  // A copy, since the update step overwrites the winner's members in the table and the leave step
  // still needs the old ones.
  m_oldMembers = winner->members;
  m_state = m_oldMembers.getSize() != 0 ? 3 : 1;
  doManagementAction();
}

// Carries out the current step. Joins go to the new members, updates to all known hosts and leaves
// to the old members. State 0, reached when a change has ended, is just logged.
void BEMCRCPeer::doManagementAction() {
  if (m_state < 1 || m_state > 5) {
    logState(kActionSource, false);
    return;
  }
  std::vector<std::uint32_t> addressees;
  if (m_state == 1 || m_state == 3)
    addressees = m_newMembers.hosts();
  else if (m_state == 5)
    addressees = m_oldMembers.hosts();
  else
    addressees = m_groups.getHosts().hosts();
  if (addressees.empty()) {
    // Nobody left to wait for (every addressee was lost): the step is done.
    static const int next[6] = {0, 2, 0, 4, 5, 0};
    logState(kActionSource, false);
    // The path is 1, 2, 0 for a new group and 3, 4, 5, 0 for a replacement. The recursive call
    // skips further empty steps and ends at state 0.
    m_state = next[m_state];
    doManagementAction();
    return;
  }
  // All addressees are entered before the first send. The own acknowledgement arrives during the
  // loop; if hosts were added one at a time, it could empty the set and end the step before the
  // others had been asked.
  m_awaiting.insert(addressees.begin(), addressees.end());
  const int state = m_state;
  bool encode = true;
  for (std::uint32_t host : addressees) {
    switch (state) {
      case 1:
      case 3: sendJoinGroupMessage(host, m_group, m_version != 0, m_newMembers, encode); break;
      case 2:
      case 4: sendUpdateGroupMessage(host, m_group, m_version != 0, m_newMembers, true, encode); break;
      default: sendLeaveGroupMessage(host, m_group, (m_version ^ 1) != 0, encode); break;
    }
    // From the second host on, the encoded message is reused. If the state moved on, the nested
    // step has filled the buffer with its own message, so the loop must stop there.
    encode = false;
    // Only the last awaited acknowledgement (the own one, handled in place) moves the state
    // on while a batch is sent; then this batch has no further addressee.
    if (m_state != state) return;
  }
  logState(kActionSource, false);
}

void BEMCRCPeer::processReceivedACK(std::uint32_t sender, ACKMessageType type, std::uint32_t group, bool version,
                                    bool success) {
  if (m_state == 0) {
    badACK("MS_INITIAL", sender, type, group, version, success);
    return;
  }
  // Group, version and type must all fit the current step, so a late update acknowledgement
  // arriving during a join step is logged and does not advance the change.
  if (group == m_group && static_cast<std::uint8_t>(version) == expectedVersion() && type == s_expected[m_state - 1]) {
    // Erasing a sender that is not awaited has no effect, so a repeated acknowledgement is
    // harmless while others are outstanding. The last one moves the state on and starts the next
    // step at once.
    m_awaiting.erase(sender);
    if (m_awaiting.empty()) {
      static const int next[6] = {0, 2, 0, 4, 5, 0};
      m_state = next[m_state];
      doManagementAction();
    }
    return;
  }
  badACK("Неверное содержимое", sender, type, group, version, success);
}

// The loss is passed on as a matching acknowledgement for the current step. If the host was the
// last one awaited, the change continues; if it was not awaited, only the member lists shrink.
void BEMCRCPeer::removeHost(std::uint32_t host) {
  if (m_state == 0) return;
  m_newMembers.removeHost(host);
  m_oldMembers.removeHost(host);
  // A host lost during a change never blocks it.
  processReceivedACK(host, s_expected[m_state - 1], m_group, expectedVersion() != 0, true);
}

// Sends each group as an update without asking for an acknowledgement: the newcomer is in no
// awaited set, and in state 0 its answer would be logged as wrong. Each group needs its own
// encoding. A failure does not stop the loop, and the last failing code is returned.
std::uint32_t BEMCRCPeer::sendMCGroupsInfo(std::uint32_t host) {
  std::uint32_t result = 0;
  for (auto& entry : m_groups) {
    if (entry.first == m_groups.getBaseGroupAddress()) continue;
    const std::uint32_t rc =
        sendUpdateGroupMessage(host, entry.first, entry.second.version != 0, entry.second.members, false, true);
    if (rc != 0) result = rc;
  }
  return result;
}

std::string BEMCRCPeer::stateText() const {
  std::string s = "Управление группами множественного вещания: состояние " + std::to_string(m_state) +
                  ", ждем подтверждения от: ";
  for (std::uint32_t h : m_awaiting) s += addressToString(h) + ", ";
  s += "размер новой группы: " + std::to_string(m_newMembers.getSize()) + ", адрес новой группы: " +
       addressToString(m_group) + ", версия новой группы: " + std::to_string(static_cast<unsigned>(m_version));
  return s;
}

void BEMCRCPeer::logState(const char* source, bool console) const {
  log(Logger::SEVERITY_DEBUG, source, stateText(), console);
}

// Logs the rejected acknowledgement and then the current state, so the log shows what was awaited
// instead. Neither step changes the state.
void BEMCRCPeer::badACK(const char* reason, std::uint32_t sender, ACKMessageType type, std::uint32_t group,
                        bool version, bool success) {
  const std::string text = std::string("Пришло неверное подтверждение: ") + reason + " От: " + std::to_string(sender) +
                           " Тип: " + std::to_string(static_cast<unsigned>(type)) + " Группа: " +
                           std::to_string(group) + " Версия: " + (version ? "1" : "0") + " Удачность: " +
                           (success ? "1" : "0");
  log(Logger::SEVERITY_WARNING, kACKSource, text, true);
  logState(kACKSource, true);
}

}  // namespace pdex
