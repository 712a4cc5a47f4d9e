// Time-stamp-ordered traffic between two federate programs through crc (built as users build
// them, linked with hlalink alone): a regulating sender's 10,000 interactions and 10,000
// attribute updates at increasing times reach a constrained receiver that advances with next
// message requests all of them, in time order, each before the grant of its time, none twice,
// with every grant at the time of the messages it follows; the receive-order interactions of
// the same run arrive without waiting for any grant; a retraction of a message still queued at
// the receiver removes it, and a retraction of one the receiver was given fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/Federation.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kFederate = ZORV_TEST_BINARY_DIR "/bin/tso_federate";

TEST(TsoExchange, EveryMessageInTimeOrderBeforeItsGrantAndRetractionsAsTheyMayBe) {
  FederationConfig config;
  // A receiver held up by a loaded machine is waited for, not declared lost by the sender.
  config.lrc =
      "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
      "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  const std::string module = zorv::test::kRestaurantFom;
  federation.start("sender", kFederate, {"sender", "Orders", module, "10000"});
  federation.start("receiver", kFederate, {"receiver", "Orders", module, "10000"});
  EXPECT_EQ(0, federation.finish("receiver", 240000)) << federation.output("receiver");
  EXPECT_EQ(0, federation.finish("sender", 60000)) << federation.output("sender");
  const std::string sender = federation.output("sender"), receiver = federation.output("receiver");
  EXPECT_NE(std::string::npos, sender.find("sent 10000\nretracted queued\n")) << sender;
  EXPECT_NE(std::string::npos, sender.find("old retraction refused MessageCanNoLongerBeRetracted\n")) << sender;
  // One grant per distinct time (the interactions' and the updates'), and the last at the end.
  EXPECT_NE(std::string::npos,
            receiver.find("received 10000 interactions 10000 updates 1000 in receive order before the first grant "
                          "1000; grants 20001; late 0 unordered 0 twice 0 retracted 0 untimed 0 missed 0\n"))
      << receiver;
  EXPECT_NE(std::string::npos, receiver.find("done")) << receiver;
}

}  // namespace
