// What a program's settings files say wrong is told on the console of the program that reads
// them, at the default levels: a value a parameter does not take (the default applies) and a
// name no parameter has (a misspelt switch), each once per process, naming the file; crc with
// its crc.cfg, a federate with its lrc.cfg, both and the daemon with the pdex.cfg their
// transports read. pdex.cfg leaves this host's address to the host, as the home's does, on a host
// whose name resolves and on one whose name does not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/HostName.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ProgramSettings : public testing::TestWithParam<bool> {};

}  // namespace

TEST_P(ProgramSettings, WhatAFileSaysWrongIsToldOnTheConsoleAndTheDefaultApplies) {
  std::string error;
  ASSERT_TRUE(zorv::test::useOwnHostName(GetParam(), &error)) << error;
  FederationConfig config;
  config.ownAddressLoopback = false;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=5000\nRTI_SERVICES.USE_DDM=1\nRTI_SERVICES.USE_TIME_MANAGMENT=ДА\n";
  config.crc = "CRC.SUPPORT_MOM=yes\nCRC.USE_HEARTBEAT=НЕТ\n";
  config.pdex = "PDEX.USE_MULTICAST=true\nPDEX.USE_MULTICST=ДА\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  federation.start("federate", ZORV_TEST_BINARY_DIR "/bin/first_light_federate", {"evoked", "basic"});
  EXPECT_EQ(0, federation.finish("federate")) << federation.output("federate");

  const std::string conf = federation.home() + "/conf/";
  const std::string crcReport = "Parameter CRC.SUPPORT_MOM = yes in " + conf +
                                "crc.cfg is not allowed (one of ДА|НЕТ); the default НЕТ applies.";
  const std::string lrcReport = "Parameter RTI_SERVICES.USE_DDM = 1 in " + conf +
                                "lrc.cfg is not allowed (one of ДА|НЕТ); the default НЕТ applies.";
  const std::string pdexReport = "Parameter PDEX.USE_MULTICAST = true in " + conf +
                                 "pdex.cfg is not allowed (one of ДА|НЕТ); the default НЕТ applies.";
  // The lines of the files: lrc.cfg and crc.cfg begin with the log level the fixture sets,
  // pdex.cfg with CRC.ADDRESS.
  const std::string lrcUnknown = conf + "lrc.cfg, line 4: no parameter is named RTI_SERVICES.USE_TIME_MANAGMENT; "
                                        "the line has no effect (a misspelt name?)";
  const std::string crcUnknown =
      conf + "crc.cfg, line 3: no parameter is named CRC.USE_HEARTBEAT; the line has no effect (a misspelt name?)";
  const std::string pdexUnknown =
      conf + "pdex.cfg, line 3: no parameter is named PDEX.USE_MULTICST; the line has no effect (a misspelt name?)";
  const std::string crcOut = zorv::test::readTextFile(federation.file("crc.out"));
  EXPECT_NE(std::string::npos, crcOut.find(crcReport)) << crcOut;
  EXPECT_NE(std::string::npos, crcOut.find(pdexReport)) << crcOut;
  EXPECT_EQ(1u, count(crcOut, crcUnknown)) << crcOut;
  EXPECT_EQ(1u, count(crcOut, pdexUnknown)) << crcOut;
  // The default applies: no MOM.
  EXPECT_NE(std::string::npos, crcOut.find("capabilities 0x9 (heartbeats, subscriber accounts)")) << crcOut;
  const std::string federateOut = federation.output("federate");
  EXPECT_NE(std::string::npos, federateOut.find(lrcReport)) << federateOut;
  EXPECT_NE(std::string::npos, federateOut.find(pdexReport)) << federateOut;
  EXPECT_EQ(1u, count(federateOut, lrcUnknown)) << federateOut;
  EXPECT_EQ(1u, count(federateOut, pdexUnknown)) << federateOut;
  // The daemon's console shows nothing by default; its log file takes errors.
  EXPECT_EQ(1u, count(federation.pdexLog(), pdexUnknown)) << federation.pdexLog();

  // Where the name resolves to nothing, the address taken serves a federation on this host alone
  // (CRC.ADDRESS is the loopback), which nobody else sees: no console says it, nor the daemon's
  // log at its default level.
  const std::string took = "gives no IPv4 address and no network interface but the loopback is up; this host takes "
                           "127.0.0.1";
  for (const std::string& out : {crcOut, federateOut, federation.pdexLog()}) EXPECT_EQ(0u, count(out, took)) << out;
}

INSTANTIATE_TEST_SUITE_P(HostName, ProgramSettings, testing::Bool(), zorv::test::hostNameCase);

// A variable that names a file that is not there is skipped, as the search goes on to the home's
// file; the console of each program that reads it says so once, naming the variable and the path,
// however often the program reads its files.
TEST(ProgramSettingsVariables, AVariableNamingAMissingFileIsToldOnceAndTheHomesFileIsRead) {
  FederationConfig config;
  config.lrc = "RTI_SERVICES.USE_DDM=1\n";
  config.crc = "CRC.SUPPORT_MOM=yes\n";
  Federation federation(config);
  const std::string missing = federation.file("nowhere");
  const std::string pdexVariable = "PDEX_CONFIG=" + missing + "/pdex.cfg";
  ASSERT_TRUE(federation.startCrc({}, {"CRC_CONFIG=" + missing + "/crc.cfg", pdexVariable}));
  // Two ambassadors, one after the other: each reads the files.
  federation.start("federate", ZORV_TEST_BINARY_DIR "/bin/first_light_federate", {"evoked", "twice"},
                   {"LRC_CONFIG=" + missing + "/lrc.cfg", pdexVariable});
  EXPECT_EQ(0, federation.finish("federate")) << federation.output("federate");
  auto told = [&](const std::string& program, const std::string& variable) {
    return program + ": warning: " + variable + " names " + missing + "/" +
           (variable == "CRC_CONFIG" ? "crc" : variable == "LRC_CONFIG" ? "lrc" : "pdex") +
           ".cfg, which cannot be read (No such file or directory); it is skipped\n";
  };
  const std::string conf = federation.home() + "/conf/";
  const std::string crcOut = zorv::test::readTextFile(federation.file("crc.out"));
  EXPECT_EQ(1u, count(crcOut, told("crc", "CRC_CONFIG"))) << crcOut;
  EXPECT_EQ(1u, count(crcOut, told("crc", "PDEX_CONFIG"))) << crcOut;
  EXPECT_NE(std::string::npos, crcOut.find("Parameter CRC.SUPPORT_MOM = yes in " + conf + "crc.cfg")) << crcOut;
  const std::string federateOut = federation.output("federate");
  EXPECT_EQ(1u, count(federateOut, told("first_light_federate", "LRC_CONFIG"))) << federateOut;
  EXPECT_EQ(1u, count(federateOut, told("first_light_federate", "PDEX_CONFIG"))) << federateOut;
  EXPECT_NE(std::string::npos, federateOut.find("Parameter RTI_SERVICES.USE_DDM = 1 in " + conf + "lrc.cfg"))
      << federateOut;
  // A variable set to nothing names nothing.
  federation.start("plain", ZORV_TEST_BINARY_DIR "/bin/first_light_federate", {"evoked", "basic"}, {"LRC_CONFIG="});
  EXPECT_EQ(0, federation.finish("plain")) << federation.output("plain");
  EXPECT_EQ(0u, count(federation.output("plain"), "LRC_CONFIG")) << federation.output("plain");
}

// zorvconf shows what a program uses: for a value the program refuses, the default that
// applies instead, and why; a value it takes, as it stands.
TEST(ZorvConf, ARefusedValueShowsTheDefaultInForceAndWhy) {
  struct Row {
    const char* line;  // in lrc.cfg
    const char* name;
    const char* shown;  // the listing from the origin on
  };
  const Row rows[] = {
      {"RTI_SERVICES.USE_DDM=1", "RTI_SERVICES.USE_DDM",
       "default  НЕТ  (the file's \"1\" is not allowed: one of ДА|НЕТ)"},
      {"LRC.TRANSPORT_CRC_WAIT_TIMEOUT=99", "LRC.TRANSPORT_CRC_WAIT_TIMEOUT",
       "default  6000  (the file's \"99\" is not allowed: a whole number from 1000 to 4294967295)"},
      {"LRC.PRIORITY_SCHEME=NONE", "LRC.PRIORITY_SCHEME",
       "default  ПРИОРИТЕТ_ВХОДЯЩИХ  (the file's \"NONE\" is not allowed: one of ПРИОРИТЕТ_ВХОДЯЩИХ|БЕЗ_ПРИОРИТЕТА)"},
      {"LRC.TRANSPORT_SLOW_READER_TIMEOUT=60000", "LRC.TRANSPORT_SLOW_READER_TIMEOUT", "file     60000"},
      {"RTI_SERVICES.USE_TIME_MANAGEMENT=ДА", "RTI_SERVICES.USE_TIME_MANAGEMENT", "file     ДА"},
  };
  zorv::test::ScratchDir dir("zorvconf");
  std::string file;
  for (const Row& r : rows) file += std::string(r.line) + "\n";
  ASSERT_TRUE(zorv::test::writeTextFile(dir.file("lrc.cfg"), file));
  zorv::test::Child conf = zorv::test::Child::spawn(ZORV_TEST_HOME "/bin/zorvconf", {"lrc"},
                                                    {"ZORV_HOME=" ZORV_TEST_HOME, "LRC_CONFIG=" + dir.file("lrc.cfg")},
                                                    dir.path(), dir.file("out"));
  ASSERT_EQ(0, conf.waitExitCode(60000));
  const std::string out = zorv::test::readTextFile(dir.file("out"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    // A listed row: number, name padded to 40, type padded to 12, then origin and value.
    const std::size_t at = out.find("  " + std::string(r.name) + " ");
    ASSERT_NE(std::string::npos, at) << out;
    const std::string row = out.substr(at, out.find('\n', at) - at);
    const std::string shown = r.shown;
    EXPECT_TRUE(row.size() >= shown.size() && row.compare(row.size() - shown.size(), shown.size(), shown) == 0)
        << "the row: " << row << "\nends not with: " << shown;
  }
}

// zorvconf's heading says which file the program reads, from the top, and why that one: the file
// in the working folder (never for the daemon), the one the program's variable names, the home's;
// or that there is none, and when the file could not be read to its end.
TEST(ZorvConf, TheHeadingSaysWhichFileAndWhy) {
  zorv::test::ScratchDir dir("zorvconf-heading");
  ASSERT_TRUE(zorv::test::writeTextFile(dir.file("lrc.cfg"), "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n"));
  ASSERT_TRUE(zorv::test::writeTextFile(dir.file("pdex.cfg"), "PDEX.LOG_LEVEL_FILE=ОТЛАДКА\n"));
  ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0755), 0);
  ASSERT_TRUE(zorv::test::writeTextFile(dir.file("elsewhere/my.cfg"), "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n"));
  ASSERT_EQ(::mkdir(dir.file("nohome").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("empty").c_str(), 0755), 0);
  struct Row {
    const char* what;
    std::string program;
    std::string folder;    // the working folder
    std::string settings;  // the shell's words for the environment
    std::string heading;
  };
  const std::string home = "ZORV_HOME=" ZORV_TEST_HOME;
  const std::vector<Row> rows{
      {"the working folder's", "lrc", dir.path(), home + " LRC_CONFIG=elsewhere/my.cfg",
       "lrc.cfg: read " + dir.file("lrc.cfg") + " (the one in this folder)"},
      {"named, relative to the folder", "lrc", dir.file("empty"), home + " LRC_CONFIG=../elsewhere/my.cfg",
       "lrc.cfg: read " + dir.file("empty") + "/../elsewhere/my.cfg (named by LRC_CONFIG)"},
      {"named, from the top", "lrc", dir.file("empty"), home + " LRC_CONFIG=" + dir.file("elsewhere/my.cfg"),
       "lrc.cfg: read " + dir.file("elsewhere/my.cfg") + " (named by LRC_CONFIG)"},
      {"the home's", "lrc", dir.file("empty"), home, "lrc.cfg: read " ZORV_TEST_HOME "/conf/lrc.cfg (the home's)"},
      {"the daemon's, named as the folder's file is", "pdex", dir.path(), home + " PDEX_CONFIG=pdex.cfg",
       "pdex.cfg: read " + dir.file("pdex.cfg") + " (named by PDEX_CONFIG)"},
      {"the daemon's, never the folder's", "pdex", dir.path(), home,
       "pdex.cfg: read " ZORV_TEST_HOME "/conf/pdex.cfg (the home's)"},
      {"none", "crc", dir.file("empty"), "ZORV_HOME=" + dir.file("nohome"), "crc.cfg: not found, built-in defaults"},
      {"a folder where the file should be", "lrc", dir.file("empty"), home + " LRC_CONFIG=" + dir.file("elsewhere"),
       "lrc.cfg: read " + dir.file("elsewhere") +
           " (named by LRC_CONFIG), up to a read error: the lines after it have no effect"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string out = dir.file("out");
    zorv::test::Child conf = zorv::test::Child::spawn(
        "/bin/sh",
        {"-c", "unset CRC_CONFIG PDEX_CONFIG LRC_CONFIG; export " + r.settings + "; exec \"$0\" \"$1\" >\"$2\" 2>&1",
         ZORV_TEST_HOME "/bin/zorvconf", r.program, out},
        {}, r.folder);
    ASSERT_EQ(0, conf.waitExitCode(60000));
    const std::string said = zorv::test::readTextFile(out);
    EXPECT_NE(said.find("\n" + r.heading + "\n\n"), std::string::npos) << said;
  }
}
