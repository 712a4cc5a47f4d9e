// Federates at the limits of what the system carries, as users start them: names as long as
// the wire takes and one byte longer, in modules of both interfaces and in services, and the
// settings of lrc.cfg, crc.cfg and pdex.cfg at the ends of their ranges.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// 65534 bytes of UTF-8 in two-byte characters: the longest name the wire form carries (its
// 16-bit count holds the text and its NUL).
std::string longestName() {
  std::string name;
  for (int i = 0; i < 32767; ++i) name += "Ж";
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

// A module whose interaction class name is one byte too long is refused when the federation
// is created (before, the class was taken under the empty name); the longest name makes a
// federation. Synchronization point labels likewise: the longest is registered and announced,
// one byte more is refused.
TEST(Limits, NamesOneByteTooLongForTheWireAreRefusedAndTheLongestTravel) {
  const std::string name = longestName();
  const std::string over = name + "a";
  // Labels in ASCII: the federate programs take their arguments as bytes.
  const std::string label(65534, 'l'), longer(65535, 'l');
  struct Interface {
    const char* program;
    std::string (*document)(const std::string&);
    const char* refusal;
  };
  const Interface interfaces[] = {{kFederate2010, module2010, "InconsistentFDD"},
                                  {kFederate2000, document2000, "ErrorReadingFDD"}};
  for (const Interface& api : interfaces) {
    SCOPED_TRACE(api.program);
    Federation federation(quick());
    ASSERT_TRUE(federation.startCrc());
    const std::string fits = federation.file("fits.xml"), tooLong = federation.file("over.xml");
    ASSERT_TRUE(writeTextFile(fits, api.document(name)));
    ASSERT_TRUE(writeTextFile(tooLong, api.document(over)));
    federation.start("alpha", api.program,
                     {"evoked", std::string("expect:") + api.refusal + ":create:Limits:" + tooLong,
                      "create:Limits:" + fits, "join:Limits:alpha:Tester", "register:" + label, "registered:" + label,
                      "announced:" + label, "expect:RTIinternalError:register:" + longer, "resign:0",
                      "destroy:Limits"});
    EXPECT_EQ(0, federation.finish("alpha", 60000)) << federation.output("alpha").substr(0, 2000);
    const std::string out = federation.output("alpha");
    EXPECT_NE(std::string::npos, out.find("create:Limits:" + tooLong + " refused " + api.refusal));
    EXPECT_NE(std::string::npos, out.find("register:" + longer + " refused RTIinternalError"));
    EXPECT_NE(std::string::npos, out.find("ok destroy:Limits"));
  }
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
