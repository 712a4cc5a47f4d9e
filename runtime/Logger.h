#pragma once
// Per-process logger: numbered texts, console and file outputs with their own thresholds,
// read-back of the log file for the daemon's log extracts.
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

namespace zorv {
class ResourceManager;

// A clock reading as the log records use it: seconds since the epoch, milliseconds, the
// zone's minutes west of Greenwich and a daylight-saving flag.
struct timeb {
  std::time_t time = 0;
  unsigned short millitm = 0;
  short timezone = 0;
  short dstflag = 0;
};

// Reads the wall clock (zone 0, no daylight flag: records then show plain local time).
timeb readClock();
}  // namespace zorv

// Whether a log line begins a record (its first 23 bytes parse as address, date and time).
bool containsNewRecord(char* line);

class Logger {
 public:
  enum ZORV_LOGGER_SEVERITY {
    SEVERITY_NONE = 0,
    SEVERITY_UNCONDITIONAL = 1,
    SEVERITY_ERROR = 2,
    SEVERITY_WARNING = 3,
    SEVERITY_INFORMATION = 4,
    SEVERITY_CONFIGURATION = 5,
    SEVERITY_DEBUG = 6,
    SEVERITY_DEBUG_2 = 7
  };

  enum ZORV_PROGRAMM {
    PROGRAMM_GENERIC = 0,
    PROGRAMM_CRC = 1,
    PROGRAMM_PDEX = 2,
    PROGRAMM_LRC = 3
  };

  static constexpr std::size_t kRecordSize = 2048;   // record buffer, records cut at 2047 bytes
  static constexpr std::size_t kHeaderSize = 40;     // bytes before the severity label
  static constexpr std::size_t kLabelBytes = 29;     // bytes examined to recognise a label
  static const char* const kLogExtension;            // ".log"
  static const char* const kClosingText;             // "Журнал закрыт"

  // The 14-character label of a severity (0..7); null outside that range.
  static const char* severityLabel(int severity);
  // Base name of a program kind's log ("zorv" for unknown kinds), its string file and its
  // configuration file (empty names for the generic kind).
  static const char* programBaseName(int program);
  static const char* programStringFile(int program);

  Logger(ZORV_PROGRAMM program, const char* name);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const char* getName() const { return m_name; }
  unsigned setLogLevelConsole(ZORV_LOGGER_SEVERITY severity);
  unsigned setLogLevelFile(ZORV_LOGGER_SEVERITY severity);
  ZORV_LOGGER_SEVERITY getLogLevelConsole() const;
  ZORV_LOGGER_SEVERITY getLogLevelFile() const;
  unsigned getIpAddress(char* buffer, unsigned size) const;

  unsigned logMessage(const char* source, ZORV_LOGGER_SEVERITY severity, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  unsigned logMessage(const char* source, ZORV_LOGGER_SEVERITY severity, zorv::ResourceManager* texts,
                      unsigned number, ...);
  unsigned logMessageW(const char* source, ZORV_LOGGER_SEVERITY severity, zorv::ResourceManager* texts,
                       unsigned number, ...);
  unsigned writeLogMessage(const char* source, ZORV_LOGGER_SEVERITY severity, const char* text);
  unsigned writeLogMessage(zorv::timeb clock, const char* source, ZORV_LOGGER_SEVERITY severity,
                           const char* text);

  // Class-level formatting.
  static int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static int printf(zorv::ResourceManager* texts, unsigned number, ...);
  static std::wstring wsprintf_(zorv::ResourceManager* texts, unsigned number, ...);
  static std::string sprintf_(zorv::ResourceManager* texts, unsigned number, ...);

  // Conversions between wide strings (32-bit wchar_t) and UTF-8.
  static std::size_t widecharToUtf8(char* out, const wchar_t* text, std::size_t outSize);
  static std::size_t widecharToSystemCP(char* out, const wchar_t* text, std::size_t outSize);
  static std::size_t getUtf8Length(const wchar_t* text);
  static std::wstring utf8ToWstring(const char* text);
  static void utf8ToWstring(std::wstring& out, const char* text);
  static std::wstring systemCpToWstring(const char* text);
  static std::string utf8ToCurrentLocale(const char* text);
  static std::wstring wideLiteralToWstring(const wchar_t* text);

  // Read-back of this logger's file. Results: 0 done, 3 buffer null, 4 file cannot be opened.
  unsigned getLoggedMessages(unsigned startIndex, ZORV_LOGGER_SEVERITY severity, bool exact,
                             unsigned maxCount, unsigned bufferSize, char* buffer, unsigned& count,
                             unsigned& bytes, unsigned& index, bool& more);
  unsigned getLoggedMessages(unsigned long long seconds, unsigned milliseconds,
                             ZORV_LOGGER_SEVERITY severity, bool exact, unsigned maxCount,
                             unsigned bufferSize, char* buffer, unsigned& count, unsigned& bytes,
                             unsigned& index, bool& more);
  static bool fitsSeverity(char* record, ZORV_LOGGER_SEVERITY severity, bool exact);

  void createLock(char* name);
  void deleteLock();
  void lockOutput();
  void unlockOutput();

 private:
  // Whether any output takes a record of that severity.
  bool wanted(int severity) const;

  // Thresholds are read by every logging thread without the lock.
  std::atomic<int> m_consoleLevel{0};
  std::atomic<int> m_fileLevel{0};
  char* m_name = nullptr;
  FILE* m_file = nullptr;
  char m_ipAddress[16];
  pthread_mutex_t* m_lock = nullptr;
};
