/*
 * Declares a configuration store that keeps 90 typed parameters in three tables, beside a chain of
 * name and value pairs for names outside them. A table row is text that
 * ConfigurationParameter::initialise turns into a type, limits and a default; setValue then puts a
 * configured value over that default or refuses it. ConfigurationManager is built for one program
 * and one file name, read fills it, and the getters answer by numeric code or by name. The codes,
 * the row counts and the array sizes depend on one another, so they have to change together.
 */
#pragma once
// Typed configuration of the three programs (CRC, daemon, LRC): the built-in parameter
// table, the configuration files and the environment.
#include <string>

#include "runtime/Logger.h"

namespace zorv {
class ResourceManager;
}

// A free parameter (a name the table does not know) or a program parameter.
class ConfigurationItem {
 public:
  ConfigurationItem(const char* name, const char* value);
  ~ConfigurationItem();
  // Copying is off because the members are raw pointers: a memberwise copy would leave two items
  // sharing the same text and the same successor.
  ConfigurationItem(const ConfigurationItem&) = delete;
  ConfigurationItem& operator=(const ConfigurationItem&) = delete;

  const char* getName() const { return m_name; }
  const char* getValue() const { return m_value; }
  ConfigurationItem* getNext() const { return m_next; }
  void setNext(ConfigurationItem* next) { m_next = next; }

 private:
  char* m_name;
  char* m_value;
  // Null until setNext links a successor, so a fresh item ends its chain.
  ConfigurationItem* m_next = nullptr;
};

namespace zorv {

// One table parameter: type, limits and default on one side, the current value, its state and a
// refused value on the other. Each kind of value has its own field, so a caller has to look at
// getType before picking a getter.
class ConfigurationParameter {
 public:
  enum Type : unsigned { TYPE_NONE = 0, TYPE_BOOLEAN = 1, TYPE_INTEGER = 2, TYPE_ENUMERATION = 3,
                         TYPE_IP_ADDRESS = 4, TYPE_STRING = 5 };
  // STATE_BAD has two readings: with TYPE_NONE the table row was refused or not yet parsed, with
  // another type a configured value was refused and the default is in force.
  enum State : unsigned { STATE_BAD = 0, STATE_DEFAULT = 1, STATE_FILE = 2 };

  ConfigurationParameter();
  ~ConfigurationParameter();
  ConfigurationParameter(const ConfigurationParameter&) = delete;
  ConfigurationParameter& operator=(const ConfigurationParameter&) = delete;

  // 1 parsed (state default), 0 refused (type none, state bad).
  int initialise(const char* row, unsigned rowLength, Logger* logger);
  // A value outside the parameter's words or range is refused: the default applies (state
  // bad) and the value is kept for the report (getRefusedValue).
  void setValue(char* value, Logger* logger);
  // The last value setValue refused; null when the last one was taken.
  const char* getRefusedValue() const { return m_refused; }
  // What the parameter takes, as a user writes it ("one of ДА|НЕТ", "a whole number from 1000
  // to 10000"); empty for addresses and strings.
  std::string describeAllowed() const;
  // The table's default as it is written in a configuration file.
  std::string defaultAsString() const;

  const char* getStringId() const { return m_name; }
  unsigned getType() const { return m_type; }
  unsigned getState() const { return m_state; }
  bool getBooleanValue() const { return m_boolValue; }
  // The value getters do not check the type; each hands back its own field. The limits come back
  // unsigned while this value is signed, so a direct comparison would turn -1 into 4294967295.
  int getIntValue() const { return m_intValue; }
  const char* getIpAddress() const { return m_ipValue; }
  const char* getStringValue() const { return m_stringValue; }
  unsigned getMinimum() const { return m_minimum; }
  unsigned getMaximum() const { return m_maximum; }
  bool getValueAsString(char* buffer, unsigned size) const;
  bool hasDefaultValue() const;

  static ResourceManager* getResourceManager();

 private:
  void clear();

  char* m_name = nullptr;
  unsigned m_type = TYPE_NONE;
  char* m_trueWord = nullptr;
  bool m_defaultBool = false;
  unsigned m_minimum = 0;
  unsigned m_maximum = 0;
  int m_defaultInt = 0;
  unsigned m_wordCount = 0;
  char** m_words = nullptr;
  char m_defaultIp[16] = {};
  unsigned m_state = STATE_BAD;
  bool m_boolValue = false;
  int m_intValue = 0;
  char m_ipValue[17] = {};
  char* m_stringValue = nullptr;
  char* m_refused = nullptr;
};

class ConfigurationManager {
 public:
  // Codes run on from block to block: 0 to 3 for the environment, 4 to 26 for the CRC, 27 to 53
  // for the LRC, 54 to 93 for the daemon. The first code of each block is written out, so an
  // enumerator added to one block without moving the next start would share its value with that
  // start.
  enum ZORV_CONFIGURATION_MANAGER_CONFIGURATION_PARAMETERS : int {
    ENV_ZORV_HOME = 0,
    ENV_CRC_CONFIG = 1,
    ENV_PDEX_CONFIG = 2,
    ENV_LRC_CONFIG = 3,
    CRC_LOG_LEVEL_CONSOLE = 4,
    CRC_LOG_LEVEL_FILE,
    CRC_STATISTICS_LEVEL,
    CRC_USE_HEARTBEATS,
    CRC_READ_TRANSPORT_QUEUE_TIMEOUT,
    CRC_PENDING_FED_DATA_TIMEOUT,
    CRC_CHECK_INTEGRITY_PERIOD,
    CRC_DEFAULT_RESIGN_ACTION,
    CRC_TRANSPORT_ADDRESMAP_TIMEOUT,
    CRC_TRANSPORT_USE_MLOCK,
    CRC_TRANSPORT_FILTER_SIGNALS,
    CRC_SAVE_RESTORE_TIMEOUT,
    CRC_SAVE_RESTORE_PATH,
    CRC_SUPPORT_MOM,
    CRC_FOM_MODULE_DATA_REQUEST,
    CRC_FEDERATE_INFO_BROADCAST,
    CRC_TRANSPORT_KILL_ON_DEADLOCK,
    CRC_TRANSPORT_DEADLOCK_TIMEOUT,
    CRC_TRANSPORT_KILL_SLOW_READERS,
    CRC_TRANSPORT_PENDING_MESSAGES_LIMIT,
    CRC_TRANSPORT_SLOW_READER_TIMEOUT,
    CRC_NETWORK_SEND_ATTEMPTS,
    CRC_NETWORK_SEND_TIMEOUT,  // 26
    LRC_LOG_LEVEL_CONSOLE = 27,
    LRC_LOG_LEVEL_FILE,
    LRC_STATISTICS_LEVEL,
    LRC_HEARTBEAT_INTERVAL,
    LRC_USE_HEARTBEATS,
    RTI_SERVICES_USE_DDM,
    LRC_PENDING_CRC_DATA_TIMEOUT,
    LRC_READ_TRANSPORT_QUEUE_TIMEOUT,
    LRC_PRIORITY_SCHEME,
    LRC_TREAT_RELIABLE_AS_LOW_LATENCY,
    LRC_TREAT_BEST_EFFORT_AS_BULK_VOLUME,
    LRC_TRANSPORT_ADDRESMAP_TIMEOUT,
    LRC_TRANSPORT_CRC_WAIT_TIMEOUT,
    LRC_TRANSPORT_USE_MLOCK,
    LRC_TRANSPORT_FILTER_SIGNALS,
    RTI_SERVICES_USE_SAVE_RESTORE,
    LRC_FOM_SCHEMA_LOCATION,
    RTI_SERVICES_USE_UPDATE_RATES,
    RTI_SERVICES_USE_OWNERSHIP_MANAGEMENT,
    RTI_SERVICES_USE_TIME_MANAGEMENT,
    LRC_TRANSPORT_KILL_ON_DEADLOCK,
    LRC_TRANSPORT_DEADLOCK_TIMEOUT,
    LRC_TRANSPORT_KILL_SLOW_READERS,
    LRC_TRANSPORT_PENDING_MESSAGES_LIMIT,
    LRC_TRANSPORT_SLOW_READER_TIMEOUT,
    LRC_NETWORK_SEND_ATTEMPTS,
    LRC_NETWORK_SEND_TIMEOUT,  // 53
    PDEX_LOG_LEVEL_CONSOLE = 54,
    PDEX_LOG_LEVEL_FILE,
    // Despite its prefix this code is 56, inside the daemon's range.
    CRC_ADDRESS,
    PDEX_TCP_PORT_LOW_LATENCY,
    PDEX_TCP_PORT_BULK,
    PDEX_UDP_PORT_LOW_LATENCY,
    PDEX_UDP_PORT_BULK,
    PDEX_MULTICAST_PORT_BULK,
    PDEX_USE_MULTICAST,
    PDEX_MULTICAST_BASE_GROUP,
    PDEX_MULTICAST_MAX_GROUPS_IN_SEND,
    PDEX_MULTICAST_COSTS,
    PDEX_MULTICAST_MAX_GROUPS,
    PDEX_MULTICAST_MEASUREMENT_DURATION,
    PDEX_MULTICAST_SLEEP_DURATION,
    PDEX_UDP_SEND_BUFFSIZE,
    PDEX_UDP_RECV_BUFFSIZE,
    PDEX_TCP_SEND_BUFFSIZE,
    PDEX_TCP_RECV_BUFFSIZE,
    PDEX_UDP_PAYLOAD_SIZE,
    PDEX_UDP_REASSEMBLY_TIMEOUT,
    PDEX_UDP_FRAGMENTED_MESSAGE_POOL_SIZE,
    PDEX_SOCKET_TIMEOUT,
    PDEX_STATISTICS_LEVEL,
    PDEX_CONNECT_TIMEOUT,
    PDEX_TCP_SOCKET_TIMEOUT,
    PDEX_UDP_SOCKET_TIMEOUT,
    PDEX_TCP_SOCKET_ATTEMPTS,
    PDEX_TRANSPORT_ATTEMPTS,
    TRANSPORT_OWN_ADDRESS,
    PDEX_TRANSPORT_ADDRESMAP_TIMEOUT,
    PDEX_TRANSPORT_CRC_WAIT_TIMEOUT,
    PDEX_TRANSPORT_USE_MLOCK,
    PDEX_TRANSPORT_FILTER_SIGNALS,
    PDEX_TRANSPORT_KILL_ON_DEADLOCK,
    PDEX_TRANSPORT_DEADLOCK_TIMEOUT,
    PDEX_TRANSPORT_KILL_SLOW_READERS,
    PDEX_TRANSPORT_PENDING_MESSAGES_LIMIT,
    PDEX_TRANSPORT_SLOW_READER_TIMEOUT,
    PDEX_KICK_REMOTE_PDEX_ON_TIMEOUT,  // 93
    UNKNOWN_PARAMETER = 94
  };

  // Each count is the last code of its block minus the first, plus one: 26 - 4 + 1 = 23, 53 - 27 +
  // 1 = 27, 93 - 54 + 1 = 40.
  static constexpr int kCrcRows = 23;
  static constexpr int kLrcRows = 27;
  static constexpr int kPdexRows = 40;
  // The bound is part of the array type: a definition with more rows does not compile, while one
  // with fewer leaves null pointers at the end.
  static const char* const m_pszParametersDefinition_crc[kCrcRows];
  static const char* const m_pszParametersDefinition_lrc[kLrcRows];
  static const char* const m_pszParametersDefinition_pdex[kPdexRows];

  ConfigurationManager(Logger::ZORV_PROGRAMM program, Logger* logger, const char* fileName);
  ~ConfigurationManager();
  ConfigurationManager(const ConfigurationManager&) = delete;
  ConfigurationManager& operator=(const ConfigurationManager&) = delete;

  // 0 read; 8 no configuration file found; 10 read error in the middle of the file.
  unsigned read(bool applyLogLevels);

  int getParameterCodeByName(const char* name) const;
  // The pointer is not const, so a caller can change the stored parameter through it; lookup is
  // the const counterpart.
  ConfigurationParameter* getParameter(int code, Logger::ZORV_PROGRAMM* program);
  unsigned getIntParameter(int code, int* value) const;
  unsigned getBoolParameter(int code, bool* value) const;
  unsigned getStringParameter(int code, unsigned size, char* buffer) const;
  unsigned getParameter(const char* name, int size, char* buffer) const;
  const ConfigurationItem* getParameter(const char* name, const ConfigurationItem* after, int size,
                                        char* buffer) const;
  unsigned getConfigurationStrings(unsigned size, char* buffer, unsigned& count, unsigned& length);
  unsigned parseProgrammParameters(int argc, const char** argv);

  const char* getFileName() const { return m_fileName; }
  static const char* getFileName(Logger::ZORV_PROGRAMM program);
  bool isConfigurationRead() const { return m_read; }
  Logger::ZORV_PROGRAMM getType() const { return m_program; }
  // Path of the configuration file read; empty when none was found.
  const char* getConfigurationPath() const { return m_path; }

  static unsigned getZorvHome(unsigned size, char* buffer);
  static void readEnvironmentVariable(char** value, const char* name, Logger* logger);
  static int readCSV(char* data, unsigned length, unsigned start, char separator, char* out,
                     unsigned outSize, int lineNumber, Logger* logger);
  static void trim(char* text);
  unsigned copyString(unsigned long& needed, unsigned size, char* destination, char* source) const;
  static ResourceManager* getResourceManager();

 private:
  // The parameter of a table code and the program whose table holds it; null otherwise.
  const ConfigurationParameter* lookup(int code, Logger::ZORV_PROGRAMM* program) const;

  // Each manager holds all three tables, whichever program it was made for, which is why lookup
  // reports the program along with the parameter.
  ConfigurationParameter m_crc[kCrcRows];
  ConfigurationParameter m_lrc[kLrcRows];
  ConfigurationParameter m_pdex[kPdexRows];
  Logger::ZORV_PROGRAMM m_program;
  Logger* m_logger;
  bool m_read = false;
  char* m_fileName = nullptr;
  char m_path[2048] = {};
  ConfigurationItem* m_freeParameters = nullptr;
  // One slot for each of the environment codes 0 to 3.
  char* m_env[4] = {};
};

}  // namespace zorv
