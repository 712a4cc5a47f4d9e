// Federates at the limits of what the system carries, as users start them: names as long as
// the wire takes and one byte longer, in modules of both interfaces and in services.
#include <gtest/gtest.h>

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
