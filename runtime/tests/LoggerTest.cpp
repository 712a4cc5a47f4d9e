/*
 * Drives Logger through its output and read-back paths: records are written under thresholds that
 * a case sets, then checked in the log file's raw bytes, in captured standard output or in the
 * buffer getLoggedMessages fills. The log file is found by the logger's own name plus ".log", so a
 * case reads it while the logger lives or saves the name first. Numbered messages take their text
 * from a ResourceManager loaded from a small string file the case supplies. Expected lengths and
 * offsets count UTF-8 bytes, in which a Cyrillic letter takes two.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "tests/support/ScratchDir.h"

namespace {

// A clock reading for a given local date and time.
zorv::timeb localClock(int year, int month, int day, int h, int m, int s, unsigned short ms) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  // Leaves it to mktime whether daylight saving applies on that date; the 0 from the initialiser
  // would claim standard time and could shift a summer hour by one.
  t.tm_isdst = -1;
  zorv::timeb c;
  c.time = std::mktime(&t);
  c.millitm = ms;
  return c;
}

std::string logFileOf(const Logger& l) { return zorv::test::readTextFile(std::string(l.getName()) + ".log"); }

// Records lie back to back, each ended by a NUL, so "ab" and "c" start at offsets 0 and 3. Nothing
// else marks the end, so count must not exceed the records really present.
std::vector<std::string> splitRecords(const char* buffer, unsigned count) {
  std::vector<std::string> out;
  const char* p = buffer;
  for (unsigned i = 0; i < count; ++i) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  return out;
}

// A string file in the scratch directory with the given lines.
std::unique_ptr<zorv::ResourceManager> texts(const std::string& content) {
  zorv::test::writeTextFile("logger_test_strings.res", content);
  auto m = std::make_unique<zorv::ResourceManager>();
  // An EXPECT because ASSERT macros return without a value, which a function with a result cannot
  // do.
  EXPECT_EQ(0u, m->initialise("logger_test_strings.res"));
  return m;
}

}  // namespace

TEST(Logger, NameCarriesProgramAndCreationTime) {
  Logger lrc(Logger::PROGRAMM_LRC, nullptr);
  std::string name = lrc.getName();
  // The 19 are 8 date digits, an underscore, 6 time digits, a dot and 3 digits of milliseconds.
  ASSERT_EQ(std::string("lrc_").size() + 19, name.size()) << name;
  EXPECT_EQ(0u, name.rfind("lrc_", 0));
  // lrc_YYYYMMDD_HHMMSS.mmm
  for (std::size_t i : {4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 13u, 14u, 15u, 16u, 17u, 18u, 20u, 21u, 22u})
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(name[i]))) << name;
  EXPECT_EQ('_', name[12]);
  EXPECT_EQ('.', name[19]);

  // With no name given, the number 42 gets the general prefix zorv_; a given name, as below, takes
  // the place of the program's prefix.
  Logger odd(static_cast<Logger::ZORV_PROGRAMM>(42), nullptr);
  EXPECT_EQ(0u, std::string(odd.getName()).rfind("zorv_", 0));
  Logger named(Logger::PROGRAMM_PDEX, "custom");
  EXPECT_EQ(0u, std::string(named.getName()).rfind("custom_", 0));
}

TEST(Logger, RecordLayout) {
  Logger l(Logger::PROGRAMM_GENERIC, "layout");
  l.setLogLevelFile(Logger::SEVERITY_WARNING);
  l.writeLogMessage(localClock(2026, 12, 1, 8, 5, 9, 7), "libtransport.AddressMap.attach", Logger::SEVERITY_WARNING,
                    "text");
  std::string file = logFileOf(l);
  char ip[16];
  ASSERT_EQ(0u, l.getIpAddress(ip, sizeof ip));
  // Single digits are padded: 8, 5, 9 and 7 ms become 08:05:09.007.
  std::string expected = std::string(ip) + " 2026.12.01 08:05:09.007 ПРЕДУПРЕЖДЕНИЕ libtransport.AddressMap.attach text\n";
  EXPECT_EQ(expected, file);
  // Four groups of three digits and three dots. With a blank after each part, 15 + 1 + 10 for the
  // date + 1 + 12 for the time + 1 puts the label at byte 40.
  EXPECT_EQ(15u, std::strlen(ip));
  // The label starts at byte 40.
  EXPECT_EQ(0, file.compare(40, std::strlen("ПРЕДУПРЕЖДЕНИЕ"), "ПРЕДУПРЕЖДЕНИЕ"));
  // The address needs 16 bytes with its NUL, so 15 is one too few; a null buffer gets the same
  // code.
  EXPECT_EQ(4u, l.getIpAddress(ip, 15));
  EXPECT_EQ(4u, l.getIpAddress(nullptr, 16));
}

TEST(Logger, ThresholdsChooseOutputs) {
  auto t = texts("10001=hello %s\n");
  Logger l(Logger::PROGRAMM_GENERIC, "thresholds");
  // Both thresholds 0: nothing is formatted, even an unknown number answers 0.
  EXPECT_EQ(0u, l.logMessage("src", Logger::SEVERITY_ERROR, t.get(), 99999u));
  // A null string table is reported although both thresholds are 0, whereas the unknown number
  // above is not: the table is checked before the thresholds, the number after them.
  EXPECT_EQ(4u, l.logMessage("src", Logger::SEVERITY_ERROR, nullptr, 10001u, "x"));
  EXPECT_TRUE(logFileOf(l).empty());

  l.setLogLevelConsole(Logger::SEVERITY_WARNING);
  l.setLogLevelFile(Logger::SEVERITY_ERROR);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0u, l.logMessage("src", Logger::SEVERITY_WARNING, t.get(), 10001u, "console-only"));
  EXPECT_EQ(0u, l.logMessage("src", Logger::SEVERITY_ERROR, t.get(), 10001u, "both"));
  // The table has no 10002. With the outputs now on, the number is looked up and its absence
  // answers 4.
  EXPECT_EQ(4u, l.logMessage("src", Logger::SEVERITY_ERROR, t.get(), 10002u));
  std::string out = testing::internal::GetCapturedStdout();
  std::string file = logFileOf(l);
  EXPECT_NE(std::string::npos, out.find(std::string(l.getName()) + " "));
  EXPECT_NE(std::string::npos, out.find("hello console-only"));
  EXPECT_NE(std::string::npos, out.find("hello both"));
  EXPECT_EQ(std::string::npos, file.find("console-only"));
  // The label column is as wide as the longest label, 14 letters: six letters, eight blanks of
  // padding and one separating blank.
  EXPECT_NE(std::string::npos, file.find("ОШИБКА         src hello both"));
}

TEST(Logger, WideTextsAndConversions) {
  auto t = texts("10001=wide %ls and %u\n10002=Журнал %s\n");
  EXPECT_EQ(L"wide abc and 7", Logger::wsprintf_(t.get(), 10001, L"abc", 7u));
  // An unknown number yields an empty text, not an error the caller could tell apart.
  EXPECT_EQ(L"", Logger::wsprintf_(t.get(), 10009));
  EXPECT_EQ("Журнал x", Logger::sprintf_(t.get(), 10002, "x"));
  Logger l(Logger::PROGRAMM_GENERIC, "wide");
  l.setLogLevelFile(Logger::SEVERITY_DEBUG_2);
  EXPECT_EQ(0u, l.logMessageW("src", Logger::SEVERITY_ERROR, t.get(), 10001, L"ключ", 3u));
  EXPECT_NE(std::string::npos, logFileOf(l).find("wide ключ and 3"));

  char out[8];
  // The result counts the NUL: 1 + 2 + 1 bytes of text and 1 more make 5. getUtf8Length below
  // counts the same way, so its answer can size the buffer.
  EXPECT_EQ(5u, Logger::widecharToUtf8(out, L"aЖb", sizeof out));
  EXPECT_STREQ("aЖb", out);
  EXPECT_EQ(static_cast<std::size_t>(-1), Logger::widecharToUtf8(out, L"aЖb", 4));  // no room for the NUL
  // A lone surrogate has no UTF-8 form, so both the conversion and the length answer the largest
  // size_t, which must be tested for before it is used as a size.
  const wchar_t bad[] = {0xD800, 0};
  EXPECT_EQ(static_cast<std::size_t>(-1), Logger::widecharToUtf8(out, bad, sizeof out));
  EXPECT_EQ(static_cast<std::size_t>(-1), Logger::getUtf8Length(bad));
  EXPECT_EQ(5u, Logger::getUtf8Length(L"aЖb"));
  // 0xC3 opens a two-byte sequence that 0x28 cannot continue; the whole text is then given up,
  // with no partial result.
  EXPECT_EQ(L"", Logger::utf8ToWstring("\xC3\x28"));
  EXPECT_EQ(L"Жx", Logger::utf8ToWstring("Жx"));
  std::wstring acc = L"a";
  // This overload appends to the string it is given and keeps what was there.
  Logger::utf8ToWstring(acc, "б");
  EXPECT_EQ(L"aб", acc);
}

TEST(Logger, ReadBackByIndexGroupsMultiLineRecords) {
  // The string file holds a backslash and an n here, not a line break; the record shows them as a
  // blank followed by a real line break.
  auto t = texts("10001=first\\nsecond\n10002=plain %d\n");
  Logger l(Logger::PROGRAMM_GENERIC, "readback");
  l.setLogLevelFile(Logger::SEVERITY_DEBUG_2);
  l.logMessage("a.b", Logger::SEVERITY_ERROR, t.get(), 10001);          // record 0, two lines
  l.logMessage("a.b", Logger::SEVERITY_WARNING, t.get(), 10002, 1);     // record 1
  l.logMessage("a.b", Logger::SEVERITY_INFORMATION, t.get(), 10002, 2);  // record 2
  l.logMessage("a.b", Logger::SEVERITY_WARNING, t.get(), 10002, 3);     // record 3

  char buffer[4096];
  unsigned count, bytes, index;
  bool more;
  ASSERT_EQ(0u, l.getLoggedMessages(0u, Logger::SEVERITY_DEBUG_2, false, 100, sizeof buffer, buffer, count, bytes,
                                    index, more));
  EXPECT_EQ(4u, count);
  EXPECT_EQ(4u, index);
  EXPECT_FALSE(more);
  auto recs = splitRecords(buffer, count);
  EXPECT_NE(std::string::npos, recs[0].find("first \nsecond"));
  // The line break that ends a record in the file is left out of the buffer, where a NUL ends it
  // instead.
  EXPECT_NE('\n', recs[0].back());
  unsigned total = 0;
  // The byte count includes each record's NUL.
  for (auto& r : recs) total += static_cast<unsigned>(r.size() + 1);
  EXPECT_EQ(total, bytes);

  // Severity filter: not exact takes 1..3, exact only 3.
  ASSERT_EQ(0u, l.getLoggedMessages(0u, Logger::SEVERITY_WARNING, false, 100, sizeof buffer, buffer, count, bytes,
                                    index, more));
  EXPECT_EQ(3u, count);
  ASSERT_EQ(0u, l.getLoggedMessages(0u, Logger::SEVERITY_WARNING, true, 100, sizeof buffer, buffer, count, bytes,
                                    index, more));
  EXPECT_EQ(2u, count);

  // maxCount 0 copies nothing and stops at the first record that passes.
  ASSERT_EQ(0u, l.getLoggedMessages(0u, Logger::SEVERITY_WARNING, true, 0, sizeof buffer, buffer, count, bytes,
                                    index, more));
  EXPECT_EQ(0u, count);
  // The index is where the next call should start. Record 0 is an error and fails the exact
  // filter, so the first record that passes is 1.
  EXPECT_EQ(1u, index);
  EXPECT_TRUE(more);

  // Continue from a start index, and stop when the buffer is full.
  ASSERT_EQ(0u, l.getLoggedMessages(2u, Logger::SEVERITY_DEBUG_2, false, 100, sizeof buffer, buffer, count, bytes,
                                    index, more));
  EXPECT_EQ(2u, count);
  // The buffer holds record 0 and its NUL exactly, which still counts as fitting; record 1 no
  // longer does, so reading resumes there.
  ASSERT_EQ(0u, l.getLoggedMessages(0u, Logger::SEVERITY_DEBUG_2, false, 100,
                                    static_cast<unsigned>(recs[0].size() + 1), buffer, count, bytes, index, more));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(1u, index);
  EXPECT_TRUE(more);

  EXPECT_EQ(3u, l.getLoggedMessages(0u, Logger::SEVERITY_DEBUG_2, false, 100, 10, nullptr, count, bytes, index, more));
}

TEST(Logger, ReadBackByTime) {
  Logger l(Logger::PROGRAMM_GENERIC, "bytime");
  l.setLogLevelFile(Logger::SEVERITY_DEBUG_2);
  zorv::timeb a = localClock(2026, 5, 1, 10, 0, 0, 100);
  zorv::timeb b = localClock(2026, 5, 1, 10, 0, 1, 0);
  l.writeLogMessage(a, "s", Logger::SEVERITY_ERROR, "one");
  l.writeLogMessage(b, "s", Logger::SEVERITY_ERROR, "two");
  char buffer[1024];
  unsigned count, bytes, index;
  bool more;
  // The start is seconds plus milliseconds: 10:00:00.500 lies after "one" at .100 and before "two"
  // a second later.
  ASSERT_EQ(0u, l.getLoggedMessages(static_cast<unsigned long long>(a.time), 500, Logger::SEVERITY_DEBUG_2, false,
                                    10, sizeof buffer, buffer, count, bytes, index, more));
  ASSERT_EQ(1u, count);
  EXPECT_NE(std::string::npos, std::string(buffer).find("two"));
  ASSERT_EQ(0u, l.getLoggedMessages(static_cast<unsigned long long>(b.time) + 10, 0, Logger::SEVERITY_DEBUG_2, false,
                                    10, sizeof buffer, buffer, count, bytes, index, more));
  EXPECT_EQ(0u, count);
  // Both records were passed over, so the index stands behind the last one even though nothing was
  // copied.
  EXPECT_EQ(2u, index);
  EXPECT_FALSE(more);
}

TEST(Logger, ReadBackWithoutFileAnswers4) {
  Logger l(Logger::PROGRAMM_GENERIC, "nofile");
  char buffer[16];
  unsigned count, bytes, index;
  bool more;
  EXPECT_EQ(4u, l.getLoggedMessages(0u, Logger::SEVERITY_DEBUG_2, false, 1, sizeof buffer, buffer, count, bytes,
                                    index, more));
  EXPECT_EQ(4u, l.getLoggedMessages(0ull, 0u, Logger::SEVERITY_DEBUG_2, false, 1, sizeof buffer, buffer, count, bytes,
                                    index, more));
}

TEST(Logger, SeverityFilterRecognisesShortSources) {
  // A debug record whose source is short puts a blank of the text close behind the label.
  Logger l(Logger::PROGRAMM_GENERIC, "filter");
  l.setLogLevelFile(Logger::SEVERITY_DEBUG_2);
  l.writeLogMessage("Logger", Logger::SEVERITY_DEBUG, "a b c d e f");
  std::string rec = logFileOf(l);
  EXPECT_TRUE(Logger::fitsSeverity(rec.data(), Logger::SEVERITY_DEBUG, true));
  // Not exact admits the given severity and graver ones, and a debug record is less grave than
  // information.
  EXPECT_FALSE(Logger::fitsSeverity(rec.data(), Logger::SEVERITY_INFORMATION, false));
  // The label column is blank, so the record matches no severity, not even under the widest
  // filter.
  char none[] = "000.000.000.000 2026.01.01 00:00:00.000                source text";
  EXPECT_FALSE(Logger::fitsSeverity(none, Logger::SEVERITY_DEBUG_2, false));
}

TEST(Logger, ClosingRecordIsLast) {
  std::string name;
  {
    // The inner scope ends the logger's life, since its destructor writes the closing record; the
    // name is copied out before that.
    Logger l(Logger::PROGRAMM_GENERIC, "closing");
    l.setLogLevelFile(Logger::SEVERITY_INFORMATION);
    l.writeLogMessage("s", Logger::SEVERITY_ERROR, "work");
    name = l.getName();
  }
  std::string file = zorv::test::readTextFile(name + ".log");
  // Starting two bytes from the end skips the file's final line break and finds the one before it,
  // so the search below can match only in the last record.
  auto last = file.rfind('\n', file.size() - 2);
  EXPECT_NE(std::string::npos, file.find("ИНФОРМАЦИОННОЕ Logger Журнал закрыт\n", last));
}

TEST(Logger, RecordsAreCutAt2047Bytes) {
  Logger l(Logger::PROGRAMM_GENERIC, "long");
  l.setLogLevelFile(Logger::SEVERITY_ERROR);
  std::string big(5000, 'x');
  l.logMessage("s", Logger::SEVERITY_ERROR, "%s", big.c_str());
  // The limit covers the whole record, not just the text: 40 bytes, 21 for the padded label and 2
  // for "s " leave at most 1984 of the 5000 letters.
  EXPECT_EQ(2047u, logFileOf(l).size());
}

TEST(Logger, ContainsNewRecord) {
  // An address and time at the start mark a new record; a line without them continues the one
  // before.
  char yes[] = "192.168.001.010 2026.12.11 18:00:01.234 x";
  char no[] = "  continuation line";
  EXPECT_TRUE(containsNewRecord(yes));
  EXPECT_FALSE(containsNewRecord(no));
}
