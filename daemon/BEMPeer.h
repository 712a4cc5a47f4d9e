#pragma once
// The local end of the multicast group management. Every daemon measures the traffic it sees
// that goes to two or more daemon hosts (per target set and per group it belongs to) and
// reports, per measurement period, its most expensive target set and its least useful own
// group to the decider, the daemon whose own address is CRC.ADDRESS. Every daemon carries out
// the joins, updates and leaves the decider sends and acknowledges them. BEMCRCPeer is the
// decider: it collects the reports, decides, and drives a change through all daemons.
// Everything here runs with the multicast facade's mutex held.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "daemon/BEMSettings.h"
#include "daemon/MCGroups.h"
#include "daemon/NetMsg.h"
#include "daemon/ShippingMethodCalculator.h"
#include "daemon/TargetSet.h"
#include "runtime/Logger.h"

namespace pdex {

class Distributor;
class MCGroupManager;

// Bodies of the multicast control kinds 4 to 10: a group word (the address with its first
// octet's top bits carrying flags), then counts and hosts.
struct GroupMessageBody {
  std::uint32_t group = 0;
  bool version = false;
  bool flag = false;  // 4-10 by kind: acknowledgement wanted (7), success (6, 8, 10)
  std::uint64_t groupBytes = 0;
  std::uint64_t setBytes = 0;
  TargetSet hosts;
};

class BEMPeer {
 public:
  enum ACKMessageType : std::uint32_t { ACK_JOIN = 0, ACK_UPDATE = 1, ACK_LEAVE = 2 };
  using SetStatistics = std::map<TargetSet, std::uint64_t>;
  // The most target sets measured in one period, own and reported alike.
  static constexpr std::size_t kMaxTargetSets = 1024;

  BEMPeer(const BEMSettings& settings, ShippingMethodCalculator& calculator, MCGroups& groups);
  virtual ~BEMPeer();
  BEMPeer(const BEMPeer&) = delete;
  BEMPeer& operator=(const BEMPeer&) = delete;

  // Measurement.
  void addMessageStatistics(std::uint32_t group, bool version, std::uint64_t bytes);
  void addMessageStatistics(const TargetSet& targets, std::uint64_t bytes);
  virtual void restartStatisticsCount();
  virtual void filterAndSendStatistics(float factor);
  virtual void addHost(std::uint32_t host);
  virtual void removeHost(std::uint32_t host);
  // The groups for a newly connected daemon; 6 on an ordinary daemon.
  virtual std::uint32_t sendMCGroupsInfo(std::uint32_t host);
  virtual void sendStatistics(std::uint32_t group, bool version, std::uint64_t groupBytes, const TargetSet& targets,
                              std::uint64_t setBytes);
  virtual void processReceivedStatistics(std::uint32_t group, bool version, std::uint64_t groupBytes,
                                         const TargetSet& targets, std::uint64_t setBytes);

  // Group changes, at every daemon.
  virtual void processReceivedJoinGroup(std::uint32_t group, bool version, const TargetSet& members);
  virtual void processReceivedLeaveGroup(std::uint32_t group, bool version);
  virtual void processReceivedACK(std::uint32_t sender, ACKMessageType type, std::uint32_t group, bool version,
                                  bool success);
  virtual void processReceivedUpdateGroup(std::uint32_t group, bool version, const TargetSet& members, bool ackWanted);

  // Received kinds 4 to 10; malformed bodies are dropped (false).
  bool processStatisticsMessage(const NetMsg& msg);
  bool processJoinGroupMessage(const NetMsg& msg);
  bool processUpdateGroupMessage(const NetMsg& msg);
  bool processLeaveGroupMessage(const NetMsg& msg);
  bool processACKMessage(std::uint32_t sender, const NetMsg& msg);

  // Sends of group messages: to the own host they are handled in place.
  void sendJoinGroupMessage(std::uint32_t host, std::uint32_t group, bool version, const TargetSet& members,
                            bool encode);
  std::uint32_t sendUpdateGroupMessage(std::uint32_t host, std::uint32_t group, bool version, const TargetSet& members,
                                       bool ackWanted, bool encode);
  void sendLeaveGroupMessage(std::uint32_t host, std::uint32_t group, bool version, bool encode);
  std::uint32_t sendACKMessage(ACKMessageType type, std::uint32_t group, bool version, bool success);

  // The heaviest entry by rating; false when no entry rates above zero.
  bool findMaximum(const SetStatistics& statistics, std::pair<TargetSet, std::uint64_t>& entry, double& rating);

  // The bodies: encode writes kind's body into msg, addressed to the daemon of its host.
  static bool encodeMessage(NetMsg& msg, eNetMsgType_t kind, const GroupMessageBody& body);
  static bool parseMessage(const NetMsg& msg, GroupMessageBody& body);
  static std::uint32_t groupWord(std::uint32_t address, bool bit7, bool bit6);
  static std::uint32_t addressOfWord(std::uint32_t word, bool& bit7, bool& bit6);

  const SetStatistics& getTargetSetStatistics() const { return m_targetSetStatistics; }

 protected:
  // Whether the set may be counted in statistics: known already, or of known hosts only and
  // within the bound.
  bool measurable(const SetStatistics& statistics, const TargetSet& targets);
  void log(Logger::ZORV_LOGGER_SEVERITY severity, const char* source, const std::string& text, bool console) const;

  ShippingMethodCalculator& m_calculator;
  MCGroups& m_groups;
  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  std::uint32_t m_crcAddress;
  std::uint32_t m_ownAddress;
  Distributor* m_statisticsDistributor;
  Distributor* m_groupMessageDistributor;
  std::unique_ptr<NetMsg> m_message;
  SetStatistics m_targetSetStatistics;
  MCGroupManager* m_groupManager;
};

class BEMCRCPeer : public BEMPeer {
 public:
  BEMCRCPeer(const BEMSettings& settings, ShippingMethodCalculator& calculator, MCGroups& groups);
  ~BEMCRCPeer() override;

  void filterAndSendStatistics(float factor) override;
  void removeHost(std::uint32_t host) override;
  std::uint32_t sendMCGroupsInfo(std::uint32_t host) override;
  void sendStatistics(std::uint32_t group, bool version, std::uint64_t groupBytes, const TargetSet& targets,
                      std::uint64_t setBytes) override;
  void processReceivedStatistics(std::uint32_t group, bool version, std::uint64_t groupBytes, const TargetSet& targets,
                                 std::uint64_t setBytes) override;
  void processReceivedACK(std::uint32_t sender, ACKMessageType type, std::uint32_t group, bool version,
                          bool success) override;

  void makeDecision();
  void doManagementAction();

  std::uint64_t getLastDecisionMessageCount() const { return m_lastReports; }
  std::uint64_t getLastDecisionGroupCount() const { return m_lastGroupEntries; }
  std::uint64_t getLastDecisionNoGroupCount() const { return m_lastSetEntries; }
  int getModificationState() const { return m_state; }
  std::uint32_t getGroupUnderModification() const { return m_group; }
  std::uint8_t getVersionUnderModification() const { return m_version; }
  const std::set<std::uint32_t>& getAwaitedHosts() const { return m_awaiting; }

 private:
  std::string stateText() const;
  void logState(const char* source, bool console) const;
  void badACK(const char* reason, std::uint32_t sender, ACKMessageType type, std::uint32_t group, bool version,
              bool success);
  std::uint8_t expectedVersion() const { return m_state == 5 ? m_version ^ 1 : m_version; }

  std::map<std::uint32_t, std::uint64_t> m_groupStatistics;
  SetStatistics m_collectedSets;
  std::uint64_t m_reports = 0;
  std::uint64_t m_maxGroups;
  std::uint64_t m_lastReports = 0;
  std::uint64_t m_lastGroupEntries = 0;
  std::uint64_t m_lastSetEntries = 0;
  int m_state = 0;
  std::set<std::uint32_t> m_awaiting;
  TargetSet m_newMembers;
  TargetSet m_oldMembers;
  std::uint32_t m_group = 0;
  std::uint8_t m_version = 0;
  static const ACKMessageType s_expected[5];
};

}  // namespace pdex
