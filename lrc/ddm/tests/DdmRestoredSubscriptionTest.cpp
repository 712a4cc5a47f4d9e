// An interaction subscription with a region across a federation save and restore, against the
// scripted CRC and another member the test plays: the restored realization of the region is
// found again for the class's space, so that subscribing the same region once more changes
// nothing and tells the CRC nothing, and unsubscribing it ends the subscription (the CRC hears
// 55) after which the member's interactions no longer arrive.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hla/types/HandleFriends.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/ddm/DDM.h"
#include "lrc/ddm/tests/DdmPeer.h"
#include "lrc/ddm/tests/DdmTestSupport.h"
#include "lrc/ddm/tests/DdmTold.h"
#include "lrc/objects/DMmgrLRC.h"
#include "messages/MsgInteraction.h"
#include "tests/support/Process.h"

namespace {

using namespace ddmtest;

class RestoredSubscription : public PeerFixture {
 protected:
  void TearDown() override {
    peer.reset();
    stack.reset();
  }

  void joinSelf() {
    home = ltest::makeHome(std::string(ltest::kQuickConfig) +
                           "RTI_SERVICES.USE_DDM=ДА\nRTI_SERVICES.USE_SAVE_RESTORE=ДА\n");
    crc = std::make_unique<ltest::FakeCrc>();
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&told, zorv::LRC::kEvoked, L"");
    create();
    self = lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
    ddm = stack->ddm();
    ASSERT_NE(nullptr, ddm);
    waiterId = lrc->getDimensionId(L"WaiterId");
    mainCourse = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed.MainCourseServed");
    peer = member(self + 1);
  }

  // The declarations the CRC has had since the last call, fenced by a subscription change of
  // another class made behind them.
  std::vector<std::string> crcHeard() {
    const std::uint32_t leaves = lrc->getInteractionClassId(L"CustomerTransactions.CustomerLeaves");
    std::string fence;
    if (++crcFences % 2) {
      stack->declarationManager()->subscribeInteractionClass(leaves, true);
      fence = "54 " + std::to_string(leaves | 0x80000000u);
    } else {
      stack->declarationManager()->unsubscribeInteractionClass(leaves);
      fence = "55 " + std::to_string(leaves);
    }
    std::vector<std::string> lines;
    EXPECT_TRUE(zorv::test::waitUntil(
        [&] {
          lines.clear();
          const std::string all = crc->board()->declarations;
          std::size_t at = 0;
          while (at < all.size()) {
            std::size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            lines.push_back(all.substr(at, end - at));
            at = end + 1;
          }
          return lines.size() > crcSeen && lines.back() == fence;
        },
        10000));
    std::vector<std::string> heard(lines.begin() + static_cast<long>(std::min(crcSeen, lines.size())), lines.end());
    crcSeen = lines.size();
    if (!heard.empty()) heard.pop_back();
    return heard;
  }

  // The interactions self was given of what arrived so far.
  std::vector<std::string> callbacks() {
    return fenced([&] { return told.all(); });
  }

  // The member sends an interaction with a region on WaiterId [3, 4).
  void interaction(const std::string& tag) {
    Bytes sent = regionForm(1, 1, {{waiterId, 3, 4}});
    zorv::MsgInteraction message(zorv::TRANSPORTATION_RELIABLE, mainCourse, {}, static_cast<unsigned>(sent.size()),
                                 sent.data(), hlaapi::VariableLengthData(tag.data(), tag.size()), nullptr, 0);
    ASSERT_TRUE(peer->send(message, self));
  }

  // What the federate's monitoring answer on its subscribed interaction classes says of the
  // class: "active regions" (its active flag and the number of regions in its set).
  std::string subscriptionReport() {
    const unsigned before = crc->board()->received[200].load();
    EXPECT_TRUE(crc->send(199));
    EXPECT_TRUE(crc->waitReceived(200, before + 1));
    const std::string all = crc->board()->lastList;
    const std::string head = std::to_string(mainCourse) + " CustomerTransactions.FoodServed.MainCourseServed ";
    const std::size_t at = all.find(head);
    if (at == std::string::npos) return "not subscribed: " + all;
    const std::string values = all.substr(at + head.size(), all.find('|', at) - at - head.size());
    return values.substr(0, values.rfind(' '));
  }

  std::string consistency() {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return ddm->checkConsistency();
  }

  Told told;
  std::unique_ptr<Peer> peer;
  zorv::DDM* ddm = nullptr;
  std::uint32_t waiterId = 0, mainCourse = 0;
  unsigned crcFences = 0;
  std::size_t crcSeen = 0;
};

TEST_F(RestoredSubscription, TheSameRegionAfterARestoreIsTheSameSubscription) {
  ASSERT_NO_FATAL_FAILURE(joinSelf());
  const std::uint64_t r = ddm->createRegionTemplate({waiterId});
  ddm->setRangeBounds(r, waiterId, zorv::DdmBounds{0, 5});
  ddm->commitRegionModifications({r});
  const std::string active = std::to_string(mainCourse | 0x80000000u);
  const std::string subscribed = "1 1";  // active, one region

  crcHeard();
  ddm->subscribeInteractionClassWithRegions(mainCourse, {r}, true);
  EXPECT_EQ(std::vector<std::string>{"54 " + active}, crcHeard());
  interaction("before");
  EXPECT_EQ(std::vector<std::string>{"interaction " + std::to_string(mainCourse) + " before"}, callbacks());

  // Saved and restored: the realization is made anew from its saved form.
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    std::vector<unsigned char> image(lrc->savedSize());
    ASSERT_EQ(image.size(), lrc->save(image.data(), static_cast<std::uint32_t>(image.size())));
    ASSERT_TRUE(lrc->restore(image.data(), static_cast<std::uint32_t>(image.size())));
  }
  EXPECT_EQ("", consistency());
  EXPECT_EQ(subscribed, subscriptionReport());
  interaction("restored");
  EXPECT_EQ(std::vector<std::string>{"interaction " + std::to_string(mainCourse) + " restored"}, callbacks());

  // The same region again: nothing changes, nobody is told.
  ddm->subscribeInteractionClassWithRegions(mainCourse, {r}, true);
  EXPECT_EQ(std::vector<std::string>{}, crcHeard());
  EXPECT_EQ(subscribed, subscriptionReport());
  EXPECT_EQ("", consistency());

  // Its unsubscription ends the subscription: the CRC hears so, and nothing more arrives.
  ddm->unsubscribeInteractionClassWithRegions(mainCourse, {r});
  EXPECT_EQ(std::vector<std::string>{"55 " + std::to_string(mainCourse)}, crcHeard());
  interaction("after");
  EXPECT_EQ(std::vector<std::string>{}, callbacks());
  EXPECT_EQ("", consistency());
}

}  // namespace
