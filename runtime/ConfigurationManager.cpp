/*
 * Finds the settings file of one of three programs, reads it, and answers queries for values by
 * code or by name. Built-in table rows are first parsed into typed parameters with a range and a
 * default; read() then passes the file's "name=value" lines to setValue, which takes or refuses
 * them. Names outside the tables and command-line arguments go into one linked list of free items,
 * newest first. Number and boolean getters answer 0 for a value from the file and 1 for the
 * default. The environment values exist only once read() has run. Message texts and type words
 * come from one string table shared by the process.
 */
#include "runtime/ConfigurationManager.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "runtime/ResourceManager.h"
#include "runtime/Utilities.h"
#include "runtime/ZorvHome.h"
#include "zorv/strings/configurator_strings.h"

namespace cfgtxt = zorv::txt::configurator;

namespace {

// Includes the terminator, so a row field may hold at most 2047 characters.
constexpr unsigned kFieldSize = 2048;
constexpr unsigned kLineSize = 2048;
const char* const kParameterSource = "ConfigurationParameter";
const char* const kManagerSource = "ConfigurationManager";
// Indexed by the environment code and also by the program number, as read() does with
// m_env[m_program]. The order must therefore match kFileNames and the program numbers.
const char* const kEnvNames[4] = {"ZORV_HOME", "CRC_CONFIG", "PDEX_CONFIG", "LRC_CONFIG"};
const char* const kFileNames[4] = {"", "crc.cfg", "pdex.cfg", "lrc.cfg"};

// A configuration variable naming a file that cannot be opened is skipped and the search goes
// on, as before; without a word a mistyped path would leave another file or the defaults in
// force unnoticed, so the console hears of it, once per variable and process.
void tellSkippedVariable(int variable, const char* path, int error) {
  static std::atomic<bool> told[4];
  // exchange returns the previous flag, so when several threads arrive together just one of them
  // goes on to print.
  if (variable < 1 || variable > 3 || told[variable].exchange(true)) return;
  std::fprintf(stderr, "%s: warning: %s names %s, which cannot be read (%s); it is skipped\n",
               program_invocation_short_name, kEnvNames[variable], path, std::strerror(error));
  std::fflush(stderr);
}

// Returns a malloc copy that the owner releases with std::free, not delete. A null text is copied
// as an empty one, so a null result means that memory ran out.
char* duplicate(const char* text) {
  if (!text) text = "";
  std::size_t n = std::strlen(text);
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (out) std::memcpy(out, text, n + 1);
  return out;
}

// The process-wide texts of "configurator_strings.res", loaded at first use and released at
// process exit.
zorv::ResourceManager* configuratorTexts() {
  // The initialiser of a local static runs once even when several threads call at the same time.
  static std::unique_ptr<zorv::ResourceManager> texts = [] {
    auto m = std::make_unique<zorv::ResourceManager>();
    m->initialise(cfgtxt::kFile);
    return m;
  }();
  return texts.get();
}

// The six words that type the rows: taken from the string file once they are available.
struct TypeWords {
  // Held while the words are filled in. Rows compare against the words without it, which works
  // because they no longer change once ensure() has returned true.
  std::mutex lock;
  bool loaded = false;
  std::string emptyMarker, enumeration, integer, boolean, ipAddress, string;

  // Returns false while one of the words is missing and leaves loaded unset, so a later call tries
  // again.
  bool ensure() {
    std::lock_guard<std::mutex> g(lock);
    if (loaded) return true;
    zorv::ResourceManager* t = configuratorTexts();
    const char* w[6];
    for (unsigned i = 0; i < 6; ++i) {
      // Relies on the six texts having consecutive numbers from the marker on, in the order in
      // which they are assigned below. Reordering one side alone would give rows the wrong types.
      w[i] = t->getString(cfgtxt::EMPTY_STRING_MARKER + i);
      if (!w[i]) return false;
    }
    // Assigned only after all six were found, so a half-filled set is never seen.
    emptyMarker = w[0], enumeration = w[1], integer = w[2], boolean = w[3], ipAddress = w[4], string = w[5];
    loaded = true;
    return true;
  }
};

TypeWords& typeWords() {
  static TypeWords words;
  return words;
}

template <typename... Args>
void logText(Logger* logger, const char* source, Logger::ZORV_LOGGER_SEVERITY severity, unsigned number,
             Args... args) {
  // Without a logger the string table is not touched for the message, and parsing goes on
  // silently.
  if (logger) logger->logMessage(source, severity, configuratorTexts(), number, args...);
}

// Names the table does not hold but the federate library reads by name.
bool isKnownFreeName(const char* name) {
  // These are stored as free items like other names outside the tables, but read() does not report
  // them as unknown.
  return std::strcmp(name, "LRC.MINIDUMP_TYPE") == 0 || std::strcmp(name, "LRC.MINIDUMP_SAVE_CONDITION") == 0;
}

// An unknown name is told once per process, however many ambassadors or transports of the
// process read the same file again: true the first time this file's line names it.
bool firstTimeUnknown(const std::string& path, int line, const std::string& name) {
  static std::mutex lock;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> g(lock);
  return told.insert(path + '\n' + std::to_string(line) + '\n' + name).second;
}

// Reads a whole decimal number (after blanks were removed); false for anything else.
bool parseDecimal(const char* text, long long& out) {
  if (!text || !*text) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise look like a new one.
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(text, &end, 10);
  return errno == 0 && end && *end == '\0';
}

}  // namespace

ConfigurationItem::ConfigurationItem(const char* name, const char* value)
    : m_name(duplicate(name)), m_value(duplicate(value)) {}

ConfigurationItem::~ConfigurationItem() {
  std::free(m_name);
  std::free(m_value);
}

namespace zorv {

// ---------------------------------------------------------------- ConfigurationParameter

ConfigurationParameter::ConfigurationParameter() { typeWords().ensure(); }

ConfigurationParameter::~ConfigurationParameter() { clear(); }

// Frees what the parameter owns and makes it untyped again. The destructor and initialise both
// call it; the pointers are nulled so that a second call frees nothing twice.
void ConfigurationParameter::clear() {
  std::free(m_name);
  std::free(m_trueWord);
  std::free(m_stringValue);
  std::free(m_refused);
  m_refused = nullptr;
  for (unsigned i = 0; i < m_wordCount; ++i) std::free(m_words[i]);
  delete[] m_words;
  m_name = m_trueWord = m_stringValue = nullptr;
  m_words = nullptr;
  m_wordCount = 0;
  m_type = TYPE_NONE;
  m_state = STATE_BAD;
}

ResourceManager* ConfigurationParameter::getResourceManager() { return configuratorTexts(); }

// Takes a row of the form name;type;range;default and returns 1 when it is accepted, 0 when
// refused. A row refused for its type, range or default keeps its name, so its code is still
// found, but it stays untyped and the value getters answer 6.
int ConfigurationParameter::initialise(const char* row, unsigned rowLength, Logger* logger) {
  clear();
  if (!row) return 0;
  // readCSV takes a writable pointer, so it works on a copy and not on the constant row.
  std::string data(row, rowLength);
  char fields[4][kFieldSize];
  int pos = 0;
  for (int i = 0; i < 4; ++i) {
    fields[i][0] = '\0';
    // After the row's last field pos is -1; the remaining fields then stay empty instead of being
    // read.
    if (pos < 0) continue;
    pos = ConfigurationManager::readCSV(data.data(), rowLength, static_cast<unsigned>(pos), ';', fields[i],
                                        kFieldSize, 0, logger);
    // -2 means a field did not fit, and the whole row is refused.
    if (pos == -2) return 0;
  }
  m_name = duplicate(fields[0]);
  const char* type = fields[1];
  char* range = fields[2];
  const char* dflt = fields[3];

  TypeWords& words = typeWords();
  if (!words.ensure()) return 0;  // no texts: every row is refused without a record

  if (words.enumeration == type) {
    std::string r(range);
    std::size_t start = 0;
    std::vector<std::string> list;
    while (start <= r.size()) {
      std::size_t bar = r.find('|', start);
      std::string piece = r.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (piece.size() + 1 > kFieldSize) {
        logText(logger, kParameterSource, Logger::SEVERITY_ERROR, cfgtxt::ROW_ENUMERATION_WORD_TOO_LONG);
        return 0;
      }
      // Empty pieces are dropped and do not use up an index: "A||B" gives A = 0 and B = 1.
      if (!piece.empty()) list.push_back(piece);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    // An enumeration's value is the position of its word: with "LOW|MID|HIGH" and default "MID",
    // found becomes 1. A default that is not in the list refuses the row.
    int found = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == dflt) {
        found = static_cast<int>(i);
        break;
      }
    if (found < 0) {
      logText(logger, kParameterSource, Logger::SEVERITY_ERROR, cfgtxt::ROW_BAD_ENUMERATION_DEFAULT, dflt);
      return 0;
    }
    // Allocated only after the default was found, so a refused row has no word list to release.
    m_words = new char*[list.size()];
    m_wordCount = static_cast<unsigned>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) m_words[i] = duplicate(list[i].c_str());
    m_type = TYPE_ENUMERATION;
    m_defaultInt = m_intValue = found;
  } else if (words.integer == type) {
    // The range is cut at its first dash, so "1-100" gives 1 and 100, and a minimum cannot be
    // negative.
    char* dash = std::strchr(range, '-');
    if (!dash) {
      logText(logger, kParameterSource, Logger::SEVERITY_ERROR, cfgtxt::ROW_INTEGER_NO_SEPARATOR);
      return 0;
    }
    *dash = '\0';
    char* maxText = dash + 1;
    char* dash2 = std::strchr(maxText, '-');
    // Text from a second dash on is ignored: "1-100-5" still has the maximum 100.
    if (dash2) *dash2 = '\0';
    ConfigurationManager::trim(range);
    ConfigurationManager::trim(maxText);
    m_minimum = static_cast<unsigned>(std::strtoul(range, nullptr, 10));
    // MAXINT here is the largest unsigned 32-bit number, not the largest int.
    m_maximum = std::strcmp(maxText, "MAXINT") == 0 ? 4294967295u
                                                     : static_cast<unsigned>(std::strtoul(maxText, nullptr, 10));
    m_type = TYPE_INTEGER;
    // The row must carry a default inside its own range, since only values passed to setValue go
    // through the range check.
    m_defaultInt = m_intValue = static_cast<int>(std::strtol(dflt, nullptr, 10));
  } else if (words.boolean == type) {
    // The first word means true and the second false. The words keep that order in m_words, and
    // getValueAsString and defaultAsString depend on it.
    char* bar = std::strchr(range, '|');
    if (!bar) {
      logText(logger, kParameterSource, Logger::SEVERITY_ERROR, cfgtxt::ROW_BOOLEAN_NO_SEPARATOR);
      return 0;
    }
    *bar = '\0';
    char* falseWord = bar + 1;
    char* bar2 = std::strchr(falseWord, '|');
    if (bar2) *bar2 = '\0';
    // setValue turns a null value into an empty text, which an empty word would match.
    if (!*range || !*falseWord) {
      logText(logger, kParameterSource, Logger::SEVERITY_ERROR, cfgtxt::ROW_BOOLEAN_WORD_EMPTY);
      return 0;
    }
    m_trueWord = duplicate(range);
    m_words = new char*[2];
    m_wordCount = 2;
    m_words[0] = duplicate(range);
    m_words[1] = duplicate(falseWord);
    m_type = TYPE_BOOLEAN;
    // A default other than the true word counts as false, without a message.
    m_defaultBool = m_boolValue = std::strcmp(dflt, m_trueWord) == 0;
  } else if (words.ipAddress == type) {
    // Fifteen characters are enough for the longest dotted IPv4 address, 255.255.255.255.
    std::snprintf(m_defaultIp, sizeof m_defaultIp, "%.15s", dflt);
    std::snprintf(m_ipValue, sizeof m_ipValue, "%s", m_defaultIp);
    m_type = TYPE_IP_ADDRESS;
  } else if (words.string == type) {
    // The marker word in the default field yields an empty text, not the marker itself.
    m_stringValue = duplicate(words.emptyMarker == dflt ? "" : dflt);
    m_type = TYPE_STRING;
  } else {
    logText(logger, kParameterSource, Logger::SEVERITY_ERROR, cfgtxt::ROW_UNKNOWN_TYPE, type);
    return 0;
  }
  // Reached only after one of the type branches succeeded; until then clear() has left the state
  // at STATE_BAD.
  m_state = STATE_DEFAULT;
  return 1;
}

// The state becomes STATE_FILE only when the value is accepted. After a refusal it stays STATE_BAD
// with the default in place, so the number and boolean getters still deliver the default, with
// code 1. A second line for the same parameter replaces the outcome of the first.
void ConfigurationParameter::setValue(char* value, Logger* logger) {
  m_state = STATE_BAD;
  std::free(m_refused);
  m_refused = nullptr;
  if (!value) value = const_cast<char*>("");
  const char* name = m_name ? m_name : "";
  // A value the parameter does not take leaves its default in force, never a guess: "YES" or
  // "1" for a boolean would otherwise read as its false word.
  auto refuse = [&] {
    // Keeps a copy because the value points into read()'s line buffer, and read() reports refusals
    // only after the last line.
    m_refused = duplicate(value);
    m_boolValue = m_defaultBool;
    m_intValue = m_defaultInt;
  };
  switch (m_type) {
    case TYPE_BOOLEAN:
      if (m_wordCount == 2 && std::strcmp(value, m_words[1]) == 0) {
        m_boolValue = false;
      } else if (m_trueWord && std::strcmp(value, m_trueWord) == 0) {
        m_boolValue = true;
      } else {
        logText(logger, kParameterSource, Logger::SEVERITY_DEBUG_2, cfgtxt::VALUE_NOT_A_WORD, name);
        refuse();
        return;
      }
      logText(logger, kParameterSource, Logger::SEVERITY_CONFIGURATION, m_boolValue ? cfgtxt::SET_TRUE : cfgtxt::SET_FALSE,
              name);
      break;
    case TYPE_INTEGER: {
      long long v = 0;
      if (!parseDecimal(value, v)) {
        logText(logger, kParameterSource, Logger::SEVERITY_DEBUG_2, cfgtxt::VALUE_NOT_A_NUMBER, name, value);
        refuse();
        return;
      }
      // Values are unsigned 32-bit: a negative number is below every minimum.
      if (v < 0 || v < static_cast<long long>(m_minimum)) {
        logText(logger, kParameterSource, Logger::SEVERITY_DEBUG_2, cfgtxt::VALUE_BELOW_MINIMUM, name, v, m_minimum);
        refuse();
        return;
      }
      if (v > static_cast<long long>(m_maximum)) {
        logText(logger, kParameterSource, Logger::SEVERITY_DEBUG_2, cfgtxt::VALUE_ABOVE_MAXIMUM, name, v, m_maximum);
        refuse();
        return;
      }
      // Keeps the 32 bits in a signed field: 4294967295 is held as -1, and getValueAsString casts
      // it back to unsigned before printing.
      m_intValue = static_cast<int>(static_cast<unsigned>(v));
      logText(logger, kParameterSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::SET_INTEGER, name, m_intValue);
      break;
    }
    case TYPE_ENUMERATION: {
      // Words must match exactly, including case, and the index of the first match becomes the
      // value.
      for (unsigned i = 0; i < m_wordCount; ++i)
        if (std::strcmp(value, m_words[i]) == 0) {
          m_intValue = static_cast<int>(i);
          logText(logger, kParameterSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::SET_INTEGER, name, m_intValue);
          // Set here because this path returns from inside the loop and does not reach the common
          // assignment at the end.
          m_state = STATE_FILE;
          return;
        }
      logText(logger, kParameterSource, Logger::SEVERITY_DEBUG_2, cfgtxt::VALUE_NOT_A_WORD, name);
      refuse();
      return;
    }
    case TYPE_IP_ADDRESS:
      std::snprintf(m_ipValue, sizeof m_ipValue, "%.16s", value);
      logText(logger, kParameterSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::SET_TEXT, name, m_ipValue);
      break;
    case TYPE_STRING:
      std::free(m_stringValue);
      m_stringValue = duplicate(value);
      logText(logger, kParameterSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::SET_TEXT, name, m_stringValue);
      break;
    default:
      // Reached for a parameter whose row was refused; the state stays STATE_BAD and the value is
      // not kept.
      logText(logger, kParameterSource, Logger::SEVERITY_ERROR, cfgtxt::VALUE_FOR_UNTYPED, m_type);
      return;
  }
  m_state = STATE_FILE;
}

// Supplies the "allowed" part of read()'s message on a refused value. Addresses and strings give
// an empty text, since setValue does not refuse values of those types.
std::string ConfigurationParameter::describeAllowed() const {
  switch (m_type) {
    case TYPE_BOOLEAN:
    case TYPE_ENUMERATION: {
      std::string words = "one of ";
      for (unsigned i = 0; i < m_wordCount; ++i) words += (i ? "|" : "") + std::string(m_words[i]);
      return words;
    }
    case TYPE_INTEGER:
      return "a whole number from " + std::to_string(m_minimum) + " to " + std::to_string(m_maximum);
    default: return "";
  }
}

std::string ConfigurationParameter::defaultAsString() const {
  switch (m_type) {
    case TYPE_BOOLEAN: return m_wordCount == 2 ? m_words[m_defaultBool ? 0 : 1] : "";
    // The cast undoes the signed storage, so a default held as -1 reads 4294967295.
    case TYPE_INTEGER: return std::to_string(static_cast<unsigned>(m_defaultInt));
    case TYPE_ENUMERATION:
      return m_defaultInt >= 0 && static_cast<unsigned>(m_defaultInt) < m_wordCount ? m_words[m_defaultInt] : "";
    case TYPE_IP_ADDRESS: return m_defaultIp;
    default: return "";
  }
}

// Writes either the whole text with its terminator or nothing. It also returns false after a
// refused value, because the state is then STATE_BAD.
bool ConfigurationParameter::getValueAsString(char* buffer, unsigned size) const {
  if (!buffer || size == 0 || m_state == STATE_BAD || m_type == TYPE_NONE) return false;
  char number[32];
  const char* text = nullptr;
  switch (m_type) {
    case TYPE_BOOLEAN: text = m_boolValue ? m_words[0] : m_words[1]; break;
    case TYPE_INTEGER:
      std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(m_intValue));
      text = number;
      break;
    case TYPE_ENUMERATION:
      if (m_intValue < 0 || static_cast<unsigned>(m_intValue) >= m_wordCount) return false;
      text = m_words[m_intValue];
      break;
    case TYPE_IP_ADDRESS: text = m_ipValue; break;
    case TYPE_STRING: text = m_stringValue ? m_stringValue : ""; break;
    default: return false;
  }
  std::size_t n = std::strlen(text);
  // n does not count the terminator: a text of 5 characters needs a size of 6.
  if (n + 1 > size) return false;
  std::memcpy(buffer, text, n + 1);
  return true;
}

// Decides which parameters getConfigurationStrings leaves out. A value that did not come from the
// file counts as the default, and so does a number, word or boolean from the file that equals it.
bool ConfigurationParameter::hasDefaultValue() const {
  if (m_state != STATE_FILE) return true;
  switch (m_type) {
    case TYPE_BOOLEAN: return m_boolValue == m_defaultBool;
    case TYPE_INTEGER:
    case TYPE_ENUMERATION: return m_intValue == m_defaultInt;
    // setValue overwrites the default text and no copy remains to compare with, so a string from
    // the file counts as changed even when it is the same.
    case TYPE_STRING: return false;
    default: return true;
  }
}

// ---------------------------------------------------------------- ConfigurationManager

ConfigurationManager::ConfigurationManager(Logger::ZORV_PROGRAMM program, Logger* logger, const char* fileName)
    : m_program(program), m_logger(logger) {
  // All three tables are filled, not just the program's own, so that read() can tell a line meant
  // for another program from an unknown name.
  for (int i = 0; i < kCrcRows; ++i)
    m_crc[i].initialise(m_pszParametersDefinition_crc[i],
                        static_cast<unsigned>(std::strlen(m_pszParametersDefinition_crc[i])), logger);
  for (int i = 0; i < kLrcRows; ++i)
    m_lrc[i].initialise(m_pszParametersDefinition_lrc[i],
                        static_cast<unsigned>(std::strlen(m_pszParametersDefinition_lrc[i])), logger);
  for (int i = 0; i < kPdexRows; ++i)
    m_pdex[i].initialise(m_pszParametersDefinition_pdex[i],
                         static_cast<unsigned>(std::strlen(m_pszParametersDefinition_pdex[i])), logger);
  // A null name selects the program's usual file. Otherwise ".cfg" is added unless the name
  // already ends in it: "site" becomes "site.cfg" and "site.cfg" stays as it is.
  if (!fileName) {
    m_fileName = duplicate(getFileName(program));
  } else {
    std::size_t n = std::strlen(fileName);
    if (n > 4 && std::strcmp(fileName + n - 4, ".cfg") == 0)
      m_fileName = duplicate(fileName);
    else
      m_fileName = duplicate((std::string(fileName) + ".cfg").c_str());
  }
}

ConfigurationManager::~ConfigurationManager() {
  std::free(m_fileName);
  while (m_freeParameters) {
    // The successor must be fetched before the item is deleted.
    ConfigurationItem* next = m_freeParameters->getNext();
    delete m_freeParameters;
    m_freeParameters = next;
  }
  for (char*& e : m_env) {
    std::free(e);
    e = nullptr;
  }
}

const char* ConfigurationManager::getFileName(Logger::ZORV_PROGRAMM program) {
  // Any other program number gives the empty name, with which read() looks nowhere and returns 8.
  return program >= 1 && program <= 3 ? kFileNames[program] : kFileNames[0];
}

ResourceManager* ConfigurationManager::getResourceManager() { return configuratorTexts(); }

// A code is the first code of its table plus the row index, so the rows must stand in the same
// order as the codes. The four environment names have the codes 0 to 3, their index in kEnvNames.
int ConfigurationManager::getParameterCodeByName(const char* name) const {
  if (!name) return UNKNOWN_PARAMETER;
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(name, kEnvNames[i]) == 0) return i;
  for (int i = 0; i < kCrcRows; ++i)
    if (m_crc[i].getStringId() && std::strcmp(name, m_crc[i].getStringId()) == 0) return CRC_LOG_LEVEL_CONSOLE + i;
  for (int i = 0; i < kLrcRows; ++i)
    if (m_lrc[i].getStringId() && std::strcmp(name, m_lrc[i].getStringId()) == 0) return LRC_LOG_LEVEL_CONSOLE + i;
  for (int i = 0; i < kPdexRows; ++i)
    if (m_pdex[i].getStringId() && std::strcmp(name, m_pdex[i].getStringId()) == 0)
      return PDEX_LOG_LEVEL_CONSOLE + i;
  return UNKNOWN_PARAMETER;
}

// Reverses getParameterCodeByName: the CRC, LRC and PDEX codes follow one another and end at
// UNKNOWN_PARAMETER, so LRC_LOG_LEVEL_CONSOLE + 2 gives m_lrc[2]. Each table needs a row for every
// code in its range. Environment codes give null, and program is then left unset.
const ConfigurationParameter* ConfigurationManager::lookup(int code, Logger::ZORV_PROGRAMM* program) const {
  if (code >= CRC_LOG_LEVEL_CONSOLE && code < LRC_LOG_LEVEL_CONSOLE) {
    if (program) *program = Logger::PROGRAMM_CRC;
    return &m_crc[code - CRC_LOG_LEVEL_CONSOLE];
  }
  if (code >= LRC_LOG_LEVEL_CONSOLE && code < PDEX_LOG_LEVEL_CONSOLE) {
    if (program) *program = Logger::PROGRAMM_LRC;
    return &m_lrc[code - LRC_LOG_LEVEL_CONSOLE];
  }
  if (code >= PDEX_LOG_LEVEL_CONSOLE && code < UNKNOWN_PARAMETER) {
    if (program) *program = Logger::PROGRAMM_PDEX;
    return &m_pdex[code - PDEX_LOG_LEVEL_CONSOLE];
  }
  return nullptr;
}

ConfigurationParameter* ConfigurationManager::getParameter(int code, Logger::ZORV_PROGRAMM* program) {
  // Casting const away is allowed here because this overload is called on a non-const object.
  return const_cast<ConfigurationParameter*>(lookup(code, program));
}

// Answers 2 for a code without a table row, 5 for another program's parameter and 6 for a wrong
// type; value is then untouched. An enumeration delivers its word index.
unsigned ConfigurationManager::getIntParameter(int code, int* value) const {
  Logger::ZORV_PROGRAMM owner = Logger::PROGRAMM_GENERIC;
  const ConfigurationParameter* p = lookup(code, &owner);
  if (!p) return 2;
  if (owner != m_program) return 5;
  if (p->getType() != ConfigurationParameter::TYPE_INTEGER &&
      p->getType() != ConfigurationParameter::TYPE_ENUMERATION)
    return 6;
  if (value) *value = p->getIntValue();
  // A refused value also ends here with 1, since the default was put back.
  return p->getState() == ConfigurationParameter::STATE_FILE ? 0 : 1;
}

unsigned ConfigurationManager::getBoolParameter(int code, bool* value) const {
  Logger::ZORV_PROGRAMM owner = Logger::PROGRAMM_GENERIC;
  const ConfigurationParameter* p = lookup(code, &owner);
  if (!p) return 2;
  if (owner != m_program) return 5;
  if (p->getType() != ConfigurationParameter::TYPE_BOOLEAN) return 6;
  if (value) *value = p->getBooleanValue();
  return p->getState() == ConfigurationParameter::STATE_FILE ? 0 : 1;
}

// Serves the environment variables as well as address and string parameters. A buffer that is
// missing or too small gives 7 for variables and addresses but 3 for strings.
unsigned ConfigurationManager::getStringParameter(int code, unsigned size, char* buffer) const {
  if (code >= ENV_ZORV_HOME && code <= ENV_LRC_CONFIG) {
    const char* v = m_env[code];
    // Here 5 means that the variable is unset or that read() has not run yet.
    if (!v) return 5;
    std::size_t n = std::strlen(v);
    if (!buffer || n + 1 > size) return 7;
    std::memcpy(buffer, v, n + 1);
    return 0;
  }
  Logger::ZORV_PROGRAMM owner = Logger::PROGRAMM_GENERIC;
  const ConfigurationParameter* p = lookup(code, &owner);
  if (!p) return 2;
  if (owner != m_program) return 5;
  if (p->getType() == ConfigurationParameter::TYPE_IP_ADDRESS) {
    const char* v = p->getIpAddress();
    std::size_t n = std::strlen(v);
    if (!buffer || n + 1 > size) return 7;
    std::memcpy(buffer, v, n + 1);
    return p->getState() == ConfigurationParameter::STATE_FILE ? 0 : 1;
  }
  if (p->getType() == ConfigurationParameter::TYPE_STRING) {
    const char* v = p->getStringValue() ? p->getStringValue() : "";
    std::size_t n = std::strlen(v);
    if (p->getState() == ConfigurationParameter::STATE_BAD || !buffer || n + 1 > size) return 3;
    std::memcpy(buffer, v, n + 1);
    // Unlike the other getters, this gives 0 for a default text too, so the caller cannot tell
    // where a string came from.
    return 0;
  }
  return 6;
}

unsigned ConfigurationManager::getParameter(const char* name, int size, char* buffer) const {
  int code = getParameterCodeByName(name);
  if (code == UNKNOWN_PARAMETER) {
    // The list runs from newest to oldest, so the last entry wins: after "X=1" and "X=2" the
    // answer is "2".
    for (const ConfigurationItem* it = m_freeParameters; it; it = it->getNext())
      if (std::strcmp(it->getName(), name) == 0) {
        std::size_t n = std::strlen(it->getValue());
        if (!buffer || size <= 0 || n + 1 > static_cast<std::size_t>(size)) return 3;
        std::memcpy(buffer, it->getValue(), n + 1);
        return 0;
      }
    return 2;
  }
  // The type is found by trying: first number, then boolean, then text. Enumerations therefore
  // come out as their index, not their word.
  int iv = 0;
  unsigned rc = getIntParameter(code, &iv);
  if (rc == 0 || rc == 1) {
    if (!buffer || size <= 0) return 3;
    int n = std::snprintf(buffer, static_cast<std::size_t>(size), "%d", iv);
    // snprintf returns the full length even when it cut the text, so n < size shows that all of it
    // fitted.
    return n < size ? rc : 3;
  }
  // Another program's parameter stays so for every type, so trying the others is pointless. Codes
  // 2 and 6 go on, and environment names are answered by getStringParameter at the end.
  if (rc == 5) return 5;
  bool bv = false;
  rc = getBoolParameter(code, &bv);
  if (rc == 0 || rc == 1) {
    if (!buffer || size < 2) return 3;
    std::strcpy(buffer, bv ? "1" : "0");
    return rc;
  }
  return getStringParameter(code, size > 0 ? static_cast<unsigned>(size) : 0u, buffer);
}

// Walks through repeated free items of one name: pass null first, then the item returned. After
// "X=1" and "X=2" it gives "2", then "1", then null. Null is also the answer when the buffer is
// too small.
const ConfigurationItem* ConfigurationManager::getParameter(const char* name, const ConfigurationItem* after,
                                                            int size, char* buffer) const {
  if (!name) return nullptr;
  const ConfigurationItem* it = after ? after->getNext() : m_freeParameters;
  for (; it; it = it->getNext()) {
    if (std::strcmp(it->getName(), name) != 0) continue;
    std::size_t n = std::strlen(it->getValue());
    if (!buffer || size <= 0 || n + 1 > static_cast<std::size_t>(size)) return nullptr;
    std::memcpy(buffer, it->getValue(), n + 1);
    return it;
  }
  return nullptr;
}

unsigned ConfigurationManager::getZorvHome(unsigned size, char* buffer) {
  // Asks for the home directly and not through m_env, so it does not depend on read().
  const char* v = zorvHome();
  if (!v) v = "";
  std::size_t n = std::strlen(v);
  if (!buffer || n + 1 > size) return 7;
  std::memcpy(buffer, v, n + 1);
  return 0;
}

void ConfigurationManager::readEnvironmentVariable(char** value, const char* name, Logger* logger) {
  if (!value || !name) return;
  logText(logger, kManagerSource, Logger::SEVERITY_DEBUG_2, cfgtxt::READ_VARIABLE, name);
  // A value already held is kept, so a second read() does not notice a change in the environment.
  if (!*value) {
    // The home is the variable's, else the one the program or library lies in.
    const char* v = std::strcmp(name, kEnvNames[ENV_ZORV_HOME]) == 0 ? zorvHome() : std::getenv(name);
    *value = v ? duplicate(v) : nullptr;
  }
  logText(logger, kManagerSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::VARIABLE_VALUE, name,
          *value ? *value : "");
}

// Copies one field and returns the start of the next, -1 after the last field, or -2 on bad
// arguments or a field too long. With "ab;cd", start 0 gives "ab" and returns 3, then start 3
// gives "cd" and returns -1.
int ConfigurationManager::readCSV(char* data, unsigned length, unsigned start, char separator, char* out,
                                  unsigned outSize, int lineNumber, Logger* logger) {
  if (!data || !out || outSize == 0) return -2;
  unsigned end = start;
  while (end < length && data[end] != separator) ++end;
  bool last = end >= length;
  // A start at the very end, as after a trailing separator, gives an empty last field.
  unsigned n = end > start ? end - start : 0;
  // Tested before trimming, so surrounding blanks count towards the limit.
  if (n + 1 > outSize) {
    logText(logger, kManagerSource, Logger::SEVERITY_ERROR, last ? cfgtxt::LAST_FIELD_TOO_LONG : cfgtxt::FIELD_TOO_LONG,
            lineNumber, outSize);
    return -2;
  }
  std::memcpy(out, data + start, n);
  out[n] = '\0';
  trim(out);
  return last ? -1 : static_cast<int>(end + 1);
}

// Removes blanks and tabs at both ends, in place; those between words stay.
void ConfigurationManager::trim(char* text) {
  if (!text) return;
  char* s = text;
  while (*s == ' ' || *s == '\t') ++s;
  std::size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
  // Source and destination overlap when leading blanks are dropped, which memcpy does not allow.
  std::memmove(text, s, n);
  text[n] = '\0';
}

unsigned ConfigurationManager::copyString(unsigned long& needed, unsigned size, char* destination,
                                          char* source) const {
  if (!destination || !source) return 11;
  // Set before the size test, so a caller that gets 3 knows how much room to provide.
  needed = std::strlen(source) + 1;
  if (needed > size) return 3;
  std::memcpy(destination, source, needed);
  return 0;
}

// Looks for the file in the current directory, then at the program's variable, then in the home's
// conf directory, and takes the first that opens. Returns 0 when it was read, 8 when none was
// found and 10 when reading broke off; lines taken before the break stay in force.
unsigned ConfigurationManager::read(bool applyLogLevels) {
  if (m_logger) m_logger->logMessage(kManagerSource, Logger::SEVERITY_DEBUG_2, "%s", "ConfigurationManager::read()");
  logText(m_logger, kManagerSource, Logger::SEVERITY_DEBUG_2, cfgtxt::READ_START);
  // Must come before the search, which takes both the program's variable and the home from m_env.
  for (int i = 0; i < 4; ++i) readEnvironmentVariable(&m_env[i], kEnvNames[i], m_logger);
  logText(m_logger, kManagerSource, Logger::SEVERITY_DEBUG_2, cfgtxt::READ_FILE_NAME, m_fileName);
  m_path[0] = '\0';

  FILE* f = nullptr;
  const bool named = m_fileName && *m_fileName;
  // The daemon never takes its file from the current directory.
  if (named && m_program != Logger::PROGRAMM_PDEX) {
    logText(m_logger, kManagerSource, Logger::SEVERITY_DEBUG_2, cfgtxt::READ_LOOK_CURRENT_DIR);
    f = std::fopen(m_fileName, "r");
    if (f) {
      std::snprintf(m_path, sizeof m_path, "%s", m_fileName);
      logText(m_logger, kManagerSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::READ_FOUND_CURRENT_DIR);
    } else {
      logText(m_logger, kManagerSource, Logger::SEVERITY_DEBUG_2, cfgtxt::READ_NOT_IN_CURRENT_DIR);
    }
  }
  if (!f && named) {
    logText(m_logger, kManagerSource, Logger::SEVERITY_DEBUG_2, cfgtxt::READ_LOOK_ENVIRONMENT);
    // The program number doubles as the index of its variable, as set out in kEnvNames.
    const char* var = m_program >= 1 && m_program <= 3 ? m_env[m_program] : nullptr;
    if (var) {
      std::snprintf(m_path, sizeof m_path, "%s", var);
      f = std::fopen(m_path, "r");
      // An empty variable names nothing.
      if (!f && *var) tellSkippedVariable(m_program, var, errno);
    } else {
      logText(m_logger, kManagerSource, Logger::SEVERITY_DEBUG_2, cfgtxt::READ_VARIABLE_UNSET);
    }
    if (f) {
      logText(m_logger, kManagerSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::READ_FOUND_ENVIRONMENT);
    } else if (var) {
      logText(m_logger, kManagerSource, Logger::SEVERITY_DEBUG_2, cfgtxt::READ_NOT_AT_ENVIRONMENT);
    }
  }
  if (!f) {
    if (!m_env[ENV_ZORV_HOME]) {
      logText(m_logger, kManagerSource, Logger::SEVERITY_DEBUG_2, cfgtxt::READ_VARIABLE_UNSET);
    } else if (named) {
      int n = std::snprintf(m_path, sizeof m_path, "%s/conf/%s", m_env[ENV_ZORV_HOME], m_fileName);
      // snprintf returns the length the path would have had, so a path that was cut short is not
      // opened.
      if (n > 0 && static_cast<std::size_t>(n) < sizeof m_path) f = std::fopen(m_path, "r");
      if (f) logText(m_logger, kManagerSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::READ_FOUND_HOME);
    }
    if (!f) {
      // Failed attempts leave their path behind; it is cleared so that m_path does not name a file
      // that was not read.
      m_path[0] = '\0';
      logText(m_logger, kManagerSource, Logger::SEVERITY_WARNING, cfgtxt::READ_NOT_FOUND, m_fileName ? m_fileName : "");
      return 8;
    }
  }

  logText(m_logger, kManagerSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::READ_FILE, m_path);
  char line[kLineSize];
  int lineNo = 0;
  // Names no program knows (a misspelt switch leaves its service off): told with the refused
  // values below, once the levels are in force.
  std::vector<std::pair<int, std::string>> unknownNames;
  while (std::fgets(line, sizeof line, f)) {
    // Comments and blank lines are counted too, so that messages give the line's place in the
    // file.
    ++lineNo;
    std::size_t len = std::strlen(line);
    // Files with CRLF line ends are accepted as well; otherwise the carriage return would become
    // part of the value.
    if (len >= 2 && line[len - 2] == '\r' && line[len - 1] == '\n')
      line[len - 2] = '\0';
    else if (len >= 1 && line[len - 1] == '\n')
      line[len - 1] = '\0';
    // A # marks a comment only in the first column.
    if (line[0] == '#' || line[0] == '\0') continue;
    // Cuts at the first equals sign, so "A=b=c" gives the value "b=c". A line without one is
    // passed over silently.
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    char* name = line;
    char* value = eq + 1;
    removeSpaces(name);
    removeSpaces(value);
    if (!*name) {
      logText(m_logger, kManagerSource, Logger::SEVERITY_WARNING, cfgtxt::LINE_EMPTY_NAME, lineNo);
      continue;
    }
    // An empty value never reaches setValue, so a line cannot set a string parameter to an empty
    // text.
    if (!*value) {
      logText(m_logger, kManagerSource, Logger::SEVERITY_WARNING, cfgtxt::LINE_EMPTY_VALUE, lineNo);
      continue;
    }
    int code = getParameterCodeByName(name);
    if (code == UNKNOWN_PARAMETER) {
      auto* item = new ConfigurationItem(name, value);
      // Put in front, so that a later line with the same name is found first.
      item->setNext(m_freeParameters);
      m_freeParameters = item;
      logText(m_logger, kManagerSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::FREE_PARAMETER, name, value);
      if (!isKnownFreeName(name)) unknownNames.emplace_back(lineNo, name);
    } else if (code <= ENV_LRC_CONFIG) {
      // The four variables are taken from the environment only; a line that names one is dropped
      // with this warning.
      logText(m_logger, kManagerSource, Logger::SEVERITY_WARNING, cfgtxt::LINE_ENVIRONMENT_NAME, lineNo);
    } else {
      Logger::ZORV_PROGRAMM owner = Logger::PROGRAMM_GENERIC;
      ConfigurationParameter* p = getParameter(code, &owner);
      if (owner != m_program)
        logText(m_logger, kManagerSource, Logger::SEVERITY_WARNING, cfgtxt::LINE_OTHER_PROGRAM, lineNo, name,
                static_cast<int>(m_program));
      // Another program's value is stored as well, after the warning, but the getters by code
      // still answer 5 for it.
      p->setValue(value, m_logger);
    }
  }
  // Must be asked before fclose, after which the stream can no longer be used.
  bool readError = std::ferror(f) != 0;
  m_read = true;
  std::fclose(f);

  if (applyLogLevels && m_logger && m_program >= 1 && m_program <= 3) {
    // Indexed by program number, so the order is CRC, PDEX, LRC, unlike the order of the code
    // ranges. Row 0 only fills the unused place.
    static const int kLevelCodes[4][2] = {{0, 0},
                                          {CRC_LOG_LEVEL_CONSOLE, CRC_LOG_LEVEL_FILE},
                                          {PDEX_LOG_LEVEL_CONSOLE, PDEX_LOG_LEVEL_FILE},
                                          {LRC_LOG_LEVEL_CONSOLE, LRC_LOG_LEVEL_FILE}};
    int v = 0;
    unsigned rc = getIntParameter(kLevelCodes[m_program][0], &v);
    // Both 0 and 1 deliver a value, so default levels are applied to the logger too.
    if (rc <= 1) m_logger->setLogLevelConsole(static_cast<Logger::ZORV_LOGGER_SEVERITY>(v));
    rc = getIntParameter(kLevelCodes[m_program][1], &v);
    if (rc <= 1) m_logger->setLogLevelFile(static_cast<Logger::ZORV_LOGGER_SEVERITY>(v));
  }
  // Refused values are told once the levels are in force, as errors: with the default levels
  // they reach the console and the log file.
  for (ConfigurationParameter* table : {m_crc, m_lrc, m_pdex}) {
    // The loop variable is a bare pointer without a length, so the row count is chosen by
    // comparing it with the tables.
    const int rows = table == m_crc ? kCrcRows : table == m_lrc ? kLrcRows : kPdexRows;
    for (int i = 0; i < rows; ++i) {
      const ConfigurationParameter& p = table[i];
      if (!p.getRefusedValue()) continue;
      logText(m_logger, kParameterSource, Logger::SEVERITY_ERROR, cfgtxt::VALUE_REFUSED, p.getStringId(),
              p.getRefusedValue(), m_path, p.describeAllowed().c_str(), p.defaultAsString().c_str());
    }
  }
  for (const auto& [lineNumber, name] : unknownNames)
    if (firstTimeUnknown(m_path, lineNumber, name))
      logText(m_logger, kManagerSource, Logger::SEVERITY_ERROR, cfgtxt::UNKNOWN_PARAMETER, m_path, lineNumber,
              name.c_str());
  // Reported last, so that levels, refused values and unknown names are dealt with even after a
  // read error.
  return readError ? 10 : 0;
}

// Fills the buffer with terminated texts back to back: first host and file path, then "name =
// value" for each parameter that hasDefaultValue does not count as default. length is the room
// needed for all of them and count the number stored. Too small a buffer still returns 0, so the
// caller must compare length with size; a null buffer just measures.
unsigned ConfigurationManager::getConfigurationStrings(unsigned size, char* buffer, unsigned& count,
                                                       unsigned& length) {
  count = 0;
  length = 0;
  char work[2048];
  char host[16];
  if (!m_logger || m_logger->getIpAddress(host, sizeof host) != 0) return 13;
  int n;
  if (m_read) {
    n = std::snprintf(work, sizeof work, "%s %s", host, m_path);
  } else {
    const char* none = configuratorTexts()->getString(cfgtxt::NO_CONFIGURATION_READ);
    if (!none) return 13;
    n = std::snprintf(work, sizeof work, "%s %s%s", host, m_path, none);
  }
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof work) return 13;

  bool overflow = false;
  // After the first text that does not fit, nothing more is stored, so the result has no gaps.
  // With size 10 and texts of 8, 5 and 2 bytes, count ends at 1 and length at 15, although the
  // last text alone would have fitted.
  auto append = [&](const char* text) {
    unsigned need = static_cast<unsigned>(std::strlen(text) + 1);
    if (!overflow && buffer && length + need <= size) {
      std::memcpy(buffer + length, text, need);
      ++count;
    } else {
      overflow = true;
    }
    length += need;
  };
  append(work);

  const ConfigurationParameter* params = nullptr;
  int rows = 0;
  switch (m_program) {
    case Logger::PROGRAMM_CRC: params = m_crc, rows = kCrcRows; break;
    case Logger::PROGRAMM_PDEX: params = m_pdex, rows = kPdexRows; break;
    case Logger::PROGRAMM_LRC: params = m_lrc, rows = kLrcRows; break;
    // A program without a table of its own reports just the first text.
    default: return 0;
  }
  for (int i = 0; i < rows; ++i) {
    const ConfigurationParameter& p = params[i];
    if (p.hasDefaultValue()) continue;
    char value[2048];
    if (!p.getValueAsString(value, sizeof value)) return 13;
    n = std::snprintf(work, sizeof work, "%s = %s", p.getStringId(), value);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof work) return 13;
    append(work);
  }
  return 0;
}

// Turns each argument into a free item: "-level=3" becomes level with the value 3, and "-debug"
// becomes debug with an empty value. The table parameters are not changed, even when an argument
// bears the name of one.
unsigned ConfigurationManager::parseProgrammParameters(int argc, const char** argv) {
  if (argc < 2 || !argv) return 0;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    std::string arg(argv[i]);
    if (arg.size() > 2047) arg.resize(2047);
    // Removes a single dash, so "--x" is stored as "-x".
    if (!arg.empty() && arg[0] == '-') arg.erase(0, 1);
    std::string name = arg, value;
    auto eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto* item = new ConfigurationItem(name.c_str(), value.c_str());
    // Shares the list with read() and goes in front, so whichever of the two runs later wins for
    // an equal name.
    item->setNext(m_freeParameters);
    m_freeParameters = item;
    // A later read(true) sets both levels again from the tables, so this lasts only when the
    // arguments are parsed after it.
    if (name == "debug" && m_logger) {
      m_logger->setLogLevelConsole(Logger::SEVERITY_DEBUG);
      m_logger->setLogLevelFile(Logger::SEVERITY_DEBUG);
    }
    logText(m_logger, kManagerSource, Logger::SEVERITY_CONFIGURATION, cfgtxt::PROGRAM_PARAMETER, name.c_str(),
            value.c_str());
  }
  return 0;
}

}  // namespace zorv
