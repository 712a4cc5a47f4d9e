/*
 * Exercises ConfigurationManager from its parameter table through file reading, range checks,
 * console reports, search order and listing to its small text helpers. The fixture builds a
 * private home with a conf folder and a link to the real string files; managerFor then writes a
 * file, builds a manager and keeps the result of its read in read_. Return codes are checked as
 * bare numbers, and the getters' 0 and 1 mostly tell a value that was given from a default that
 * applies. The last test needs fresh processes and therefore does without the fixture.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "tests/support/ScratchDir.h"

using zorv::ConfigurationManager;
using zorv::ConfigurationParameter;
using CM = zorv::ConfigurationManager;

namespace {

// Each test runs in its own scratch directory; configuration files are written there or into
// a private home, and the environment is set per test.
class Configuration : public testing::Test {
 protected:
  // Runs before each test, so a test may change or unset ZORV_HOME without harm to the next one.
  // The folders must exist before the file and the link are put into them.
  void SetUp() override {
    // A variable left over from the shell would outrank the home, as SearchOrder shows with
    // PDEX_CONFIG, and the tests would read a foreign file.
    for (const char* v : {"CRC_CONFIG", "PDEX_CONFIG", "LRC_CONFIG"}) ::unsetenv(v);
    ::mkdir(home_.file("conf").c_str(), 0755);
    ::setenv("ZORV_HOME", home_.path().c_str(), 1);
    // The configurator texts come from the real home of the build.
    zorv::test::writeTextFile(home_.file("conf/.keep"), "");
    ::mkdir(home_.file("resources").c_str(), 0755);
    ::symlink(ZORV_TEST_HOME "/resources/strings", home_.file("resources/strings").c_str());
  }

  // Writes the file under the program's own name in the current directory, so it suits programs
  // that look there. The daemon does not, which is why tests for PROGRAMM_PDEX write conf/pdex.cfg
  // themselves. The read result goes to read_ and is not checked here; a test that relies on the
  // file should assert it is 0.
  std::unique_ptr<CM> managerFor(Logger::ZORV_PROGRAMM program, const std::string& content) {
    zorv::test::writeTextFile(CM::getFileName(program), content);
    auto m = std::make_unique<CM>(program, &logger_, nullptr);
    read_ = m->read(true);
    return m;
  }

  zorv::test::ScratchDir home_{"zorv-home"};
  // Shared by the managers of one test. Reading a file can change its log levels, so an earlier
  // manager can influence what a later one prints.
  Logger logger_{Logger::PROGRAMM_GENERIC, "cfgtest"};
  // Starts at a code no test expects, so a check made without managerFor fails.
  unsigned read_ = 99;
};

// The odd start value shows up in a comparison when the getter leaves its output untouched. The
// return code is handed over only to callers that ask for it.
int intOf(const CM& m, int code, unsigned* rc = nullptr) {
  int v = -12345;
  unsigned r = m.getIntParameter(code, &v);
  if (rc) *rc = r;
  return v;
}

}  // namespace

// Walks the 90 rows and checks that code and name lead to each other. The owner follows from the
// code alone: 4 to 26 belong to the CRC, 27 to 53 to the LRC and 54 to 93 to the PDEX, so a row
// added in the middle moves these borders.
TEST_F(Configuration, EveryRowOfTheTableParses) {
  CM m(Logger::PROGRAMM_LRC, &logger_, nullptr);
  for (int code = 4; code <= 93; ++code) {
    Logger::ZORV_PROGRAMM owner;
    ConfigurationParameter* p = m.getParameter(code, &owner);
    // A null pointer must end the test here, because the next checks dereference it.
    ASSERT_NE(nullptr, p);
    // TYPE_NONE marks a row whose type word was not recognised, the case that RowsNeedTheTypeWords
    // provokes.
    EXPECT_NE(ConfigurationParameter::TYPE_NONE, p->getType()) << code;
    EXPECT_EQ(ConfigurationParameter::STATE_DEFAULT, p->getState()) << code;
    EXPECT_EQ(code, m.getParameterCodeByName(p->getStringId()));
    EXPECT_EQ(code < 27 ? Logger::PROGRAMM_CRC : code < 54 ? Logger::PROGRAMM_LRC : Logger::PROGRAMM_PDEX, owner);
  }
  // 3 and 94 are the first codes outside the table on either side.
  EXPECT_EQ(nullptr, m.getParameter(3, nullptr));
  EXPECT_EQ(nullptr, m.getParameter(94, nullptr));
  EXPECT_EQ(CM::UNKNOWN_PARAMETER, m.getParameterCodeByName("NO.SUCH"));
  EXPECT_EQ(CM::ENV_LRC_CONFIG, m.getParameterCodeByName("LRC_CONFIG"));

  ConfigurationParameter* wait = m.getParameter(39, nullptr);
  EXPECT_STREQ("LRC.TRANSPORT_CRC_WAIT_TIMEOUT", wait->getStringId());
  EXPECT_EQ(ConfigurationParameter::TYPE_INTEGER, wait->getType());
  EXPECT_EQ(1000u, wait->getMinimum());
  // The full unsigned 32-bit range: as an int this limit would read -1, so limits have to be
  // compared as unsigned.
  EXPECT_EQ(4294967295u, wait->getMaximum());
  EXPECT_EQ(6000, wait->getIntValue());
}

// No file is read here, so the answers come from the table alone. A manager answers for its own
// program's rows, and the PDEX manager also for CRC.ADDRESS, which the LRC manager refuses with 5.
TEST_F(Configuration, DefaultsAndOwnership) {
  CM lrc(Logger::PROGRAMM_LRC, &logger_, nullptr);
  CM pdex(Logger::PROGRAMM_PDEX, &logger_, nullptr);
  CM crc(Logger::PROGRAMM_CRC, &logger_, nullptr);
  char buf[64];
  unsigned rc;
  EXPECT_EQ(6000, intOf(lrc, CM::LRC_TRANSPORT_CRC_WAIT_TIMEOUT, &rc));
  EXPECT_EQ(1u, rc);
  EXPECT_EQ(1u, pdex.getStringParameter(CM::CRC_ADDRESS, sizeof buf, buf));
  EXPECT_STREQ("127.0.0.1", buf);
  EXPECT_EQ(5u, lrc.getStringParameter(CM::CRC_ADDRESS, sizeof buf, buf));
  EXPECT_EQ(0, intOf(pdex, CM::PDEX_LOG_LEVEL_CONSOLE));
  for (int code : {4, 5, 27, 28})
    EXPECT_EQ(2, intOf(code < 27 ? crc : lrc, code)) << code;
  EXPECT_EQ(2, intOf(pdex, CM::PDEX_LOG_LEVEL_FILE));
  EXPECT_EQ(1, intOf(crc, CM::CRC_DEFAULT_RESIGN_ACTION));
  // An empty default answers 0, unlike the default address above, which answers 1.
  EXPECT_EQ(0u, lrc.getStringParameter(CM::LRC_FOM_SCHEMA_LOCATION, sizeof buf, buf));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(0u, crc.getStringParameter(CM::CRC_SAVE_RESTORE_PATH, sizeof buf, buf));
  // Code 6 means that the getter does not fit the parameter's type. The null outputs show that
  // this is settled before anything is stored.
  EXPECT_EQ(6u, lrc.getStringParameter(CM::LRC_USE_HEARTBEATS, sizeof buf, buf));
  EXPECT_EQ(6u, lrc.getBoolParameter(CM::LRC_HEARTBEAT_INTERVAL, nullptr));
  EXPECT_EQ(6u, lrc.getIntParameter(CM::LRC_USE_HEARTBEATS, nullptr));
  // Codes 2 and 94 have no integer row: one lies below the table, the other above it.
  EXPECT_EQ(2u, lrc.getIntParameter(2, nullptr));
  EXPECT_EQ(2u, lrc.getIntParameter(94, nullptr));
  // Here the getter fits the type, and the refusal comes from the owner.
  EXPECT_EQ(5u, lrc.getBoolParameter(CM::CRC_USE_HEARTBEATS, nullptr));
  EXPECT_EQ(7u, pdex.getStringParameter(CM::CRC_ADDRESS, 5, buf));
}

// One file mixes the forms a line can take: comments with and without leading blanks, blanks
// around the equals sign, a CRLF ending, a refused word, repeated names, another program's
// parameter, a line without a name and one without a value. None of them may fail the read as a
// whole.
TEST_F(Configuration, ValuesFromTheFile) {
  auto m = managerFor(Logger::PROGRAMM_LRC,
                      "# a comment\n"
                      "  #LRC.USE_DDM=ДА\n"
                      "#RTI_SERVICES.USE_DDM=ДА\n"
                      "\n"
                      "LRC.TRANSPORT_CRC_WAIT_TIMEOUT = 9000\r\n"
                      "LRC.USE_HEARTBEATS=НЕТ\n"
                      "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n"
                      "LRC.PRIORITY_SCHEME=NONSENSE\n"
                      "MY.OPTION=abc\n"
                      "MY.OPTION=second\n"
                      "LRC.HEARTBEAT_INTERVAL=1500\n"
                      "LRC.HEARTBEAT_INTERVAL=2500\n"
                      "LRC_CONFIG=/elsewhere\n"
                      "PDEX.TCP_PORT_BULK=4100\n"
                      "=x\n"
                      "LRC.NETWORK_SEND_ATTEMPTS=\n");
  ASSERT_EQ(0u, read_);
  EXPECT_TRUE(m->isConfigurationRead());
  unsigned rc;
  EXPECT_EQ(9000, intOf(*m, CM::LRC_TRANSPORT_CRC_WAIT_TIMEOUT, &rc));
  EXPECT_EQ(0u, rc);
  bool b = true;
  EXPECT_EQ(0u, m->getBoolParameter(CM::LRC_USE_HEARTBEATS, &b));
  EXPECT_FALSE(b);
  // An enumeration is returned as its index in the word list, counted from 0: ОТЛАДКА is the
  // seventh word and gives 6.
  EXPECT_EQ(6, intOf(*m, CM::LRC_LOG_LEVEL_FILE));
  // Reading the file also sets the logger's file level, while the console level, which the file
  // does not name, stays at its default.
  EXPECT_EQ(Logger::SEVERITY_DEBUG, logger_.getLogLevelFile());
  EXPECT_EQ(Logger::SEVERITY_ERROR, logger_.getLogLevelConsole());
  EXPECT_EQ(0, intOf(*m, CM::LRC_PRIORITY_SCHEME, &rc));  // refused word: default, state bad
  EXPECT_EQ(1u, rc);
  EXPECT_EQ(2500, intOf(*m, CM::LRC_HEARTBEAT_INTERVAL));  // the later line wins
  bool ddm = true;
  EXPECT_EQ(1u, m->getBoolParameter(CM::RTI_SERVICES_USE_DDM, &ddm));  // comments ignored
  EXPECT_FALSE(ddm);
  // A value for another program is applied, but this manager does not answer for it.
  EXPECT_EQ(5u, m->getIntParameter(CM::PDEX_TCP_PORT_BULK, nullptr));
  Logger::ZORV_PROGRAMM owner;
  EXPECT_EQ(4100, m->getParameter(CM::PDEX_TCP_PORT_BULK, &owner)->getIntValue());

  char buf[16];
  // A name outside the table is kept as a free value. Asked by name alone, the later of two lines
  // wins.
  EXPECT_EQ(0u, m->getParameter("MY.OPTION", 16, buf));
  EXPECT_STREQ("second", buf);
  // "second" takes 7 bytes with its NUL. A buffer of 3 gives 3 here, where getStringParameter
  // reports the same trouble as 7.
  EXPECT_EQ(3u, m->getParameter("MY.OPTION", 3, buf));
  EXPECT_EQ(2u, m->getParameter("NOT.GIVEN", 16, buf));
  // This form walks through the lines of one name, newest first. Null starts the walk, the item
  // returned last continues it, and null comes back after "abc", the oldest.
  const ConfigurationItem* it = m->getParameter("MY.OPTION", nullptr, 16, buf);
  ASSERT_NE(nullptr, it);
  EXPECT_STREQ("second", buf);
  it = m->getParameter("MY.OPTION", it, 16, buf);
  ASSERT_NE(nullptr, it);
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(nullptr, m->getParameter("MY.OPTION", it, 16, buf));
  // A buffer that is too small also ends in null, so this form alone cannot tell it from a name
  // that was not given.
  EXPECT_EQ(nullptr, m->getParameter("MY.OPTION", nullptr, 3, buf));

  // Table parameters can be read by name as well and come back as text; the boolean word НЕТ
  // becomes "0".
  EXPECT_EQ(0u, m->getParameter("LRC.TRANSPORT_CRC_WAIT_TIMEOUT", 16, buf));
  EXPECT_STREQ("9000", buf);
  EXPECT_EQ(0u, m->getParameter("LRC.USE_HEARTBEATS", 16, buf));
  EXPECT_STREQ("0", buf);
  // Asking by name does not get round the owner check.
  EXPECT_EQ(5u, m->getParameter("CRC.ADDRESS", 16, buf));
}

// Each value gets a new file and a new manager, so no row inherits an earlier value. A refused
// value leaves read at 0 and shows only in the getter, which answers 1 with the default.
TEST_F(Configuration, IntegerValuesAreRangeChecked) {
  struct Case {
    const char* value;
    unsigned rc;
    int expected;
  };
  // PDEX.TCP_SOCKET_ATTEMPTS: 0 - MAXINT, default 4. PDEX.TCP_PORT_BULK: 1024 - 65535.
  const Case attempts[] = {{"7", 0, 7},      {"0", 0, 0},    {"-1", 1, 4},  {"4294967295", 0, -1},
                           {"4294967296", 1, 4}, {"abc", 1, 4}, {"12x", 1, 4}, {"+5", 0, 5}};
  // "4294967295" lies inside the unsigned range and comes back as -1 in an int, while the text
  // "-1" is refused rather than wrapped to that number. "4294967296" is one past 32 bits, and
  // "12x" shows that the whole text must be a number.
  for (const Case& c : attempts) {
    zorv::test::writeTextFile(home_.file("conf/pdex.cfg"), std::string("PDEX.TCP_SOCKET_ATTEMPTS=") + c.value + "\n");
    CM m(Logger::PROGRAMM_PDEX, &logger_, nullptr);
    ASSERT_EQ(0u, m.read(false));
    unsigned rc;
    EXPECT_EQ(c.expected, intOf(m, CM::PDEX_TCP_SOCKET_ATTEMPTS, &rc)) << c.value;
    EXPECT_EQ(c.rc, rc) << c.value;
  }
  const Case ports[] = {{"1023", 1, 4001}, {"1024", 0, 1024}, {"65535", 0, 65535}, {"65536", 1, 4001}};
  // Both limits are inclusive: 1024 and 65535 are taken, and their outer neighbours fall back to
  // 4001.
  for (const Case& c : ports) {
    zorv::test::writeTextFile(home_.file("conf/pdex.cfg"), std::string("PDEX.TCP_PORT_BULK=") + c.value + "\n");
    CM m(Logger::PROGRAMM_PDEX, &logger_, nullptr);
    ASSERT_EQ(0u, m.read(false));
    unsigned rc;
    EXPECT_EQ(c.expected, intOf(m, CM::PDEX_TCP_PORT_BULK, &rc)) << c.value;
    EXPECT_EQ(c.rc, rc) << c.value;
  }
}

// A value a parameter does not take is told on the console at the default levels, with the
// parameter, the value, the file and what it takes, and the default applies; a value it takes is
// not told. The rows sit at each edge of the words and of the range.
TEST_F(Configuration, RefusedValuesAreToldAndTheDefaultApplies) {
  struct Case {
    const char* name;
    const char* value;
    int code;
    int expected;  // integer, enumeration index, or 0/1 for a boolean
    const char* allowed;  // the report's words; null: taken, no report
    const char* dflt;
  };
  const Case cases[] = {
      // Booleans: the two words exactly; anything else is refused, never read as the false word.
      {"RTI_SERVICES.USE_DDM", "ДА", CM::RTI_SERVICES_USE_DDM, 1, nullptr, nullptr},
      {"LRC.USE_HEARTBEATS", "НЕТ", CM::LRC_USE_HEARTBEATS, 0, nullptr, nullptr},
      {"RTI_SERVICES.USE_DDM", "YES", CM::RTI_SERVICES_USE_DDM, 0, "one of ДА|НЕТ", "НЕТ"},
      {"RTI_SERVICES.USE_TIME_MANAGEMENT", "true", CM::RTI_SERVICES_USE_TIME_MANAGEMENT, 0, "one of ДА|НЕТ", "НЕТ"},
      {"RTI_SERVICES.USE_SAVE_RESTORE", "1", CM::RTI_SERVICES_USE_SAVE_RESTORE, 0, "one of ДА|НЕТ", "НЕТ"},
      {"LRC.USE_HEARTBEATS", "no", CM::LRC_USE_HEARTBEATS, 1, "one of ДА|НЕТ", "ДА"},
      {"LRC.USE_HEARTBEATS", "ДАА", CM::LRC_USE_HEARTBEATS, 1, "one of ДА|НЕТ", "ДА"},
      // Enumerations: a word exactly, case included.
      {"LRC.STATISTICS_LEVEL", "ИТОГ", CM::LRC_STATISTICS_LEVEL, 1, nullptr, nullptr},
      {"LRC.STATISTICS_LEVEL", "итог", CM::LRC_STATISTICS_LEVEL, 2, "one of ПОДРОБНО|ИТОГ|НЕТ", "НЕТ"},
      {"LRC.LOG_LEVEL_FILE", "DEBUG", CM::LRC_LOG_LEVEL_FILE, 2,
       "one of НЕ_ВЫВОДИТЬ|БЕЗУСЛОВНОЕ|ОШИБКА|ПРЕДУПРЕЖДЕНИЕ|ИНФОРМАЦИОННОЕ|КОНФИГУРАЦИЯ|ОТЛАДКА|ОТЛАДКА_2",
       "ОШИБКА"},
      // Integers: 1000 - 10000, default 10000; each edge and one past it.
      {"LRC.PENDING_CRC_DATA_TIMEOUT", "1000", CM::LRC_PENDING_CRC_DATA_TIMEOUT, 1000, nullptr, nullptr},
      {"LRC.PENDING_CRC_DATA_TIMEOUT", "10000", CM::LRC_PENDING_CRC_DATA_TIMEOUT, 10000, nullptr, nullptr},
      {"LRC.PENDING_CRC_DATA_TIMEOUT", "999", CM::LRC_PENDING_CRC_DATA_TIMEOUT, 10000,
       "a whole number from 1000 to 10000", "10000"},
      {"LRC.PENDING_CRC_DATA_TIMEOUT", "10001", CM::LRC_PENDING_CRC_DATA_TIMEOUT, 10000,
       "a whole number from 1000 to 10000", "10000"},
      {"LRC.PENDING_CRC_DATA_TIMEOUT", "2s", CM::LRC_PENDING_CRC_DATA_TIMEOUT, 10000,
       "a whole number from 1000 to 10000", "10000"},
  };
  for (const Case& c : cases) {
    // Names the row in any failure message, since the rows share the same checks.
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // An earlier line took a value: a refused later one leaves the default, not that value.
    const std::string earlier = c.code == CM::LRC_PENDING_CRC_DATA_TIMEOUT ? "2000"
                                : c.code == CM::LRC_STATISTICS_LEVEL     ? "ПОДРОБНО"
                                : c.code == CM::LRC_LOG_LEVEL_FILE       ? "ОТЛАДКА"
                                : c.expected                             ? "НЕТ"
                                                                         : "ДА";
    // The capture has to start before managerFor, because the report is printed while the file is
    // read. The earlier value differs from the expected one in each row, a boolean by the opposite
    // word, so a value left standing would be noticed.
    testing::internal::CaptureStdout();
    auto m = managerFor(Logger::PROGRAMM_LRC, std::string(c.name) + "=" + earlier + "\n" + c.name + "=" + c.value + "\n");
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(0u, read_);
    unsigned rc = 99;
    int value = -1;
    // The getter must fit the type, or the answer would be 6 and say nothing about the value.
    if (m->getParameter(c.code, nullptr)->getType() == ConfigurationParameter::TYPE_BOOLEAN) {
      bool b = false;
      rc = m->getBoolParameter(c.code, &b);
      value = b ? 1 : 0;
    } else {
      value = intOf(*m, c.code, &rc);
    }
    EXPECT_EQ(c.expected, value);
    // A refused value answers 1, just like a parameter the file never names; only the report tells
    // the two apart.
    EXPECT_EQ(c.allowed ? 1u : 0u, rc);
    // Rows that are taken stop here: their allowed and dflt are null, and a std::string must not
    // be built from a null pointer.
    if (!c.allowed) {
      EXPECT_EQ(console.find("not allowed"), std::string::npos) << console;
      continue;
    }
    // For the row with "no" this gives: Parameter LRC.USE_HEARTBEATS = no in lrc.cfg is not
    // allowed (one of ДА|НЕТ); the default ДА applies.
    const std::string report = std::string("Parameter ") + c.name + " = " + c.value + " in lrc.cfg is not allowed (" +
                               c.allowed + "); the default " + c.dflt + " applies.";
    EXPECT_NE(console.find(report), std::string::npos) << console;
    // The report carries its severity word. In the LRC.LOG_LEVEL_FILE row that word also stands in
    // the report itself, so the check adds nothing there.
    EXPECT_NE(console.find("ОШИБКА"), std::string::npos) << console;
  }
  // A file that names no parameter wrongly tells nothing.
  testing::internal::CaptureStdout();
  managerFor(Logger::PROGRAMM_LRC, "RTI_SERVICES.USE_DDM=ДА\n");
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// A name no parameter has (a misspelt switch) is told at the default levels, with the file and
// the line, once per process however often the file is read; the line still keeps its free
// value. Names the table holds, also another program's, the environment's and the free names
// the federate library reads are no such names.
TEST_F(Configuration, UnknownNamesAreToldOnceWithFileAndLine) {
  const std::string file =
      "# a comment naming NO.SUCH=1\n"
      "RTI_SERVICES.USE_TIME_MANAGMENT=ДА\n"
      "RTI_SERVICES.USE_DDM=ДА\n"
      "CRC.SUPPORT_MOM=ДА\n"
      "LRC_CONFIG=/x\n"
      "LRC.MINIDUMP_TYPE=NONE\n"
      "LRC.MINIDUMP_SAVE_CONDITION=ALWAYS\n"
      "\n"
      "  lrc.use_heartbeats = НЕТ\n"
      "RTI_SERVICES.USE_TIME_MANAGMENT=НЕТ\n";
  testing::internal::CaptureStdout();
  auto m = managerFor(Logger::PROGRAMM_LRC, file);
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_EQ(0u, read_);
  const std::string tail = "; the line has no effect (a misspelt name?)";
  const std::vector<std::string> told{
      "lrc.cfg, line 2: no parameter is named RTI_SERVICES.USE_TIME_MANAGMENT" + tail,
      "lrc.cfg, line 9: no parameter is named lrc.use_heartbeats" + tail,
      "lrc.cfg, line 10: no parameter is named RTI_SERVICES.USE_TIME_MANAGMENT" + tail,
  };
  std::size_t lines = 0;
  // Counts the reports, so one too many fails as well, for example one for NO.SUCH in the comment.
  for (std::size_t at = console.find(" no parameter is named "); at != std::string::npos;
       at = console.find(" no parameter is named ", at + 1))
    ++lines;
  EXPECT_EQ(told.size(), lines) << console;
  for (const std::string& t : told) {
    const std::size_t at = console.find(t);
    ASSERT_NE(std::string::npos, at) << t << "\n" << console;
    // Steps back to the start of the console line to look for the severity before the text. When
    // no newline precedes it, npos + 1 wraps to 0, the start of the output.
    const std::size_t lineStart = console.rfind('\n', at) + 1;
    EXPECT_NE(std::string::npos, console.substr(lineStart, at - lineStart).find("ОШИБКА")) << console;
  }
  // The switch it meant stays off; the misspelt line is still a free value.
  bool on = true;
  // 1 says that the default still applies, so neither misspelt line reached the real switch.
  EXPECT_EQ(1u, m->getBoolParameter(CM::RTI_SERVICES_USE_TIME_MANAGEMENT, &on));
  EXPECT_FALSE(on);
  char value[16] = {};
  EXPECT_EQ(0u, m->getParameter("RTI_SERVICES.USE_TIME_MANAGMENT", sizeof value, value));

  // Read again, by this manager or another: told no more.
  testing::internal::CaptureStdout();
  // What was told is remembered for the process, not for the manager, so a new manager on the same
  // file is silent too. For the same reason another test that reads these names on these lines
  // beforehand can upset the count above.
  m->read(true);
  auto again = managerFor(Logger::PROGRAMM_LRC, file);
  EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStdout().find("no parameter is named"));
  // Another line of the same name is told.
  testing::internal::CaptureStdout();
  managerFor(Logger::PROGRAMM_LRC, "\n" + file);
  const std::string moved = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, moved.find("lrc.cfg, line 3: no parameter is named RTI_SERVICES.USE_TIME_MANAGMENT"))
      << moved;
}

// Builds up the places step by step and gives each file its own number, so the value read shows
// which file won. Files from earlier steps stay in place: pdex.cfg with 4100 is still in the
// current directory when 4200 is expected from the home.
TEST_F(Configuration, SearchOrder) {
  // The daemon never reads its file from the current directory.
  zorv::test::writeTextFile("pdex.cfg", "PDEX.TCP_PORT_BULK=4100\n");
  {
    CM m(Logger::PROGRAMM_PDEX, &logger_, nullptr);
    // 8 means that no configuration file was found; the path then stays empty.
    EXPECT_EQ(8u, m.read(true));
    EXPECT_STREQ("", m.getConfigurationPath());
    EXPECT_FALSE(m.isConfigurationRead());
  }
  zorv::test::writeTextFile(home_.file("conf/pdex.cfg"), "PDEX.TCP_PORT_BULK=4200\n");
  {
    CM m(Logger::PROGRAMM_PDEX, &logger_, nullptr);
    EXPECT_EQ(0u, m.read(true));
    EXPECT_EQ(4200, intOf(m, CM::PDEX_TCP_PORT_BULK));
    EXPECT_EQ(home_.file("conf/pdex.cfg"), m.getConfigurationPath());
  }
  // The program's own variable comes before the home.
  zorv::test::writeTextFile(home_.file("mine.cfg"), "PDEX.TCP_PORT_BULK=4300\n");
  ::setenv("PDEX_CONFIG", home_.file("mine.cfg").c_str(), 1);
  {
    CM m(Logger::PROGRAMM_PDEX, &logger_, nullptr);
    EXPECT_EQ(0u, m.read(true));
    EXPECT_EQ(4300, intOf(m, CM::PDEX_TCP_PORT_BULK));
  }
  // Other programs look in the current directory first.
  zorv::test::writeTextFile("lrc.cfg", "LRC.HEARTBEAT_INTERVAL=1111\n");
  zorv::test::writeTextFile(home_.file("conf/lrc.cfg"), "LRC.HEARTBEAT_INTERVAL=2222\n");
  {
    CM m(Logger::PROGRAMM_LRC, &logger_, nullptr);
    EXPECT_EQ(0u, m.read(true));
    EXPECT_EQ(1111, intOf(m, CM::LRC_HEARTBEAT_INTERVAL));
    // The path is kept as it was found, here relative to the current directory.
    EXPECT_STREQ("lrc.cfg", m.getConfigurationPath());
  }
  // A file name without ".cfg" gets it.
  {
    CM m(Logger::PROGRAMM_LRC, &logger_, "special");
    EXPECT_STREQ("special.cfg", m.getFileName());
    // No special.cfg was written anywhere, so the name is completed but nothing is read.
    EXPECT_EQ(8u, m.read(false));
  }
  // Without ZORV_HOME and no file elsewhere: 8.
  ::unsetenv("ZORV_HOME");
  {
    CM m(Logger::PROGRAMM_CRC, &logger_, nullptr);
    EXPECT_EQ(8u, m.read(true));
  }
}

// Environment values are taken over by read and not by the constructor, so the same question gives
// 5 before it and the value after it. The result of that read does not matter here.
TEST_F(Configuration, EnvironmentValues) {
  ::setenv("ZORV_HOME", "/opt/x", 1);
  CM m(Logger::PROGRAMM_LRC, &logger_, nullptr);
  char buf[16];
  EXPECT_EQ(5u, m.getStringParameter(CM::ENV_ZORV_HOME, sizeof buf, buf));  // not read yet
  m.read(false);
  // "/opt/x" has 6 characters and needs 7 bytes with its NUL: a size of 6 gives 7, and a size of 7
  // succeeds.
  EXPECT_EQ(7u, m.getStringParameter(CM::ENV_ZORV_HOME, 6, buf));
  EXPECT_EQ(0u, m.getStringParameter(CM::ENV_ZORV_HOME, 7, buf));
  EXPECT_STREQ("/opt/x", buf);
  EXPECT_EQ(5u, m.getStringParameter(CM::ENV_CRC_CONFIG, sizeof buf, buf));
  EXPECT_EQ(0u, m.getParameter("ZORV_HOME", 16, buf));
  EXPECT_STREQ("/opt/x", buf);
  // The static form works without a manager and gives the same codes for the same sizes.
  EXPECT_EQ(0u, CM::getZorvHome(7, buf));
  EXPECT_EQ(7u, CM::getZorvHome(6, buf));
}

// The listing is a row of NUL-terminated texts in one buffer: first the address and the file, then
// a "NAME = value" text for each listed parameter. The address is taken from the logger, so the
// expected text is built from the same source.
TEST_F(Configuration, Listing) {
  char ip[16];
  logger_.getIpAddress(ip, sizeof ip);
  auto m = managerFor(Logger::PROGRAMM_CRC, "");
  zorv::test::writeTextFile(home_.file("conf/pdex.cfg"), "PDEX.TCP_PORT_BULK=4100\nCRC.ADDRESS=10.0.0.1\n");
  CM pdex(Logger::PROGRAMM_PDEX, &logger_, nullptr);
  ASSERT_EQ(0u, pdex.read(false));
  char buffer[1024];
  unsigned count, length;
  ASSERT_EQ(0u, pdex.getConfigurationStrings(sizeof buffer, buffer, count, length));
  // The file sets two parameters but only one is listed: CRC.ADDRESS belongs to another program,
  // although the PDEX manager can read it. The other text is the heading.
  ASSERT_EQ(2u, count);
  std::string first(buffer);
  EXPECT_EQ(std::string(ip) + " " + home_.file("conf/pdex.cfg"), first);
  // Adding 1 steps over the NUL of the first text; the length checked next counts the NUL of each
  // text.
  EXPECT_STREQ("PDEX.TCP_PORT_BULK = 4100", buffer + first.size() + 1);
  EXPECT_EQ(first.size() + 1 + std::strlen("PDEX.TCP_PORT_BULK = 4100") + 1, length);
  // Too small for the first text: nothing copied, the whole size reported.
  unsigned whole = length;
  // A small buffer still answers 0. The caller notices it by the count of 0 and can use the length
  // to size the next attempt.
  ASSERT_EQ(0u, pdex.getConfigurationStrings(4, buffer, count, length));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(whole, length);
  // A value equal to its default is not listed.
  zorv::test::writeTextFile(home_.file("conf/pdex.cfg"), "PDEX.TCP_PORT_BULK=4001\n");
  CM same(Logger::PROGRAMM_PDEX, &logger_, nullptr);
  ASSERT_EQ(0u, same.read(false));
  ASSERT_EQ(0u, same.getConfigurationStrings(sizeof buffer, buffer, count, length));
  // Only the heading is left.
  EXPECT_EQ(1u, count);
  // Nothing read: the first text says so.
  CM none(Logger::PROGRAMM_LRC, &logger_, "absent");
  none.read(false);
  ASSERT_EQ(0u, none.getConfigurationStrings(sizeof buffer, buffer, count, length));
  EXPECT_EQ(std::string(ip) + " (no configuration file read)", std::string(buffer));
  CM noLogger(Logger::PROGRAMM_LRC, nullptr, nullptr);
  // Without a logger the listing is refused with 13.
  EXPECT_EQ(13u, noLogger.getConfigurationStrings(sizeof buffer, buffer, count, length));
}

// "-debug" raises the console level, "name=value" becomes a free parameter, and a bare word
// becomes one with an empty value.
TEST_F(Configuration, ProgramParametersAndHelpers) {
  CM m(Logger::PROGRAMM_LRC, &logger_, nullptr);
  const char* argv[] = {"prog", "-debug", "name=value", "flag"};
  EXPECT_EQ(0u, m.parseProgrammParameters(4, argv));
  EXPECT_EQ(Logger::SEVERITY_DEBUG, logger_.getLogLevelConsole());
  char buf[16];
  EXPECT_EQ(0u, m.getParameter("name", 16, buf));
  EXPECT_STREQ("value", buf);
  EXPECT_EQ(0u, m.getParameter("flag", 16, buf));
  EXPECT_STREQ("", buf);

  // Only the ends are trimmed; the blank between a and b stays.
  char t[] = " \t a b \t";
  CM::trim(t);
  EXPECT_STREQ("a b", t);
  char blanks[] = " \t ";
  CM::trim(blanks);
  EXPECT_STREQ("", blanks);

  char data[] = "one; two ;three";
  char out[8];
  // The return value is the position to pass in for the next field. The last field is still
  // delivered but returns -1, so a loop must use the output before it stops. Blanks around "two"
  // are dropped.
  int pos = CM::readCSV(data, static_cast<unsigned>(std::strlen(data)), 0, ';', out, sizeof out, 1, nullptr);
  EXPECT_STREQ("one", out);
  pos = CM::readCSV(data, static_cast<unsigned>(std::strlen(data)), static_cast<unsigned>(pos), ';', out, sizeof out,
                    1, nullptr);
  EXPECT_STREQ("two", out);
  EXPECT_EQ(-1, CM::readCSV(data, static_cast<unsigned>(std::strlen(data)), static_cast<unsigned>(pos), ';', out,
                            sizeof out, 1, nullptr));
  EXPECT_STREQ("three", out);
  // "one" needs 4 bytes with its NUL; 3 are too few and give -2, which differs from the -1 at the
  // end of the data.
  EXPECT_EQ(-2, CM::readCSV(data, static_cast<unsigned>(std::strlen(data)), 0, ';', out, 3, 1, nullptr));

  unsigned long needed = 0;
  char src[] = "abc";
  // The needed size, 4 for "abc" with its NUL, is set even when the copy is refused, so a caller
  // can try again with enough room. A null destination has its own code, 11.
  EXPECT_EQ(3u, m.copyString(needed, 3, buf, src));
  EXPECT_EQ(4u, needed);
  EXPECT_EQ(0u, m.copyString(needed, 4, buf, src));
  EXPECT_EQ(11u, m.copyString(needed, 4, nullptr, src));
}

// The row types come from the string file; each case needs a fresh process, because the
// file is loaded once per process.
TEST(ConfigurationTexts, RowsNeedTheTypeWords) {
  // This style starts the test program anew for each death test, so the child has not loaded the
  // string file yet; a plain fork would inherit whatever the parent had loaded. The children
  // report through their exit code, 0 for success. The first changes the word under 20002 in a
  // copy in the current directory and expects eleven rows of TYPE_NONE and as many records. The
  // second points ZORV_HOME at nothing and passes no logger, so an integer lookup must answer 6
  // instead of a default.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Enumeration word worded differently: the eleven enumeration rows are refused.
  EXPECT_EXIT(
      {
        std::string res = zorv::test::readTextFile(ZORV_TEST_HOME "/resources/strings/configurator_strings.res");
        auto at = res.find("20002=");
        res.replace(at, res.find('\n', at) - at, "20002=Enumeration");
        zorv::test::writeTextFile("configurator_strings.res", res);
        Logger l(Logger::PROGRAMM_GENERIC, "words");
        l.setLogLevelConsole(Logger::SEVERITY_ERROR);
        testing::internal::CaptureStdout();
        CM m(Logger::PROGRAMM_LRC, &l, nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        int refused = 0;
        for (int code = 4; code <= 93; ++code)
          if (m.getParameter(code, nullptr)->getType() == ConfigurationParameter::TYPE_NONE) ++refused;
        std::size_t records = 0;
        for (std::size_t p = 0; (p = out.find("Unknown parameter type \"Перечислимый\"", p)) != std::string::npos; ++p)
          ++records;
        std::exit(refused == 11 && records == 11 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // No file at all: every row is refused and typed lookups answer 6.
  EXPECT_EXIT(
      {
        ::setenv("ZORV_HOME", "/nonexistent", 1);
        CM m(Logger::PROGRAMM_LRC, nullptr, nullptr);
        int v;
        std::exit(m.getIntParameter(CM::LRC_HEARTBEAT_INTERVAL, &v) == 6 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
