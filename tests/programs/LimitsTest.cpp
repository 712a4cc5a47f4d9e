// Federates at the limits of what the system carries, as users start them: names as long as
// the wire takes and one byte longer, in modules of both interfaces and in services, and the
// settings of lrc.cfg, crc.cfg and pdex.cfg at the ends of their ranges.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::readTextFile;
using zorv::test::writeTextFile;

namespace {

const char* const kFederate2010 = ZORV_TEST_BINARY_DIR "/bin/federation_federate";
const char* const kFederate2000 = ZORV_TEST_BINARY_DIR "/bin/federation2000_federate";

// A name of that many bytes of UTF-8 in two-byte characters, an ASCII letter for an odd byte.
// The wire form carries at most 65534 (its 16-bit count holds the text and its NUL), and a
// class's full name, "HLAinteractionRoot." and the name here, must fit as well.
std::string nameOfBytes(std::size_t bytes) {
  std::string name;
  for (std::size_t i = 0; i < bytes / 2; ++i) name += "Ж";
  if (bytes % 2) name += "a";
  return name;
}

std::string module2010(const std::string& interaction) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
         "<modelIdentification><name>Limits</name><version>1.0</version></modelIdentification>\n"
         "<interactions><interactionClass><name>HLAinteractionRoot</name>\n"
         " <interactionClass><name>" + interaction + "</name><sharing>PublishSubscribe</sharing>"
         "<transportation>HLAreliable</transportation><order>Receive</order></interactionClass>\n"
         "</interactionClass></interactions>\n"
         "</objectModel>\n";
}

std::string document2000(const std::string& interaction) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<objectModel name=\"Limits\" version=\"1.0\" type=\"FOM\">\n"
         "<objects><objectClass name=\"HLAobjectRoot\" sharing=\"Neither\">\n"
         " <attribute name=\"HLAprivilegeToDeleteObject\" transportation=\"HLAreliable\" order=\"TimeStamp\"/>\n"
         "</objectClass></objects>\n"
         "<interactions><interactionClass name=\"HLAinteractionRoot\" sharing=\"Neither\" "
         "transportation=\"HLAreliable\" order=\"Receive\">\n"
         " <interactionClass name=\"" + interaction + "\" sharing=\"PublishSubscribe\" transportation=\"HLAreliable\" "
         "order=\"Receive\"/>\n"
         "</interactionClass></interactions>\n"
         "</objectModel>\n";
}

FederationConfig quick() {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
  return config;
}

}  // namespace

// A module whose interaction class name, or whose class's full name, is one byte too long for
// the wire cannot be read: both interfaces refuse the creation with the exception each names
// for a document that cannot be read, ErrorReadingFDD, and the same text. The longest names
// make a federation. Synchronization point labels likewise: the longest is registered and
// announced, one byte more is refused.
TEST(Limits, NamesOneByteTooLongForTheWireAreRefusedAndTheLongestTravel) {
  // Labels in ASCII: the federate programs take their arguments as bytes.
  const std::string label(65534, 'l'), longer(65535, 'l');
  struct Interface {
    const char* program;
    std::string (*document)(const std::string&);
  };
  const Interface interfaces[] = {{kFederate2010, module2010}, {kFederate2000, document2000}};
  struct Over {
    const char* what;
    std::string name;
  };
  const Over overs[] = {{"own", nameOfBytes(65535)}, {"full", nameOfBytes(65535 - 19)}};
  // The refusal's text per kind of fault, each interface's designator taken out.
  std::map<std::string, std::vector<std::string>> texts;
  for (const Interface& api : interfaces) {
    SCOPED_TRACE(api.program);
    Federation federation(quick());
    ASSERT_TRUE(federation.startCrc());
    const std::string fits = federation.file("fits.xml");
    ASSERT_TRUE(writeTextFile(fits, api.document(nameOfBytes(65534 - 19))));
    std::vector<std::string> steps{"evoked"};
    for (const Over& over : overs) {
      const std::string file = federation.file(std::string(over.what) + ".xml");
      ASSERT_TRUE(writeTextFile(file, api.document(over.name)));
      steps.push_back("expect:ErrorReadingFDD:create:Limits:" + file);
    }
    for (const std::string& step : std::vector<std::string>{"create:Limits:" + fits, "join:Limits:alpha:Tester", "register:" + label,
                                    "registered:" + label, "announced:" + label,
                                    "expect:RTIinternalError:register:" + longer, "resign:0", "destroy:Limits"})
      steps.push_back(step);
    federation.start("alpha", api.program, steps);
    EXPECT_EQ(0, federation.finish("alpha", 60000)) << federation.output("alpha").substr(0, 2000);
    const std::string out = federation.output("alpha");
    for (const Over& over : overs) {
      SCOPED_TRACE(over.what);
      const std::string file = federation.file(std::string(over.what) + ".xml");
      const std::string said = "create:Limits:" + file + " said ";
      const std::size_t at = out.find(said);
      ASSERT_NE(std::string::npos, at) << out.substr(0, 2000);
      std::string text = out.substr(at + said.size(), out.find('\n', at) - at - said.size());
      // The text names the module, how long its name is and the limit.
      const std::size_t module = text.find(file);
      ASSERT_NE(std::string::npos, module) << text;
      text.replace(module, file.size(), "<module>");
      EXPECT_NE(std::string::npos, text.find("65535")) << text;
      EXPECT_NE(std::string::npos, text.find("65534")) << text;
      texts[over.what].push_back(text);
    }
    EXPECT_NE(std::string::npos, out.find("register:" + longer + " refused RTIinternalError"));
    EXPECT_NE(std::string::npos, out.find("ok destroy:Limits"));
  }
  for (const Over& over : overs) {
    ASSERT_EQ(2u, texts[over.what].size()) << over.what;
    EXPECT_EQ(texts[over.what][0], texts[over.what][1]) << over.what;
  }
  EXPECT_NE(texts["own"][0], texts["full"][0]);
}

// Every value the ranges allow works as its text says: a CRC wait of 4294967295 ms is a wait,
// a dead-lock time-out of 0 declares nobody lost, the largest reassembly pool costs nothing
// until it is used, and LRC.FOM_SCHEMA_LOCATION is the path of a schema file (here relative to
// the working folder), used to validate the modules. Two federates create, join and
// synchronize with all of them set.
TEST(Limits, SettingsAtTheEndsOfTheirRangesWork) {
  FederationConfig config;
  config.lrc =
      "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=4294967295\nLRC.TRANSPORT_DEADLOCK_TIMEOUT=0\n"
      "LRC.FOM_SCHEMA_LOCATION=schema/IEEE1516-DIF-2010.xsd\n";
  config.crc = "CRC.TRANSPORT_DEADLOCK_TIMEOUT=0\n";
  config.pdex = "PDEX.TRANSPORT_DEADLOCK_TIMEOUT=0\nPDEX.UDP_FRAGMENTED_MESSAGE_POOL_SIZE=4294967295\n";
  Federation federation(config);
  ASSERT_EQ(0, ::mkdir(federation.file("schema").c_str(), 0755));
  ASSERT_TRUE(writeTextFile(federation.file("schema/IEEE1516-DIF-2010.xsd"),
                            readTextFile(federation.home() + "/resources/xml/IEEE1516-DIF-2010.xsd")));
  const std::string module = federation.file("module.xml");
  ASSERT_TRUE(writeTextFile(module, module2010("Ping")));
  ASSERT_TRUE(federation.startCrc());
  federation.start("alpha", kFederate2010,
                   {"evoked", "create:Ends:" + module, "join:Ends:alpha:Tester", "see:beta", "register:ready",
                    "registered:ready", "announced:ready", "achieve:ready", "synchronized:ready", "resign:0"});
  ASSERT_TRUE(federation.waitFor("alpha", "ok join:Ends:alpha:Tester", 60000)) << federation.output("alpha");
  federation.start("beta", kFederate2010,
                   {"evoked", "join:Ends:beta:Tester", "announced:ready", "achieve:ready", "synchronized:ready",
                    "resign:0"});
  EXPECT_EQ(0, federation.finish("alpha", 60000)) << federation.output("alpha");
  EXPECT_EQ(0, federation.finish("beta", 60000)) << federation.output("beta");
  EXPECT_EQ(std::string::npos, federation.output("alpha").find("LRC.FOM_SCHEMA_LOCATION"))
      << federation.output("alpha");
}

// A schema location that names no file is told on the console, with the parameter, the value
// and the file, and the installation's schema applies.
TEST(Limits, ASchemaLocationThatNamesNoFileIsToldAndTheInstallationsSchemaApplies) {
  FederationConfig config = quick();
  config.lrc += "LRC.FOM_SCHEMA_LOCATION=no/such/schema.xsd\n";
  Federation federation(config);
  const std::string module = federation.file("module.xml");
  ASSERT_TRUE(writeTextFile(module, module2010("Ping")));
  ASSERT_TRUE(federation.startCrc());
  federation.start("alpha", kFederate2010, {"evoked", "create:Ends:" + module, "destroy:Ends"});
  EXPECT_EQ(0, federation.finish("alpha", 60000)) << federation.output("alpha");
  EXPECT_NE(std::string::npos,
            federation.output("alpha").find("Parameter LRC.FOM_SCHEMA_LOCATION = no/such/schema.xsd in " +
                                            federation.home() + "/conf/lrc.cfg is not allowed"))
      << federation.output("alpha");
}
