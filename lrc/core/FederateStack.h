#pragma once
// The federate-side stack of one RTI ambassador: string files, logger, configuration,
// transport, message factory, the LRC and its managers, built in a fixed order and taken down
// in a fixed order. The ambassador of either interface owns one; every component keeps a
// pointer to it and reaches its siblings through it. The service switches and the join flag
// word are fixed once the stack is built.
#include <cstdint>
#include <memory>
#include <string>

#include "hla/api/flavour.h"

class Logger;
namespace libtransport {
class RTITransport;
}

namespace zorv {

class ConfigurationManager;
class DDM;
class DMmgrLRC;
class FaultMgrLRC;
class InputCommLRC;
class LRC;
class OMmgrLRC;
class RTImessageFactory;
class ResourceManager;
class TimeMgrLRC;

class FederateStack {
 public:
  // Statistics levels of LRC.STATISTICS_LEVEL.
  enum Statistics : unsigned { STATISTICS_NONE = 0, STATISTICS_SUMMARY = 1, STATISTICS_DETAILED = 2 };

  // Join flag word bits.
  static constexpr std::uint32_t kJoinInterface2010 = 0x100;
  static constexpr std::uint32_t kJoinHeartbeats = 0x200;
  static constexpr std::uint32_t kJoinOwnership = 0x400;
  static constexpr std::uint32_t kJoinTimeManagement = 0x800;
  // Ours: the CRC may tell how many of the federate's time messages it has read (166), and the
  // LRC then grants itself no further than a bound ahead of what the CRC has read.
  static constexpr std::uint32_t kJoinTimeReadCounts = 0x1000;

  FederateStack();
  // Takes down whatever has been built, in the fixed order.
  ~FederateStack();
  FederateStack(const FederateStack&) = delete;
  FederateStack& operator=(const FederateStack&) = delete;

  // Builds the whole stack and starts the input thread; throws hlaapi::RTIinternalError,
  // leaving what was built for the destructor.
  void build();

  // Deletes a stack. Called from inside one of its callbacks (the federate deletes its
  // ambassador there), it stops delivery at once and leaves the tear-down to the delivering
  // thread, which does it once the callback has returned and never waits for itself.
  static void dispose(std::unique_ptr<FederateStack> stack);

  // Components; null until built.
  Logger* logger() const { return m_logger.get(); }
  ConfigurationManager* configuration() const { return m_configuration.get(); }
  ResourceManager* lrcStrings() const { return m_lrcStrings.get(); }
  ResourceManager* messageStrings() const { return m_messageStrings.get(); }
  ResourceManager* fddStrings() const { return m_fddStrings.get(); }
  libtransport::RTITransport* transport() const { return m_transport.get(); }
  RTImessageFactory* messageFactory() const { return m_factory.get(); }
  LRC* lrc() const { return m_lrc.get(); }
  DMmgrLRC* declarationManager() const { return m_declarations.get(); }
  OMmgrLRC* objectManager() const { return m_objects.get(); }
  // Null while data distribution management is switched off.
  DDM* ddm() const { return m_ddm.get(); }
  TimeMgrLRC* timeManager() const { return m_timeManager.get(); }
  FaultMgrLRC* faultManager() const { return m_faultManager.get(); }
  InputCommLRC* inputManager() const { return m_inputManager.get(); }

  // Service switches and settings, fixed after build.
  bool useSaveRestore() const { return m_useSaveRestore; }
  bool useUpdateRates() const { return m_useUpdateRates; }
  bool useOwnershipManagement() const { return m_useOwnership; }
  bool useTimeManagement() const { return m_useTimeManagement; }
  bool useDDM() const { return m_useDDM; }
  bool raisePriorities() const { return m_raisePriorities; }
  // +1 for the input and callback threads, -1 for heartbeats, when priorities are raised.
  int priorityDelta(int step) const { return m_raisePriorities ? step : 0; }
  std::uint32_t joinFlags() const { return m_joinFlags; }
  unsigned statisticsLevel() const { return m_statistics; }
  // ZORV_HOME ending in "/", or "/" when unknown.
  const std::string& homeDirectory() const { return m_home; }
  // Crash-dump settings read from lrc.cfg (no effect on this platform).
  int dumpType() const { return m_dumpType; }
  int dumpSaveCondition() const { return m_dumpCondition; }

 private:
  [[noreturn]] void fail(unsigned number, unsigned argument = 0, bool log = true);
  // The transport's reason (UTF-8) in the text `number`, logged and thrown: the host daemon
  // that the transport started did not start, or the address maps had no place.
  [[noreturn]] void failBecause(unsigned number, const std::string& reason);
  void loadStrings(std::unique_ptr<ResourceManager>& slot, const char* file);
  void readParameters();
  void readHome();
  void readDumpSettings();

  bool m_useSaveRestore = false;
  bool m_useUpdateRates = false;
  bool m_useOwnership = false;
  bool m_useTimeManagement = false;
  bool m_useDDM = false;
  bool m_raisePriorities = true;
  bool m_useHeartbeats = true;
  std::uint32_t m_joinFlags = kApi2000 ? 0 : kJoinInterface2010;
  unsigned m_statistics = STATISTICS_NONE;
  bool m_treatReliableAsLowLatency = true;
  bool m_treatBestEffortAsBulk = true;
  int m_sendAttempts = 5;
  int m_sendTimeout = 1000;
  int m_dumpType = 2;
  int m_dumpCondition = 1;
  std::string m_home;

  std::unique_ptr<ResourceManager> m_fddStrings;
  std::unique_ptr<ResourceManager> m_messageStrings;
  std::unique_ptr<ResourceManager> m_lrcStrings;
  std::unique_ptr<Logger> m_logger;
  std::unique_ptr<ConfigurationManager> m_configuration;
  std::unique_ptr<libtransport::RTITransport> m_transport;
  std::unique_ptr<RTImessageFactory> m_factory;
  std::unique_ptr<LRC> m_lrc;
  std::unique_ptr<DMmgrLRC> m_declarations;
  std::unique_ptr<OMmgrLRC> m_objects;
  std::unique_ptr<DDM> m_ddm;
  std::unique_ptr<TimeMgrLRC> m_timeManager;
  std::unique_ptr<FaultMgrLRC> m_faultManager;
  std::unique_ptr<InputCommLRC> m_inputManager;
};

}  // namespace zorv
