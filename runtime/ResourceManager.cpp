/*
 * Loads a file of "number=text" lines into one table and answers lookups by number in UTF-8 or
 * wide form. initialise finds and opens the file; readFile gathers and checks the lines first,
 * then builds the table and sets m_list only when every text has converted. A rejected file
 * therefore leaves the manager empty and ready for another attempt, while a loaded one refuses a
 * second file. Returned pointers belong to the table and last as long as the manager.
 */
#include "runtime/ResourceManager.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/Utf8.h"

namespace zorv {

namespace {

constexpr std::size_t kLineSize = 2048;
constexpr std::size_t kPathSize = 2048;

char* duplicate(const char* text, std::size_t n) {
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (out) {
    std::memcpy(out, text, n);
    out[n] = '\0';
  }
  return out;
}

// "\n" (backslash, n) becomes a blank and a line feed; the text keeps its length.
template <typename Char>
void expandLineEnds(Char* text, Char backslash, Char letterN, Char blank, Char lineFeed) {
  for (; *text; ++text)
    if (text[0] == backslash && text[1] == letterN) {
      text[0] = blank;
      text[1] = lineFeed;
      // Steps onto the line feed just written, so the loop continues after the pair.
      ++text;
    }
}

}  // namespace

StringResourceList::StringResourceList(unsigned first, unsigned last) : m_first(first), m_last(last) {
  // Both ends are included: 100 to 102 needs three slots. The slots start as null, so a partly
  // filled list can be destroyed.
  std::size_t n = static_cast<std::size_t>(last - first) + 1;
  m_utf8 = new char*[n]();
  m_wide = new wchar_t*[n]();
}

StringResourceList::~StringResourceList() {
  std::size_t n = static_cast<std::size_t>(m_last - m_first) + 1;
  for (std::size_t i = 0; i < n; ++i) {
    // duplicate uses malloc and the wide texts use new[], so each form needs its own release.
    std::free(m_utf8[i]);
    delete[] m_wide[i];
  }
  delete[] m_utf8;
  delete[] m_wide;
}

ResourceManager::~ResourceManager() { delete m_list; }

unsigned ResourceManager::initialise(const char* fileName) {
  if (m_list) return 6;
  if (!fileName) return 1;
  FILE* f = std::fopen(fileName, "r");
  if (!f) {
    // The name is tried as given first; only then is it looked up under the home directory.
    char home[kPathSize];
    if (ConfigurationManager::getZorvHome(sizeof home, home) != 0) return 3;
    std::string path = std::string(home) + "/resources/strings/" + fileName;
    if (path.size() + 1 > kPathSize) return 2;
    f = std::fopen(path.c_str(), "r");
    if (!f) return 4;
  }
  unsigned rc = readFile(f);
  // A failed close discards even a table that was read successfully.
  if (std::fclose(f) != 0) {
    delete m_list;
    m_list = nullptr;
    return 3;
  }
  return rc;
}

const char* ResourceManager::getString(unsigned number) const {
  // Valid files start above 0; an empty file keeps the list 0..0 and answers nothing.
  if (!m_list || m_list->m_first == 0 || number < m_list->m_first || number > m_list->m_last) return nullptr;
  // With a first number of 100, number 102 is in slot 2.
  return m_list->m_utf8[number - m_list->m_first];
}

const wchar_t* ResourceManager::getWstring(unsigned number) const {
  if (!m_list || m_list->m_first == 0 || number < m_list->m_first || number > m_list->m_last) return nullptr;
  return m_list->m_wide[number - m_list->m_first];
}

unsigned ResourceManager::readFile(FILE* file) {
  if (!file || m_list) return 5;
  std::vector<std::string> texts;
  unsigned first = 0;
  unsigned last = 0;
  char line[kLineSize];
  int lineNo = 0;
  while (std::fgets(line, sizeof line, file)) {
    ++lineNo;
    // A UTF-8 byte order mark turns into three blanks, which strtol skips, so the first number
    // still parses.
    if (lineNo == 1 && static_cast<unsigned char>(line[0]) == 0xEF &&
        static_cast<unsigned char>(line[1]) == 0xBB && static_cast<unsigned char>(line[2]) == 0xBF)
      std::memset(line, ' ', 3);
    std::size_t len = std::strlen(line);
    // Cuts at the carriage return of a CR LF ending, otherwise at the line feed; the last line may
    // have neither.
    if (len >= 2 && line[len - 2] == '\r') {
      line[len - 2] = '\0';
    } else if (len >= 1 && line[len - 1] == '\n') {
      line[len - 1] = '\0';
    }
    char* eq = std::strchr(line, '=');
    // An empty line has no '=' either and so rejects the whole file. Only the first '=' separates;
    // later ones belong to the text.
    if (!eq) {
      Logger::printf("%s: Line [%d]: Symbol '=' not found.", "ResourceManager", lineNo);
      return 5;
    }
    *eq = '\0';
    long index = std::strtol(line, nullptr, 10);
    if (texts.empty()) {
      if (index <= 0) {
        Logger::printf("%s: Line [%d]: Error when reading line index.", "ResourceManager", lineNo);
        return 5;
      }
      first = static_cast<unsigned>(index);
    } else if (static_cast<unsigned long>(index) != static_cast<unsigned long>(last) + 1) {
      // Numbers must rise by exactly one: after 100 only 101 is accepted. This lets lookups use
      // plain subtraction.
      Logger::printf("%s: Line [%d]: Index shift detected.", "ResourceManager", lineNo);
      return 5;
    }
    last = static_cast<unsigned>(index);
    texts.emplace_back(eq + 1);
  }
  if (texts.empty()) {
    // An empty file counts as loaded, so a later initialise returns 6.
    m_list = new StringResourceList(0, 0);
    m_list->m_utf8[0] = duplicate("", 0);
    m_list->m_wide[0] = new wchar_t[1]{L'\0'};
    return 0;
  }
  auto* list = new StringResourceList(first, last);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::wstring wide;
    if (!utf8::decode(texts[i].data(), texts[i].size(), wide)) {
      Logger::printf("%s: Line [%d]: Failed to convert UTF-8 to wide char.", "ResourceManager",
                     static_cast<int>(i));
      delete list;
      return 5;
    }
    list->m_utf8[i] = duplicate(texts[i].data(), texts[i].size());
    list->m_wide[i] = new wchar_t[wide.size() + 1];
    std::wmemcpy(list->m_wide[i], wide.c_str(), wide.size() + 1);
    expandLineEnds<char>(list->m_utf8[i], '\\', 'n', ' ', '\n');
    expandLineEnds<wchar_t>(list->m_wide[i], L'\\', L'n', L' ', L'\n');
  }
  m_list = list;
  return 0;
}

}  // namespace zorv
