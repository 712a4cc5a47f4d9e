/*
 * Turns messages into fixed-layout text records, writes them to the console and to a log file, and
 * reads them back from that file by position, time or severity. The logMessage variants filter by
 * level, format the text and pass it to writeLogMessage, which adds the header and writes under
 * one mutex. The readers find records again by the columns of that header, so its format string,
 * the severity labels, containsNewRecord, fitsSeverity and the offsets in getLoggedMessages must
 * change together. The remaining functions convert between wide text and UTF-8 or format texts
 * taken from a ResourceManager.
 */
#include "runtime/Logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "runtime/HostAddress.h"
#include "runtime/ResourceManager.h"
#include "runtime/Utf8.h"

namespace zorv {

timeb readClock() {
  timeb t;
  struct timespec ts {};
  if (::clock_gettime(CLOCK_REALTIME, &ts) == 0) {
    t.time = ts.tv_sec;
    // Whole milliseconds, rounded down: 987654321 ns gives 987.
    t.millitm = static_cast<unsigned short>(ts.tv_nsec / 1000000);
  }
  return t;
}

}  // namespace zorv

namespace {

// Indexed by severity. Each label is padded to 14 characters so the columns line up on screen, but
// their lengths in UTF-8 bytes differ, which is why fitsSeverity measures each one. The padding is
// part of what it matches.
const char* const kLabels[8] = {
    "              ",  // none
    "БЕЗУСЛОВНОЕ   ",
    "ОШИБКА        ",
    "ПРЕДУПРЕЖДЕНИЕ",
    "ИНФОРМАЦИОННОЕ",
    "КОНФИГУРАЦИЯ  ",
    "ОТЛАДКА       ",
    "ОТЛАДКА_2     ",
};

// Local calendar time of a clock reading, with the zone correction of the reading applied.
struct tm localTimeOf(const zorv::timeb& clock) {
  // timezone counts minutes and dstflag takes one hour back, so 60 with the flag set cancels out.
  // localtime_r then applies the system's own zone.
  std::time_t t = clock.time + static_cast<std::time_t>(clock.timezone) * 60;
  if (clock.dstflag) t -= 3600;
  struct tm out {};
  ::localtime_r(&t, &out);
  return out;
}

// Formats into a fixed buffer, cut at size - 1; returns the formatter's result.
int formatInto(char* buffer, std::size_t size, const char* format, va_list args) {
  int n = std::vsnprintf(buffer, size, format, args);
  // After a formatting error the buffer's content is not dependable, so it is made an empty string
  // for the callers that go on to use it.
  if (n < 0) buffer[0] = '\0';
  return n;
}

// Wide formatting into 2048 characters, cut at 2047 (vswprintf gives -1 when it cuts).
void formatWide(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args) {
  buffer[0] = L'\0';
  std::vswprintf(buffer, size, format, args);
  buffer[size - 1] = L'\0';
}

}  // namespace

const char* const Logger::kLogExtension = ".log";
const char* const Logger::kClosingText = "Журнал закрыт";

// Null outside 0 to 7; writeLogMessage then prints the blank label instead.
const char* Logger::severityLabel(int severity) {
  return severity >= 0 && severity <= 7 ? kLabels[severity] : nullptr;
}

const char* Logger::programBaseName(int program) {
  switch (program) {
    case PROGRAMM_CRC: return "crc";
    case PROGRAMM_PDEX: return "pdex";
    case PROGRAMM_LRC: return "lrc";
    default: return "zorv";
  }
}

const char* Logger::programStringFile(int program) {
  switch (program) {
    case PROGRAMM_CRC: return "crc_strings.res";
    case PROGRAMM_PDEX: return "pdex_strings.res";
    case PROGRAMM_LRC: return "lrc_strings.res";
    default: return "";
  }
}

// The name is fixed here for the life of the object, although the file is opened later: "crc"
// started on 5 March 2024 at 14:07:09.042 gives crc_20240305_140709.042. If the allocation fails,
// m_name stays null, nothing goes to a file and getLoggedMessages returns 4.
Logger::Logger(ZORV_PROGRAMM program, const char* name) {
  const char* base = name ? name : programBaseName(program);
  zorv::timeb now = zorv::readClock();
  struct tm lt = localTimeOf(now);
  char suffix[96];
  std::snprintf(suffix, sizeof suffix, "_%04d%02d%02d_%02d%02d%02d.%03u", lt.tm_year + 1900,
                lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
                static_cast<unsigned>(now.millitm));
  std::size_t len = std::strlen(base) + std::strlen(suffix) + 1;
  m_name = static_cast<char*>(std::malloc(len));
  if (m_name) std::snprintf(m_name, len, "%s%s", base, suffix);

  // The transport's own address when pdex.cfg leaves it to the host: the same choice, so that
  // a host whose name resolves to nothing still signs its lines with an address.
  std::strcpy(m_ipAddress, "000.000.000.000");
  const zorv::HostAddress host = zorv::findHostAddress();
  if (host.source != zorv::HostAddress::NONE)
    std::snprintf(m_ipAddress, sizeof m_ipAddress, "%s", zorv::paddedAddressText(host.address).c_str());
  createLock(nullptr);
}

Logger::~Logger() {
  // The closing record comes first because writing it still needs the name, the file and the
  // mutex, which are released below.
  if (SEVERITY_INFORMATION <= m_consoleLevel || SEVERITY_INFORMATION <= m_fileLevel)
    writeLogMessage("Logger", SEVERITY_INFORMATION, kClosingText);
  std::free(m_name);
  m_name = nullptr;
  if (m_file) std::fclose(m_file);
  deleteLock();
}

unsigned Logger::setLogLevelConsole(ZORV_LOGGER_SEVERITY severity) {
  m_consoleLevel = severity;
  return 0;
}

unsigned Logger::setLogLevelFile(ZORV_LOGGER_SEVERITY severity) {
  m_fileLevel = severity;
  return 0;
}

Logger::ZORV_LOGGER_SEVERITY Logger::getLogLevelConsole() const {
  return static_cast<ZORV_LOGGER_SEVERITY>(m_consoleLevel.load(std::memory_order_relaxed));
}

Logger::ZORV_LOGGER_SEVERITY Logger::getLogLevelFile() const {
  return static_cast<ZORV_LOGGER_SEVERITY>(m_fileLevel.load(std::memory_order_relaxed));
}

unsigned Logger::getIpAddress(char* buffer, unsigned size) const {
  // 16 bytes are the padded address, 15 characters, and its terminator; a smaller buffer is
  // refused instead of filled in part.
  if (!buffer || size < 16) return 4;
  std::memcpy(buffer, m_ipAddress, 16);
  return 0;
}

// A higher number is less important, and one interested output is enough. With the console at 2
// and the file at 4, severity 4 passes here and reaches the file alone, while 5 is dropped before
// any formatting is done.
bool Logger::wanted(int severity) const { return severity <= m_consoleLevel || severity <= m_fileLevel; }

unsigned Logger::logMessage(const char* source, ZORV_LOGGER_SEVERITY severity, const char* format, ...) {
  if (!wanted(severity)) return 0;
  char text[kRecordSize];
  va_list args;
  va_start(args, format);
  formatInto(text, sizeof text, format ? format : "", args);
  va_end(args);
  return writeLogMessage(source, severity, text);
}

unsigned Logger::logMessage(const char* source, ZORV_LOGGER_SEVERITY severity, zorv::ResourceManager* texts,
                            unsigned number, ...) {
  // Checked ahead of the level, so a null texts gives 4 even for a message that would be filtered
  // out. An unknown number is noticed just for wanted messages.
  if (!texts) return 4;
  if (!wanted(severity)) return 0;
  const char* format = texts->getString(number);
  if (!format) return 4;
  char text[kRecordSize];
  va_list args;
  va_start(args, number);
  formatInto(text, sizeof text, format, args);
  va_end(args);
  return writeLogMessage(source, severity, text);
}

unsigned Logger::logMessageW(const char* source, ZORV_LOGGER_SEVERITY severity, zorv::ResourceManager* texts,
                             unsigned number, ...) {
  if (!texts) return 4;
  if (!wanted(severity)) return 0;
  const wchar_t* format = texts->getWstring(number);
  if (!format) return 4;
  wchar_t wide[kRecordSize];
  va_list args;
  va_start(args, number);
  formatWide(wide, kRecordSize, format, args);
  va_end(args);
  char text[kRecordSize];
  // A text that fits as wide characters can still be too long in UTF-8, where a Cyrillic letter
  // takes two bytes. In that case no record is written and the caller gets 4.
  if (widecharToUtf8(text, wide, sizeof text) == static_cast<std::size_t>(-1)) return 4;
  return writeLogMessage(source, severity, text);
}

unsigned Logger::writeLogMessage(const char* source, ZORV_LOGGER_SEVERITY severity, const char* text) {
  return writeLogMessage(zorv::readClock(), source, severity, text);
}

unsigned Logger::writeLogMessage(zorv::timeb clock, const char* source, ZORV_LOGGER_SEVERITY severity,
                                 const char* text) {
  // Held until both outputs are written, so records of different threads do not mix and the file
  // is opened once. The mutex has default attributes and is not recursive: nothing called before
  // unlockOutput may log through this object.
  lockOutput();
  struct tm lt = localTimeOf(clock);
  char year[8];
  std::snprintf(year, sizeof year, "%04d", (lt.tm_year + 1900) % 10000);
  char day[4];
  std::snprintf(day, sizeof day, "%02d", lt.tm_mday);
  char hms[48];
  std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", lt.tm_hour, lt.tm_min, lt.tm_sec);
  const char* label = severityLabel(severity);
  char record[kRecordSize];
  // The layout is positional: address in columns 0 to 14, a blank, then date and time in columns
  // 16 to 38, a blank, and the label from column 40. The file readers count on these places.
  std::snprintf(record, sizeof record, "%s %c%c%c%c.%02hu.%c%c %.8s.%03hu %s %s %s\n", m_ipAddress,
                year[0], year[1], year[2], year[3], static_cast<unsigned short>(lt.tm_mon + 1), day[0],
                day[1], hms, clock.millitm, label ? label : kLabels[0], source ? source : "",
                text ? text : "");
  if (severity <= m_consoleLevel) {
    // The console line carries the log name in front; the file line starts with the address, as
    // containsNewRecord expects.
    std::fprintf(stdout, "%s %s", m_name ? m_name : "", record);
    std::fflush(stdout);
  }
  if (severity <= m_fileLevel && m_name) {
    // Opened by the first record that passes the file level, so a run without one leaves no file.
    // A failed open is tried again with the next such record.
    if (!m_file) {
      std::string path = std::string(m_name) + kLogExtension;
      m_file = std::fopen(path.c_str(), "a");
    }
    if (m_file) {
      std::fputs(record, m_file);
      // getLoggedMessages reads the file through a separate handle and would miss records still
      // sitting in this one's buffer.
      std::fflush(m_file);
    }
  }
  unlockOutput();
  return 0;
}

// Plain console output without header, level check or mutex. The result is the length of the full
// text, even where the output was cut to the buffer.
int Logger::printf(const char* format, ...) {
  char text[kRecordSize];
  va_list args;
  va_start(args, format);
  int n = formatInto(text, sizeof text, format ? format : "", args);
  va_end(args);
  std::fputs(text, stdout);
  return n;
}

int Logger::printf(zorv::ResourceManager* texts, unsigned number, ...) {
  if (!texts) return 4;
  const char* format = texts->getString(number);
  if (!format) return 4;
  char text[kRecordSize];
  va_list args;
  va_start(args, number);
  int n = formatInto(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stdout);
  return n;
}

std::wstring Logger::wsprintf_(zorv::ResourceManager* texts, unsigned number, ...) {
  if (!texts) return std::wstring();
  const wchar_t* format = texts->getWstring(number);
  if (!format) return std::wstring();
  wchar_t wide[kRecordSize];
  va_list args;
  va_start(args, number);
  formatWide(wide, kRecordSize, format, args);
  va_end(args);
  return std::wstring(wide);
}

std::string Logger::sprintf_(zorv::ResourceManager* texts, unsigned number, ...) {
  if (!texts) return std::string();
  const char* format = texts->getString(number);
  if (!format) return std::string();
  char text[kRecordSize];
  va_list args;
  va_start(args, number);
  formatInto(text, sizeof text, format, args);
  va_end(args);
  return std::string(text);
}

// The result counts the terminator: two Cyrillic letters take 4 bytes and return 5. A null
// argument, text that cannot be encoded or a buffer that is too small gives the largest size_t
// value.
std::size_t Logger::widecharToUtf8(char* out, const wchar_t* text, std::size_t outSize) {
  if (!out || !text) return static_cast<std::size_t>(-1);
  std::size_t len = std::wcslen(text);
  std::size_t n = zorv::utf8::encode(text, len, out, outSize);
  if (n == zorv::utf8::kError || n + 1 > outSize) return static_cast<std::size_t>(-1);
  out[n] = '\0';
  return n + 1;
}

std::size_t Logger::widecharToSystemCP(char* out, const wchar_t* text, std::size_t outSize) {
  return widecharToUtf8(out, text, outSize);
}

std::size_t Logger::getUtf8Length(const wchar_t* text) {
  if (!text) return static_cast<std::size_t>(-1);
  std::size_t n = zorv::utf8::encodedLength(text, std::wcslen(text));
  // Counts the terminator as widecharToUtf8 does, so the result can serve directly as the buffer
  // size for it.
  return n == zorv::utf8::kError ? static_cast<std::size_t>(-1) : n + 1;
}

std::wstring Logger::utf8ToWstring(const char* text) {
  std::wstring out;
  // Malformed input gives an empty string, not the part decoded so far.
  if (text && !zorv::utf8::decode(text, std::strlen(text), out)) out.clear();
  return out;
}

void Logger::utf8ToWstring(std::wstring& out, const char* text) {
  if (!text) return;
  // Decoded into a separate string first, so malformed input leaves the caller's text as it was;
  // good input is appended to it.
  std::wstring part;
  if (zorv::utf8::decode(text, std::strlen(text), part)) out += part;
}

std::wstring Logger::systemCpToWstring(const char* text) { return utf8ToWstring(text); }

std::string Logger::utf8ToCurrentLocale(const char* text) { return text ? std::string(text) : std::string(); }

std::wstring Logger::wideLiteralToWstring(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

bool containsNewRecord(char* line) {
  if (!line) return false;
  unsigned short v[11];
  return std::sscanf(line, "%03hu.%03hu.%03hu.%03hu %04hu.%02hu.%02hu %02hu:%02hu:%02hu.%03hu", &v[0], &v[1],
                     &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]) == 11;
}

// With exact the record's severity must equal the given one, otherwise it may be lower too: 3 then
// accepts labels 1, 2 and 3. A record with the blank label matches nothing.
bool Logger::fitsSeverity(char* record, ZORV_LOGGER_SEVERITY severity, bool exact) {
  if (!record) return false;
  std::size_t len = std::strlen(record);
  if (len <= kHeaderSize) return false;
  const char* label = record + kHeaderSize;
  std::size_t avail = len - kHeaderSize;
  // The label is followed by one blank and the source. Matching "label + blank" (rather
  // than cutting at the last blank of a fixed window) also recognises records whose source
  // is short enough for a blank of the text to fall inside that window.
  for (int s = 1; s <= 7; ++s) {
    std::size_t l = std::strlen(kLabels[s]);
    if (avail > l && std::memcmp(label, kLabels[s], l) == 0 && label[l] == ' ')
      return exact ? s == severity : s <= severity;
  }
  return false;
}

// Copies matching records into buffer one after another, each ended by a null. The index counts
// records passed, including those skipped or filtered out, so it can be the startIndex of the next
// call: a start at 10 that passes three records returns 13. When the end of the file is reached,
// more becomes false.
unsigned Logger::getLoggedMessages(unsigned startIndex, ZORV_LOGGER_SEVERITY severity, bool exact,
                                   unsigned maxCount, unsigned bufferSize, char* buffer, unsigned& count,
                                   unsigned& bytes, unsigned& index, bool& more) {
  if (!buffer) return 3;
  count = bytes = index = 0;
  more = true;
  if (!m_name) return 4;
  std::string path = std::string(m_name) + kLogExtension;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 4;

  std::string record;
  bool haveRecord = false;
  unsigned number = 0;
  bool stop = false;
  // Handles one complete record; returns false when the read must stop at it.
  auto process = [&](std::string& rec) -> bool {
    if (number < startIndex) {
      ++number;
      ++index;
      return true;
    }
    std::vector<char> copy(rec.begin(), rec.end());
    copy.push_back('\0');
    // Severity is tested before the limits, so records that do not match are passed over even when
    // the buffer is already full.
    if (fitsSeverity(copy.data(), severity, exact)) {
      if (count == maxCount) return false;
      std::size_t n = rec.size();
      if (n && rec[n - 1] == '\n') --n;
      if (n && rec[n - 1] == '\r') --n;
      // Refused before anything is copied or counted, so index still points at this record. With
      // an empty buffer of 100 bytes, 99 characters just fit.
      if (bytes + n + 1 > bufferSize) return false;
      std::memcpy(buffer + bytes, rec.data(), n);
      buffer[bytes + n] = '\0';
      bytes += static_cast<unsigned>(n + 1);
      ++count;
    }
    ++number;
    ++index;
    return true;
  };

  char line[kRecordSize];
  while (!stop) {
    if (!std::fgets(line, sizeof line, f)) {
      more = false;
      // A record is complete when the next header shows up; the last one has no successor, so the
      // end of the file completes it.
      if (haveRecord) process(record);
      break;
    }
    if (!haveRecord) {
      record.assign(line);
      haveRecord = true;
      continue;
    }
    if (containsNewRecord(line)) {
      if (!process(record)) {
        stop = true;
        break;
      }
      record.assign(line);
    } else if (record.size() < kRecordSize - 1) {
      // A continuation line joins the current record, which is capped at kRecordSize - 1 bytes;
      // the rest is dropped.
      record.append(line, std::min(std::strlen(line), kRecordSize - 1 - record.size()));
    }
  }
  std::fclose(f);
  return 0;
}

// Turns the time into a record number and leaves the rest to the overload above: records earlier
// than the time are counted, and that count becomes the start index.
unsigned Logger::getLoggedMessages(unsigned long long seconds, unsigned milliseconds,
                                   ZORV_LOGGER_SEVERITY severity, bool exact, unsigned maxCount,
                                   unsigned bufferSize, char* buffer, unsigned& count, unsigned& bytes,
                                   unsigned& index, bool& more) {
  if (!buffer) return 3;
  count = bytes = index = 0;
  more = true;
  if (!m_name) return 4;
  std::string path = std::string(m_name) + kLogExtension;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 4;
  std::time_t t = static_cast<std::time_t>(seconds);
  struct tm lt {};
  ::localtime_r(&t, &lt);
  char key[96];
  // Built in the same form as the header's date and time. The fields are zero-padded and run from
  // year to millisecond, so comparing bytes compares times.
  std::snprintf(key, sizeof key, "%04d.%02d.%02d %02d:%02d:%02d.%03u", lt.tm_year + 1900, lt.tm_mon + 1,
                lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, milliseconds % 1000);
  unsigned found = 0;
  char line[kRecordSize];
  while (std::fgets(line, sizeof line, f)) {
    // The comparison below reads 16 + 23 = 39 bytes, so a shorter line must not reach it.
    if (!containsNewRecord(line) || std::strlen(line) < 39) continue;
    if (std::memcmp(line + 16, key, 23) >= 0) break;
    ++found;
  }
  std::fclose(f);
  return getLoggedMessages(found, severity, exact, maxCount, bufferSize, buffer, count, bytes, index, more);
}

// A second call changes nothing. If the mutex cannot be made, m_lock stays null and logging goes
// on without mutual exclusion, since lockOutput and unlockOutput test for that.
void Logger::createLock(char*) {
  if (m_lock) return;
  m_lock = new (std::nothrow) pthread_mutex_t;
  if (m_lock && ::pthread_mutex_init(m_lock, nullptr) != 0) {
    delete m_lock;
    m_lock = nullptr;
  }
}

void Logger::deleteLock() {
  if (!m_lock) return;
  ::pthread_mutex_destroy(m_lock);
  delete m_lock;
  // Cleared so that a later lockOutput does nothing instead of using the destroyed mutex.
  m_lock = nullptr;
}

void Logger::lockOutput() {
  if (m_lock) ::pthread_mutex_lock(m_lock);
}

void Logger::unlockOutput() {
  if (m_lock) ::pthread_mutex_unlock(m_lock);
}
