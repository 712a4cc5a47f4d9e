// The region services of a joined LRC against the scripted CRC process, with data distribution
// management switched on: region bookkeeping, the refusals with their texts in order, the
// limits of the region table, the argument checks of the region-based services, the DDM block
// of a federation save, region messages from another federate through the real transport
// (well-formed and malformed, at their exact limits), and a long random run of region
// operations with a consistency check after each.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/ddm/DDM.h"
#include "lrc/ddm/tests/DdmTestSupport.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/IntClassSubscriptionLRC.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectClassPublication.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "lrc/objects/RecordLog.h"
#include "hla/types/HandleFriends.h"
#include "messages/MsgBasic.h"
#include "messages/RTImessageFactory.h"
#include "messages/MsgRawData.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "tests/support/Process.h"
#include "zorv/strings/lrc_strings.h"

namespace {

using ltest::narrow;
using ltest::thrown;
using namespace ddmtest;
namespace ltxt = zorv::txt::lrc;

// Fixture that joins one federate, self, to a federation run by the scripted CRC, and can add a
// real second one, peer. A test calls joinSelf first: until then ddm is null and the handles are
// 0. Calls that make or read sets and realizations run under the LRC's state mutex, while template
// calls such as region, bound, commit and deleteRegion are made without it. New tests should keep
// that split.
class DdmServices : public ltest::FederationFixture {
 protected:
  // Starts the CRC with the quick configuration, creates the federation and joins, in that order,
  // and only then asks for the DDM manager and the handles. The handles come from the LRC and not
  // from the manager, so the lookups also work with on set to false, where ddm stays null.
  void joinSelf(bool on = true) {
    start(std::string(ltest::kQuickConfig) + (on ? "RTI_SERVICES.USE_DDM=ДА\n" : ""));
    create();
    self = lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
    ddm = stack->ddm();
    flavor = lrc->getDimensionId(L"SodaFlavor");
    quantity = lrc->getDimensionId(L"BarQuantity");
    waiterId = lrc->getDimensionId(L"WaiterId");
    drink = lrc->getObjectClassId(L"Food.Drink");
    soda = lrc->getObjectClassId(L"Food.Drink.Soda");
    cups = lrc->getAttributeId(drink, L"NumberCups");
    sodaFlavor = lrc->getAttributeId(soda, L"Flavor");
    mainCourse = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed.MainCourseServed");
  }

  // Builds the expected message from the same numbered string resource that the library uses, so
  // the tests follow changes of wording. The arguments pass through a C variable argument list,
  // which converts nothing between integer widths: a 64-bit handle has to be passed as unsigned
  // long long and a 32-bit number as unsigned, to match the format. An unavailable string gives an
  // empty text.
  std::string text(unsigned number, ...) {
    zorv::ResourceManager* strings = stack->lrcStrings();
    const wchar_t* format = strings ? strings->getWstring(number) : nullptr;
    if (!format) return "";
    wchar_t buffer[2048];
    va_list args;
    va_start(args, number);
    std::vswprintf(buffer, 2048, format, args);
    va_end(args);
    return narrow(buffer);
  }

  // The log lines that hold every one of the parts.
  static std::size_t logLines(const std::string& logs, const std::vector<std::string>& parts) {
    // Walks the text line by line. A last line without a newline is cut at the end of the text and
    // still counted, and at then moves past the size, which ends the loop. The parts may stand in
    // any order within the line.
    std::size_t n = 0, at = 0;
    while (at < logs.size()) {
      std::size_t end = logs.find('\n', at);
      if (end == std::string::npos) end = logs.size();
      const std::string line = logs.substr(at, end - at);
      bool all = true;
      for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) ++n;
      at = end + 1;
    }
    return n;
  }

  // "Class: text" of what a call throws.
  std::string outcome(const std::function<void()>& call) {
    // An empty result means that the call threw nothing, which is why the tables below use "" as
    // the expectation for accepted arguments. The whole string is compared, so both the exception
    // class and its text must match.
    std::string t;
    const std::string name = thrown(call, &t);
    return name.empty() ? "" : name + ": " + t;
  }

  std::uint64_t region(std::initializer_list<std::uint32_t> dims) { return ddm->createRegionTemplate(dims); }

  // Sets pending bounds only. They count once commitRegionModifications has been called for the
  // region; until then getRangeBounds goes on giving the committed ones.
  void bound(std::uint64_t r, std::uint32_t d, std::uint64_t lower, std::uint64_t upper) {
    ddm->setRangeBounds(r, d, zorv::DdmBounds{lower, upper});
  }

  // Runs the manager's self-check, where an empty string means no problem. It takes the state
  // mutex itself, and std::mutex is not recursive, so a caller that already holds the lock must
  // release it first.
  std::string consistency() {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return ddm->checkConsistency();
  }

  // Puts a message to self through the scripted CRC as `from` sent it.
  void arrive(zorv::RTImessage& message, std::uint32_t from) {
    // The sender is set before packing because the packed bytes are what gets sent. A `from` of 0
    // stands for the central component. The ASSERT macros need a function that returns void, and a
    // failure here leaves only this helper, not the test that called it.
    message.setSourceFederate(lrc->federationHandle(), from);
    const char* packed = message.pack();
    ASSERT_NE(nullptr, packed);
    ASSERT_TRUE(crc->sendRaw(packed, message.packedSize(), self));
  }

  // Adds a second complete LRC in the same process, joined to the federation that joinSelf
  // created, so joinSelf has to run first. The scripted CRC does not introduce the two to each
  // other: a test that needs this sends both the type 15 messages itself.
  void joinPeer() {
    peerStack = newStack();
    peer = peerStack->lrc();
    peer->connect(&peerTold, zorv::LRC::kEvoked, L"");
    peerHandle = peer->joinFederationExecution(L"peer", L"Waiter", L"Restaurant", {});
  }

  // Owns the second federate; peer points into it and is usable only while peerStack lives.
  std::unique_ptr<zorv::FederateStack> peerStack;
  zorv::LRC* peer = nullptr;
  ltest::CountingAmbassador peerTold;
  std::uint32_t self = 0, peerHandle = 0;
  zorv::DDM* ddm = nullptr;
  std::uint32_t flavor = 0, quantity = 0, waiterId = 0, drink = 0, soda = 0, cups = 0, sodaFlavor = 0, mainCourse = 0;
};

TEST_F(DdmServices, SwitchedOffThereIsNoManager) {
  joinSelf(false);
  EXPECT_EQ(nullptr, stack->ddm());
}

// Follows two templates through creation, refusals, commit, use and deletion. The steps build on
// each other, since handles are numbered by slot: `none` gets 1, r gets 2, and the region made at
// the end gets 3.
TEST_F(DdmServices, RegionBookkeepingAndRefusalsInOrder) {
  joinSelf();
  ASSERT_NE(nullptr, ddm);
  // Dimension handles run from 1 to count, so 0 and count + 1 are the nearest invalid values on
  // either side.
  const std::uint32_t count = lrc->fdd()->getDimensionCount();
  const std::uint64_t none = region({});
  EXPECT_EQ(1u, none) << "the first region of a membership";
  const std::uint64_t r = region({flavor, quantity});
  EXPECT_EQ(2u, r);
  std::set<std::uint32_t> dims;
  ddm->getRegionDimensions(r, dims);
  EXPECT_EQ((std::set<std::uint32_t>{flavor, quantity}), dims) << "answered before any commit";

  // The high half names federate 5 and the low half is r, a region that does exist here. Only the
  // high half can therefore cause the refusal: with r = 2 the handle is 0x0000000500000002,
  // whereas this federate's own template handles have a high half of 0.
  const std::uint64_t upper = (std::uint64_t{5} << 32) | r;
  // The expected texts are built while the table is set up, but the calls run later, in the loop.
  // A call may therefore depend on what an earlier row left behind.
  struct Row {
    const char* what;
    std::function<void()> call;
    std::string expected;
  } rows[] = {
      {"dimension one above the count", [&] { region({flavor, count + 1}); },
       "InvalidDimensionHandle: " + text(ltxt::INVALID_DIMENSION, count + 1)},
      {"dimension 0", [&] { region({0}); }, "InvalidDimensionHandle: " + text(ltxt::INVALID_DIMENSION, 0u)},
      {"bounds on a region of another federate", [&] { bound(upper, flavor, 0, 1); },
       "RegionNotCreatedByThisFederate: " + text(ltxt::REGION_NOT_CREATED_HERE, (unsigned long long)upper)},
      {"the empty region handle", [&] { bound(~0ull, flavor, 0, 1); },
       "RegionNotCreatedByThisFederate: " + text(ltxt::REGION_NOT_CREATED_HERE, ~0ull)},
      {"region 0", [&] { bound(0, flavor, 0, 1); }, "InvalidRegion: " + text(ltxt::INVALID_REGION, 0ull)},
      {"region beyond the table", [&] { bound(3, flavor, 0, 1); }, "InvalidRegion: " + text(ltxt::INVALID_REGION, 3ull)},
      {"dimension 0", [&] { bound(r, 0, 0, 1); },
       "RegionDoesNotContainSpecifiedDimension: " + text(ltxt::REGION_LACKS_DIMENSION, (unsigned long long)r, 0u)},
      {"dimension above the count", [&] { bound(r, count + 1, 0, 1); },
       "RegionDoesNotContainSpecifiedDimension: " + text(ltxt::REGION_LACKS_DIMENSION, (unsigned long long)r, count + 1)},
      {"lower equals upper", [&] { bound(r, flavor, 1, 1); }, "InvalidRangeBound: " + text(ltxt::RANGE_EMPTY)},
      {"upper one above the dimension's bound", [&] { bound(r, flavor, 0, 4); },
       "InvalidRangeBound: " + text(ltxt::RANGE_ABOVE_BOUND, 3u)},
      {"upper at the dimension's bound", [&] { bound(r, flavor, 0, 3); }, ""},
      {"a dimension the region lacks", [&] { bound(r, waiterId, 0, 1); },
       "RegionDoesNotContainSpecifiedDimension: " + text(ltxt::REGION_LACKS_DIMENSION, (unsigned long long)r, waiterId)},
      {"range of a never committed region", [&] { ddm->getRangeBounds(r, flavor); },
       "InvalidRegion: " + text(ltxt::INVALID_REGION, (unsigned long long)r)},
      {"commit with a dimension never given a range", [&] { ddm->commitRegionModifications({none, r}); },
       "InvalidRegion: " + text(ltxt::REGION_NOT_COMMITTED, (unsigned long long)r)},
      {"range of another federate's region outside a callback", [&] { ddm->getRangeBounds(upper, flavor); },
       "InvalidRegion: " + text(ltxt::INVALID_REGION, (unsigned long long)upper)},
      {"delete of another federate's region", [&] { ddm->deleteRegion(upper); },
       "RegionNotCreatedByThisFederate: " + text(ltxt::REGION_NOT_CREATED_HERE, (unsigned long long)upper)},
      {"commit of region 0", [&] { ddm->commitRegionModifications({0}); },
       "InvalidRegion: " + text(ltxt::INVALID_REGION, 0ull)},
  };
  // Row order matters. The range 0 to 4 on flavor is refused and 0 to 3 is accepted, which leaves
  // flavor with pending bounds. When the commit row runs, quantity is the one dimension of r
  // without a range, and that is what makes the commit fail.
  for (const Row& row : rows) EXPECT_EQ(row.expected, outcome(row.call)) << row.what;
  EXPECT_EQ(2u, ddm->regionTable().size()) << "refused creations created nothing";
  // Index 0 holds the region with handle 1, which has no dimensions and so nothing that could
  // block its commit. It was listed together with r, and r was refused, so this shows that a
  // commit checks all its regions before it changes one.
  EXPECT_FALSE(ddm->regionTable()[0]->isCommitted()) << "the refused commit committed nothing";

  bound(r, quantity, 5, 25);
  ddm->commitRegionModifications({none, r});
  EXPECT_EQ(1u, ddm->regionTable()[1]->getVersion());
  EXPECT_EQ(3u, ddm->getRangeBounds(r, flavor).upper);
  // Changes the pending bounds after a commit: the committed lower bound stays 5 until the next
  // commit of r makes it 6.
  bound(r, quantity, 6, 7);
  EXPECT_EQ(5u, ddm->getRangeBounds(r, quantity).lower) << "committed bounds until the next commit";
  // An empty set of regions is a valid argument and must not throw.
  ddm->commitRegionModifications({});
  ddm->commitRegionModifications({r});
  EXPECT_EQ(6u, ddm->getRangeBounds(r, quantity).lower);
  EXPECT_EQ("RegionDoesNotContainSpecifiedDimension: " +
                text(ltxt::REGION_LACKS_DIMENSION, (unsigned long long)r, waiterId),
            outcome([&] { ddm->getRangeBounds(r, waiterId); }));

  // A region in use cannot go; once its last set is gone it can.
  zorv::SubscriptionRegionSet* set = nullptr;
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    // Puts r to use: a subscription set for one attribute, holding a realization of r in the space
    // of flavor and quantity. From here until the set is deleted, deleteRegion must refuse r. The
    // guard ends with the block, because the calls that follow are made without the lock.
    set = ddm->getNewSubRegionSet(soda, {sodaFlavor}, {flavor, quantity});
    set->addRegion(ddm->getNewRegionRealization(ddm->getRegionSpecification(r), {flavor, quantity}), true, 0);
  }
  EXPECT_EQ("RegionInUseForUpdateOrSubscription: " + text(ltxt::REGION_IN_USE, (unsigned long long)r),
            outcome([&] { ddm->deleteRegion(r); }));
  EXPECT_EQ("", consistency());
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    ddm->deleteSubRegionSet(set);
  }
  EXPECT_TRUE(ddm->realizations().empty()) << "the realization went with its last set";
  ddm->deleteRegion(r);
  EXPECT_EQ("InvalidRegion: " + text(ltxt::INVALID_REGION, (unsigned long long)r),
            outcome([&] { ddm->deleteRegion(r); }));
  // Slot 2 is empty by now, yet the new handle is 3. An old handle can therefore never come to
  // mean a different region, and a second deletion of r is reported as an invalid region.
  EXPECT_EQ(3u, region({})) << "slots are never reused";
  EXPECT_EQ("", consistency());
}

TEST_F(DdmServices, TheRegionTableHoldsAThousandTemplatesPerMembership) {
  joinSelf();
  for (std::uint64_t i = 1; i <= 999; ++i) ASSERT_EQ(i, region({}));
  // Empties all 999 slots, so that the refusal below can come only from the number of slots handed
  // out and not from the number of live regions.
  for (std::uint64_t i = 1; i <= 999; ++i) ddm->deleteRegion(i);
  EXPECT_EQ(1000u, region({flavor})) << "the 1000th";
  EXPECT_EQ("RTIinternalError: " + text(ltxt::TOO_MANY_REGIONS, 1000u), outcome([&] { region({}); }))
      << "the 1001st, with all earlier ones deleted";
  // The size counts deleted slots as well: one region is alive and 1000 slots are taken. The
  // refused creation added none.
  EXPECT_EQ(1000u, ddm->regionTable().size());
  EXPECT_EQ(1000u, ddm->regionTableCapacity()) << "grown ten slots at a time";
}

// Sets the counters just below their limit instead of making billions of objects, then checks that
// the last identifier is still given out and the next one is refused rather than wrapping to 0.
TEST_F(DdmServices, IdentifiersRunOutCleanly) {
  joinSelf();
  const std::uint64_t r = region({});
  ddm->commitRegionModifications({r});
  // Taken only after the region has been created and committed, since those calls are made without
  // the lock. It is then held to the end of the test, because the remaining calls all work on
  // realizations and sets.
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  ddm->setCounters(zorv::DDM::kMaxCounter - 1, zorv::DDM::kMaxCounter - 1, zorv::DDM::kMaxCounter - 1);
  zorv::RegionRealization* last = ddm->getNewRegionRealization(ddm->getRegionSpecification(r), {});
  // A realization's identifier carries the federate handle in its high half and the counter in its
  // low half. For a federate handle of 1 the last one would be 0x1FFFFFFFF. The identifier of a
  // subscription set, checked below, is the bare counter value.
  EXPECT_EQ((std::uint64_t{self} << 32) | 0xFFFFFFFFull, last->getIdentifier());
  EXPECT_EQ("RTIinternalError: " + text(ltxt::REALIZATIONS_EXHAUSTED, 4294967295u),
            outcome([&] { ddm->getNewRegionRealization(ddm->getRegionSpecification(r), {}); }));
  zorv::SubscriptionRegionSet* s = ddm->getNewSubRegionSet(soda, {}, {});
  EXPECT_EQ(0xFFFFFFFFull, s->getIdentifier());
  EXPECT_EQ("RTIinternalError: " + text(ltxt::SUBSCRIPTION_SETS_EXHAUSTED, 4294967295u),
            outcome([&] { ddm->getNewSubRegionSet(soda, {}, {}); }));
  // Both calls stand in one lambda: the first takes the last identifier and succeeds, the second
  // throws. The single set counted afterwards is the one from the first call.
  EXPECT_EQ("RTIinternalError: " + text(ltxt::UPDATE_SETS_EXHAUSTED, 4294967295u),
            outcome([&] {
              ddm->getNewUpdateRegionSet(1, nullptr, {}, {});
              ddm->getNewUpdateRegionSet(1, nullptr, {}, {});
            }));
  EXPECT_EQ(1u, ddm->updateRegionSets().size()) << "nothing made by the refused call";
  // This realization was never added to a set, so no deletion of a set would take it along; it has
  // to be removed by itself.
  ddm->deleteRegionRealization(last);
}

// Fixes the order in which faults are reported when one call has several. The class comes first,
// then for each pair its attributes, then the regions: owner, existence, commit state and finally
// context. The five regions get the handles 1 to 5 in the order of creation, one for each state a
// check can meet.
TEST_F(DdmServices, ArgumentChecksOfTheRegionBasedServicesInOrder) {
  joinSelf();
  const std::uint64_t live = region({flavor, quantity});
  const std::uint64_t open = region({flavor});
  const std::uint64_t waiter = region({waiterId});
  const std::uint64_t empty = region({});
  const std::uint64_t gone = region({});
  bound(live, flavor, 0, 1);
  bound(live, quantity, 0, 1);
  bound(waiter, waiterId, 0, 1);
  ddm->commitRegionModifications({live, waiter, empty});
  ddm->deleteRegion(gone);
  // Class handles count from 0, so the count itself is the first undefined handle. This differs
  // from dimensions, which count from 1 and where count + 1 is the first invalid one.
  const std::uint32_t classes = lrc->fdd()->getObjectClassCount();
  const std::uint32_t interactions = lrc->fdd()->getInteractionCount();
  // Names federate 9 in the high half and a committed region of this federate in the low half, so
  // the owner check alone can refuse it.
  const std::uint64_t foreign = (std::uint64_t{9} << 32) | live;
  // Casts for the variable arguments of text: std::uint64_t is unsigned long on some platforms,
  // while the region handles are passed as unsigned long long throughout.
  auto ull = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  struct Row {
    const char* what;
    std::uint32_t objectClass;
    zorv::DdmPairs pairs;
    std::string expected;
  } rows[] = {
      {"empty list", soda, {}, ""},
      {"undefined class, empty list", classes, {}, "ObjectClassNotDefined: " + text(ltxt::INVALID_OBJECT_CLASS, classes)},
      {"the root class", 0, {}, ""},
      {"attribute of another class", drink, {{{sodaFlavor}, {live}}},
       "AttributeNotDefined: " + text(ltxt::ATTRIBUTE_NOT_DEFINED, drink, sodaFlavor)},
      {"undefined attribute before an invalid region", soda, {{{0xFFFF}, {0}}},
       "AttributeNotDefined: " + text(ltxt::ATTRIBUTE_NOT_DEFINED, soda, 0xFFFFu)},
      {"foreign region before its lower half", soda, {{{sodaFlavor}, {foreign}}},
       "RegionNotCreatedByThisFederate: " + text(ltxt::REGION_NOT_CREATED_HERE, ull(foreign))},
      {"region 0", soda, {{{}, {0}}}, "InvalidRegion: " + text(ltxt::INVALID_REGION, 0ull)},
      {"deleted region", soda, {{{}, {gone}}}, "InvalidRegion: " + text(ltxt::INVALID_REGION, ull(gone))},
      {"region beyond the table", soda, {{{}, {gone + 1}}}, "InvalidRegion: " + text(ltxt::INVALID_REGION, ull(gone + 1))},
      {"uncommitted region, empty attribute set", soda, {{{}, {open}}},
       "InvalidRegion: " + text(ltxt::REGION_NOT_COMMITTED, ull(open))},
      {"empty attribute set: no context check", soda, {{{}, {waiter}}}, ""},
      {"region without dimensions fits every attribute", soda, {{{sodaFlavor, cups}, {empty}}}, ""},
      {"context: the lowest unavailable dimension", soda, {{{sodaFlavor}, {waiter}}},
       "InvalidRegionContext: " + text(ltxt::INVALID_REGION_CONTEXT, ull(waiter), waiterId, sodaFlavor, soda)},
      {"context of an inherited attribute", soda, {{{cups}, {live}}},
       "InvalidRegionContext: " + text(ltxt::INVALID_REGION_CONTEXT, ull(live), flavor, cups, soda)},
      {"a later pair is checked after the earlier ones pass", soda,
       {{{sodaFlavor}, {live}}, {{cups}, {0}}}, "InvalidRegion: " + text(ltxt::INVALID_REGION, 0ull)},
  };
  // The lock is taken inside the lambda, so an exception releases it on its way out to outcome,
  // and the next row can lock again. The null publication leaves out the check that the attributes
  // are published; the two cases after the loop cover that check.
  for (const Row& row : rows)
    EXPECT_EQ(row.expected, outcome([&] {
                std::lock_guard<std::mutex> lock(lrc->stateMutex());
                ddm->checkAttributeHandleSetRegionHandleSetPairVector(row.objectClass, row.pairs, nullptr);
              }))
        << row.what;

  // With a publication record: an unpublished attribute before any region of its pair.
  zorv::ObjectClassPublication publication;
  // The default-made record has no published attributes. Region 0 in the same pair is invalid as
  // well, but the attribute is reported first.
  EXPECT_EQ("AttributeNotPublished: " + text(ltxt::ATTRIBUTE_NOT_PUBLISHED, soda, sodaFlavor), outcome([&] {
              std::lock_guard<std::mutex> lock(lrc->stateMutex());
              ddm->checkAttributeHandleSetRegionHandleSetPairVector(soda, {{{sodaFlavor}, {0}}}, &publication);
            }));
  // An attribute the class does not have is reported as undefined even though it is unpublished
  // too, and even when its pair lists no region.
  EXPECT_EQ("AttributeNotDefined: " + text(ltxt::ATTRIBUTE_NOT_DEFINED, soda, 0xFFFFu), outcome([&] {
              std::lock_guard<std::mutex> lock(lrc->stateMutex());
              ddm->checkAttributeHandleSetRegionHandleSetPairVector(soda, {{{0xFFFF}, {}}}, &publication);
            }));

  struct IntRow {
    const char* what;
    std::uint32_t interactionClass;
    std::set<std::uint64_t> regions;
    std::string expected;
  } intRows[] = {
      {"undefined class", interactions, {}, "InteractionClassNotDefined: " + text(ltxt::INVALID_INTERACTION_CLASS, interactions)},
      {"foreign region", mainCourse, {foreign}, "RegionNotCreatedByThisFederate: " + text(ltxt::REGION_NOT_CREATED_HERE, ull(foreign))},
      {"uncommitted", mainCourse, {open}, "InvalidRegion: " + text(ltxt::REGION_NOT_COMMITTED, ull(open))},
      {"fits", mainCourse, {waiter, empty}, ""},
      {"context", mainCourse, {live},
       "InvalidRegionContext: " + text(ltxt::INVALID_INTERACTION_REGION_CONTEXT, ull(live), flavor, mainCourse)},
  };
  // The same region checks for an interaction class, which has no attributes, so the context is
  // judged against the class's own dimensions. The waiter region fits mainCourse, the region
  // without dimensions fits as well, and `live` is refused because of flavor.
  for (const IntRow& row : intRows)
    EXPECT_EQ(row.expected, outcome([&] {
                std::lock_guard<std::mutex> lock(lrc->stateMutex());
                ddm->checkRegionHandleSet(row.interactionClass, row.regions);
              }))
        << row.what;
}

TEST_F(DdmServices, RegionMessagesFromAnotherFederate) {
  joinSelf();
  // The central component tells of another member.
  peerHandle = self + 1;
  zorv::MsgRawData joined(zorv::MsgRawData::TYPE_15, std::vector<std::wstring>{L"peer"},
                          std::vector<unsigned>{peerHandle}, 0, nullptr);
  arrive(joined, 0);
  // Messages are handled asynchronously, so the test polls for up to ten seconds, taking the lock
  // for each look. Region messages sent before the peer is a member would be refused for their
  // sender.
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        return lrc->isMemberLocked(peerHandle);
      },
      10000));
  // The federate handle stands above bit 16 and a running number below it: for peer handle 2 this
  // is 0x20001. The object must be known and one attribute owned by the peer before the first set
  // arrives.
  const std::uint32_t object = (peerHandle << 16) | 1;
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    auto* record = new zorv::ObjectInstanceLRC(*lrc->fdd(), peerHandle, soda, soda, nullptr);
    ASSERT_TRUE(stack->objectManager()->knownObjects()->addObject(object, record));
    // A received set is kept only while an attribute of its sender uses it.
    ASSERT_TRUE(record->setAttributeOwner(*lrc->fdd(), sodaFlavor, peerHandle, true, 0, false));
  }
  const std::uint64_t rid = (std::uint64_t{peerHandle} << 32) | 1;
  auto setMessage = [&](const Bytes& form) {
    return zorv::MsgRawData(zorv::MsgRawData::TYPE_129, static_cast<unsigned>(form.size()), form.data());
  };
  // Looks for set 7, the one identifier the well-formed messages use, and gives null while the
  // peer has no regions or no such set. The caller must hold the state mutex, also for as long as
  // it uses the result.
  auto remoteSet = [&]() -> const zorv::RemoteUpdateRegionSet* {
    const zorv::AnotherFederateRegions* rec = ddm->remoteRegions().findFederateRegions(peerHandle);
    return rec ? rec->findUpdateRegionSet(7) : nullptr;
  };
  // Waits until set 7 has exactly this version. Since handling is asynchronous, this is how the
  // test learns that a message, and with it those sent before it, has been dealt with.
  auto versionIs = [&](std::uint32_t v) {
    return zorv::test::waitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(lrc->stateMutex());
          return remoteSet() && remoteSet()->getVersion() == v;
        },
        10000);
  };
  // A well-formed set arrives and is kept among the peer's regions.
  const Bytes good = updateSetForm(7, object, 1, {sodaFlavor}, {flavor, quantity},
                                   {{rid, {quantity}, 4, 1, {{flavor, 0, 2}}}});
  auto first = setMessage(good);
  arrive(first, peerHandle);
  ASSERT_TRUE(versionIs(1));

  // Malformed or misaddressed ones are dropped whole, each with a log line; a good one sent
  // behind them shows that they have all been handled.
  auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
  Bytes badCount = updateSetForm(7, object, 2, {sodaFlavor}, {flavor, quantity},
                                 {{rid, {quantity}, 4, 1, {{flavor, 0, 2}}}});
  // The message ends with a pair count of 2 bytes, a realization of 20 and a region of 22, so the
  // count starts 44 bytes before the end, at offset 34. That is also where cut(24 + 4 + 2 + 4)
  // stops. Numbers are stored low byte first, so changing this byte turns the count from 1 to 2.
  badCount[badCount.size() - 22 - 20 - 2] = 2;  // R one too high
  Bytes mismatch = updateSetForm(7, object, 2, {sodaFlavor}, {flavor}, {{rid, {}, 5, 1, {{flavor, 0, 2}}}});
  // Without a dimension of its own the realization takes 18 bytes instead of 20, and its region
  // number starts at offset 12 within it. The region of 22 bytes behind it still says 5.
  mismatch[mismatch.size() - 22 - 18 + 12] = 4;  // the realization names region 4, the form region 5
  Bytes lengthOneShort = good;
  lengthOneShort[0] = static_cast<unsigned char>(good.size() + 1);  // claims one byte more than sent
  Bytes foreignRealization = good;
  // The pair starts at offset 36, behind the 2-byte count, and the realization's identifier starts
  // 4 bytes into it. Another 4 bytes on is its high half, which must name the sender.
  foreignRealization[24 + 4 + 2 + 4 + 2 + 4 + 4] = static_cast<unsigned char>(peerHandle + 1);  // high half
  // What each drop logs: a refused sender a warning, a body that cannot be read an error, an
  // object instance this federate does not know a debug line.
  enum Logged { SENDER, UNREADABLE, UNKNOWN_OBJECT };
  struct Drop {
    const char* what;
    Bytes form;
    std::uint32_t from;
    Logged logged;
  } drops[] = {
      {"from federate 0", updateSetForm(7, object, 2, {}, {}, {}), 0, SENDER},
      {"from an unknown federate", updateSetForm(7, object, 2, {}, {}, {}), 77, SENDER},
      {"from this federate", updateSetForm(7, object, 2, {}, {}, {}), self, SENDER},
      {"header one byte short", cut(23), peerHandle, UNREADABLE},
      {"length field one above the bytes", lengthOneShort, peerHandle, UNREADABLE},
      {"ends before the pair count", cut(24 + 4 + 2 + 4), peerHandle, UNREADABLE},
      {"pair count one too high", badCount, peerHandle, UNREADABLE},
      {"realization and region differ", mismatch, peerHandle, UNREADABLE},
      {"a realization of another federate", foreignRealization, peerHandle, UNREADABLE},
      {"set identifier 0", updateSetForm(0, object, 2, {}, {}, {}), peerHandle, UNREADABLE},
      {"object instance handle 0", updateSetForm(9, 0, 2, {}, {}, {}), peerHandle, UNREADABLE},
      {"unknown object (a new set)", updateSetForm(8, object + 1, 2, {}, {}, {}), peerHandle, UNKNOWN_OBJECT},
  };
  std::size_t expected[3] = {};
  // Sends all the bad messages without waiting in between, and counts how many log lines of each
  // kind they should cause: 3 for the sender, 8 unreadable and 1 for the unknown object. Those
  // given a version here carry 2, and no later step waits for 2, so a wrongly accepted one cannot
  // pass for a good one.
  for (const Drop& d : drops) {
    auto m = setMessage(d.form);
    arrive(m, d.from);
    ++expected[d.logged];
  }
  const Bytes second = updateSetForm(7, object, 3, {sodaFlavor}, {flavor, quantity}, {});
  auto fence = setMessage(second);
  arrive(fence, peerHandle);
  ASSERT_TRUE(versionIs(3)) << "the well-formed set behind the dropped ones";
  EXPECT_EQ("", consistency());
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const zorv::AnotherFederateRegions* rec = ddm->remoteRegions().findFederateRegions(peerHandle);
    ASSERT_NE(nullptr, rec);
    // Set 7 alone remains. The dropped messages also named sets 0 and 8, and set 9 for object 0,
    // which must not have been created on the way to the refusal.
    EXPECT_EQ(1u, rec->updateRegionSets().size()) << "no dropped message left a set behind";
  }
  // Read only after the version 3 set has been seen, so the lines of the messages sent before it
  // are already written. The counts are compared for equality, so a drop that logs twice fails as
  // well as one that logs nothing.
  const std::string logs = ltest::lrcLogs();
  const std::string source = "DDM::acceptRemoteUpdateRegionSet";
  EXPECT_EQ(expected[SENDER], logLines(logs, {"ПРЕДУПРЕЖДЕНИЕ", "Region message type 129"})) << logs;
  EXPECT_EQ(expected[UNREADABLE],
            logLines(logs, {"ОШИБКА", source, text(ltxt::UPDATE_SET_UNREADABLE, peerHandle, "")}))
      << logs;
  EXPECT_EQ(expected[UNKNOWN_OBJECT],
            logLines(logs, {"ОТЛАДКА", source, text(ltxt::OBJECT_NOT_KNOWN, object + 1)}))
      << logs;

  // A regions update: new bounds for a region the peer's set uses; a malformed one is dropped.
  auto third = setMessage(good);  // version 1 again: a new version for this set
  // The version goes from 3 back to 1 and the set is still taken, so a changed version is enough
  // and it need not be higher. The step is needed because the version 3 set listed no regions, and
  // the update below needs region 4 to be in use again.
  arrive(third, peerHandle);
  ASSERT_TRUE(versionIs(1));
  Bytes update;
  // The body is a count of 4 bytes followed by that many region forms, here region 4 in version 2
  // with flavor from 1 to 3. The copy with a count of 2 is sent first, so the arrival of the good
  // one shows that the bad one has already been handled.
  put32(update, 1);
  append(update, regionForm(4, 2, {{flavor, 1, 3}}));
  Bytes badUpdate = update;
  badUpdate[0] = 2;  // one form announced too many
  zorv::MsgRawData bad(zorv::MsgRawData::TYPE_128, static_cast<unsigned>(badUpdate.size()), badUpdate.data());
  arrive(bad, peerHandle);
  zorv::MsgRawData ok(zorv::MsgRawData::TYPE_128, static_cast<unsigned>(update.size()), update.data());
  arrive(ok, peerHandle);
  EXPECT_TRUE(zorv::test::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        const zorv::RemoteRegion* g = ddm->remoteRegions().findFederateRegions(peerHandle)->findRegionSpecification(4);
        return g && g->getVersion() == 2 && g->getRangeBounds(flavor)->lower == 1;
      },
      10000));
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("Region message type 128"));
  EXPECT_EQ("", consistency());
}

// An owner's update region set reaches its subscriber as message 129, and a commit of new
// bounds as message 128, both between two LRCs through the real transport.
TEST_F(DdmServices, RegionsCrossFederates) {
  joinSelf();
  joinPeer();
  zorv::DDM* theirs = peerStack->ddm();
  ASSERT_NE(nullptr, theirs);
  // Each learns of the other as the central component tells it.
  zorv::MsgRawData toSelf(zorv::MsgRawData::TYPE_15, std::vector<std::wstring>{L"peer"},
                          std::vector<unsigned>{peerHandle}, 0, nullptr);
  arrive(toSelf, 0);
  zorv::MsgRawData toPeer(zorv::MsgRawData::TYPE_15, std::vector<std::wstring>{L"self"}, std::vector<unsigned>{self},
                          0, nullptr);
  // Done by hand because arrive always sends to self, and this message has to reach the peer.
  toPeer.setSourceFederate(lrc->federationHandle(), 0);
  ASSERT_NE(nullptr, toPeer.pack());
  ASSERT_TRUE(crc->sendRaw(toPeer.pack(), toPeer.packedSize(), peerHandle));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        // The one place here that holds both state mutexes, self's before the peer's. Code added
        // to take both should keep this order, or two threads could block each other.
        std::lock_guard<std::mutex> a(lrc->stateMutex());
        std::lock_guard<std::mutex> b(peer->stateMutex());
        return lrc->isMemberLocked(peerHandle) && peer->isMemberLocked(self);
      },
      10000));

  const std::uint32_t object = (self << 16) | 1;
  const std::vector<std::uint32_t> space{flavor, quantity};
  const zorv::RecordLog silent;
  zorv::ObjectInstanceLRC* mine = nullptr;
  {
    std::lock_guard<std::mutex> lock(peer->stateMutex());
    // The peer's record of the object, with self as the owner of the attribute. It has to exist
    // before the update region set arrives, because a set for an object the receiver does not know
    // is dropped.
    auto* known = new zorv::ObjectInstanceLRC(*peer->fdd(), self, soda, soda, nullptr);
    ASSERT_TRUE(peerStack->objectManager()->knownObjects()->addObject(object, known));
    // A received set is kept only while an attribute of its sender uses it.
    ASSERT_TRUE(known->setAttributeOwner(*peer->fdd(), sodaFlavor, self, true, 0, false));
  }
  const std::uint64_t r = region({flavor, quantity});
  bound(r, flavor, 0, 2);
  bound(r, quantity, 4, 8);
  ddm->commitRegionModifications({r});
  std::unique_ptr<zorv::MsgRawData> announce;
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    mine = new zorv::ObjectInstanceLRC(*lrc->fdd(), self, soda, soda, nullptr);
    ASSERT_TRUE(stack->objectManager()->knownObjects()->addObject(object, mine));
    mine->setAttributeOwned(*lrc->fdd(), sodaFlavor);
    std::uint32_t flags = 0;
    // Marks the peer as a subscriber of this attribute's update regions. The second commit below
    // names no destination, and the peer still has to receive it.
    ASSERT_TRUE(mine->getAttributeInstance(*lrc->fdd(), sodaFlavor)->setUpdateRegionsSubscriber(*lrc->fdd(), peerHandle,
                                                                                                flags, silent));
    zorv::UpdateRegionSet* set = ddm->getNewUpdateRegionSet(object, mine, {sodaFlavor}, space);
    set->addRegion(ddm->getNewRegionRealization(ddm->getRegionSpecification(r), space));
    mine->setUpdateRegionSet(*lrc->fdd(), sodaFlavor, set);
    // Made without data, only with the size the set asks for; the set then writes itself straight
    // into the message's buffer. The returned length must equal that size, otherwise the receiver
    // would read a body whose length does not fit its contents.
    announce = std::make_unique<zorv::MsgRawData>(zorv::MsgRawData::TYPE_129, set->getSerializedSize(), nullptr);
    ASSERT_EQ(static_cast<std::int32_t>(announce->getDataLength()),
              set->getSerialized(announce->getData(), announce->getDataLength()));
    announce->addDestination(peerHandle);
  }
  zorv::RTImessageFactory* factory = stack->messageFactory();
  // Sent after the block has ended and the state mutex is free. That is why announce is declared
  // outside the block.
  ASSERT_TRUE(factory->send(announce.get(), factory->getFederationID()));

  // What the peer knows of region r of self, or null. The caller must hold the peer's state mutex,
  // not self's.
  auto theirRegion = [&]() -> const zorv::RemoteRegion* {
    const zorv::AnotherFederateRegions* rec = theirs->remoteRegions().findFederateRegions(self);
    return rec ? rec->findRegionSpecification(r) : nullptr;
  };
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(peer->stateMutex());
        const zorv::RemoteRegion* g = theirRegion();
        return g && g->getVersion() == 1 && g->getRangeBounds(quantity) && g->getRangeBounds(quantity)->lower == 4;
      },
      10000))
      << "the update region set reached the subscriber";

  // New bounds: the commit tells the subscriber with message 128.
  bound(r, quantity, 10, 12);
  // The first commit made version 1 with quantity from 4 to 8; this one makes version 2 with 10 to
  // 12. Waiting for the version and the bound together rules out a match on the earlier state.
  ddm->commitRegionModifications({r});
  EXPECT_TRUE(zorv::test::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(peer->stateMutex());
        const zorv::RemoteRegion* g = theirRegion();
        return g && g->getVersion() == 2 && g->getRangeBounds(quantity)->lower == 10;
      },
      10000))
      << "the committed bounds reached the subscriber";
  EXPECT_EQ("", consistency());
  // The consistency helper looks only at self's manager, so the peer's is checked directly under
  // its own lock.
  std::lock_guard<std::mutex> lock(peer->stateMutex());
  EXPECT_EQ("", theirs->checkConsistency());
}

// The monitoring answers count the regions of each set: the subscription region set of a
// subscribed attribute (196) and of a subscribed interaction class (200), and the update region
// set of an owned attribute (204).
TEST_F(DdmServices, MonitoringAnswersCountTheRegionsOfTheSets) {
  joinSelf();
  // The counts tell the sets apart: two regions for the soda attribute, in the subscription and in
  // the update set, and one for the interaction class.
  const std::uint64_t low = region({flavor, quantity}), high = region({flavor, quantity}), waiters = region({waiterId});
  bound(low, flavor, 0, 1);
  bound(low, quantity, 0, 5);
  bound(high, flavor, 1, 3);
  bound(high, quantity, 5, 25);
  bound(waiters, waiterId, 0, 3);
  ddm->commitRegionModifications({low, high, waiters});
  const zorv::DdmPairs both{{{sodaFlavor}, {low, high}}};
  ddm->subscribeObjectClassAttributesWithRegions(soda, both, true, L"");
  ddm->subscribeInteractionClassWithRegions(mainCourse, {waiters}, true);
  hlaapi::AttributeHandleSet flavorOnly;
  flavorOnly.insert(hlaapi::AttributeHandleFriend::create(sodaFlavor));
  // Must come before the registration, since registering with regions is valid only for published
  // attributes.
  stack->declarationManager()->publishObjectClassAttributes(soda, flavorOnly);
  const std::uint32_t object = ddm->registerObjectInstanceWithRegions(soda, both, nullptr);

  // Each request has an answer numbered one higher, and waitReceived makes sure that the answer is
  // in before the board is read. The 2 at the end of the expected list is the number of regions,
  // low and high.
  ASSERT_TRUE(crc->send(195, "", {soda}));
  ASSERT_TRUE(crc->waitReceived(196, 1));
  EXPECT_EQ(std::to_string(soda) + ":" + std::to_string(sodaFlavor) + " Flavor 1 2",
            std::string(crc->board()->lastList));
  ASSERT_TRUE(crc->send(199));
  ASSERT_TRUE(crc->waitReceived(200, 1));
  EXPECT_EQ(std::to_string(mainCourse) + " CustomerTransactions.FoodServed.MainCourseServed 1 1 0",
            std::string(crc->board()->lastList));
  // Goes through arrive with sender 0 because the request carries the object handle as its data,
  // and it must look as if the central component had sent it.
  zorv::MsgLong attributes(zorv::MsgLong::TYPE_203, object, 0, 0);
  arrive(attributes, 0);
  ASSERT_TRUE(crc->waitReceived(204, 1));
  const std::string objects = crc->board()->objects;
  EXPECT_NE(std::string::npos, objects.find("204 " + std::to_string(self) + " " + std::to_string(object) +
                                            "|Flavor 1 0 2 0 0 tso|"))
      << objects;
}

// Fills the manager with one of each kind of thing the block has to carry, saves, restores over it
// and saves again. Equal bytes show that nothing was lost or reordered. The same image is then
// damaged in several ways to test the refusals.
TEST_F(DdmServices, SaveBlockRoundTripsByteIdentical) {
  joinSelf();
  // Templates in slots 1 and 3 live, 2 deleted; a realization of the last slot.
  const std::uint64_t a = region({flavor, quantity});
  const std::uint64_t b = region({});
  const std::uint64_t c = region({waiterId});
  bound(a, flavor, 0, 2);
  bound(a, quantity, 1, 9);
  bound(c, waiterId, 3, 4);
  ddm->commitRegionModifications({a, c});
  bound(a, flavor, 1, 3);  // pending bounds are saved too
  ddm->deleteRegion(b);
  const std::uint32_t object = (self << 16) | 5;
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    stack->declarationManager()->getObjectClassSubscription(soda);
    auto* record = new zorv::ObjectInstanceLRC(*lrc->fdd(), self, soda, soda, nullptr);
    ASSERT_TRUE(stack->objectManager()->knownObjects()->addObject(object, record));
    // These take the realization counters 1 and 2, which the checks after the restore rely on. The
    // realization of `a` goes into both the subscription set and the update set, so the block must
    // also keep the fact that two sets share it.
    zorv::RegionRealization* ra = ddm->getNewRegionRealization(ddm->getRegionSpecification(a), {flavor, quantity});
    zorv::RegionRealization* rc = ddm->getNewRegionRealization(ddm->getRegionSpecification(c), {waiterId});
    zorv::SubscriptionRegionSet* s = ddm->getNewSubRegionSet(soda, {sodaFlavor}, {flavor, quantity});
    s->addRegion(ra, true, 2);
    zorv::UpdateRegionSet* u = ddm->getNewUpdateRegionSet(object, record, {sodaFlavor}, {flavor, quantity});
    u->addRegion(ra);
    zorv::IntSubscriptionRegionSet* is = ddm->getNewIntSubRegionSet(mainCourse, {waiterId});
    is->addRegion(rc, false);
    ASSERT_NE(nullptr, stack->declarationManager()->findSubscribedInteraction(mainCourse));
    stack->declarationManager()->findSubscribedInteraction(mainCourse)->adoptRegionSet(is);
    // What federate 7 and a MOM agent announced of their regions.
    for (std::uint32_t f : {7u, 65535u}) {
      zorv::AnotherFederateRegions* rec = ddm->remoteRegions().getFederateRegions(f);
      auto* rs = new zorv::RemoteUpdateRegionSet(f, 3, object, record);
      rec->addUpdateRegionSet(rs);
      const std::uint64_t rid = (std::uint64_t{f} << 32) | 1;
      const Bytes form = updateSetForm(3, object, 1, {sodaFlavor}, {flavor, quantity},
                                       {{rid, {quantity}, 2, 4, {{flavor, 0, 1}}}, {rid + 1, {}, 3, 1, {{flavor, 1, 2}, {quantity, 0, 9}}}});
      // Fills the record through the reader and the modify step that the random test uses too,
      // instead of setting fields directly, so the saved regions have the shape of received ones.
      zorv::SetHeaderForm h;
      zorv::RealizationPairs pairs;
      const char* why = "";
      ASSERT_TRUE(zorv::readUpdateRegionSet(form.data(), form.size(), h, pairs, why)) << why;
      std::set<zorv::RemoteUpdateRegionSet*> changed;
      rec->modifyUpdateRegionSet(rs, h.version, h.count, h.attributes, pairs, changed);
    }
  }
  EXPECT_EQ("", consistency());
  Bytes image;
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    image.resize(ddm->savedSize());
    ASSERT_EQ(static_cast<std::int32_t>(image.size()),
              ddm->save(image.data(), static_cast<std::uint32_t>(image.size())));
    // A buffer one byte too small gives the needed size as a negative number; a sufficient one
    // gives the number of bytes written.
    EXPECT_EQ(-static_cast<std::int32_t>(image.size()), ddm->save(image.data(), static_cast<std::uint32_t>(image.size() - 1)));
    // Compares 8 bytes, the seven characters and the terminating NUL, which belongs to the
    // signature. The damaged block noNul replaces exactly that byte.
    EXPECT_EQ(0, std::memcmp(image.data(), "DDM SAV", 8));
    ASSERT_EQ(image.size(), ddm->restore(image.data(), static_cast<std::uint32_t>(image.size())));
    Bytes again(ddm->savedSize());
    ASSERT_EQ(static_cast<std::int32_t>(again.size()), ddm->save(again.data(), static_cast<std::uint32_t>(again.size())));
    EXPECT_EQ(image, again) << "byte-identical after a restore";
    EXPECT_EQ(nullptr, ddm->getRegionSpecification(b)) << "the deleted slot stays empty";
    EXPECT_EQ(ddm->realizationCounter(), 2u);
  }
  EXPECT_EQ("", consistency());
  EXPECT_EQ(4u, region({})) << "handles continue after the restored table";
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    // The region is looked up again by its handle, as the restore rebuilt the manager's contents.
    // Two realizations were saved, so the next one gets 3 in its low half.
    zorv::RegionRealization* next = ddm->getNewRegionRealization(ddm->getRegionSpecification(c), {});
    EXPECT_EQ((std::uint64_t{self} << 32) | 3, next->getIdentifier()) << "the counter continues";
    ddm->deleteRegionRealization(next);
  }

  // Refusals: each leaves a cleared manager, with a log line where one is due.
  auto refused = [&](Bytes block) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return ddm->restore(block.data(), static_cast<std::uint32_t>(block.size()));
  };
  Bytes noNul = image;
  noNul[7] = ' ';
  Bytes tooMany = image;
  // The slot count is stored low byte first at offset 32: 0xE9 and 0x03 make 0x03E9, which is
  // 1001, one above the limit.
  tooMany[32] = 0xE9;  // 1001 slots
  tooMany[33] = 0x03;
  Bytes twice = image;  // second template record names slot 0 again
  // The header takes 40 bytes, then the first record has a slot number of 4 bytes and 50 bytes of
  // region, so the second record starts at 94. That record belongs to c in slot index 2, because
  // the deleted b has none; writing 0 there repeats the slot of a.
  const std::size_t firstRecord = 40 + 4 + (14 + 20 + 16);
  twice[firstRecord] = 0;
  struct Row {
    const char* what;
    Bytes block;
  } rows[] = {
      {"seven bytes", Bytes(image.begin(), image.begin() + 7)},
      {"signature without its NUL", noNul},
      {"39 bytes", Bytes(image.begin(), image.begin() + 39)},
      {"cut inside the first region record", Bytes(image.begin(), image.begin() + 50)},
      {"more than 1000 slots", tooMany},
      {"a slot given twice", twice},
      {"one byte short", Bytes(image.begin(), image.end() - 1)},
  };
  // A refused restore returns 0 and must leave a consistent manager. The rows run one after
  // another without a reset, so each starts from what the refusal before it left behind.
  for (const Row& row : rows) {
    EXPECT_EQ(0u, refused(row.block)) << row.what;
    EXPECT_EQ("", consistency()) << row.what;
  }
  const std::string logs = ltest::lrcLogs();
  EXPECT_NE(std::string::npos, logs.find(text(ltxt::SAVED_BLOCK_SIGNATURE))) << logs;
  EXPECT_NE(std::string::npos, logs.find(text(ltxt::SAVED_BLOCK_DAMAGED, "Region"))) << logs;
  EXPECT_NE(std::string::npos, logs.find(text(ltxt::SAVED_BLOCK_UNUSABLE, "Region index"))) << logs;
}

TEST_F(DdmServices, RandomRegionOperationsKeepTheWebsConsistent) {
  joinSelf();
  // The seed is fixed, so running the same build again repeats the sequence, and the step number
  // in a failure message is enough to find the place.
  std::mt19937 random(27);
  // Gives 0 to n - 1. A modulus of 0 is undefined, so the callers check that a list has entries
  // before they pick from it.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // All of these are parts of the three dimensions the templates below are made with, so any
  // template can be realized in any of the spaces.
  const std::vector<std::uint32_t> spaces[] = {{flavor, quantity}, {quantity}, {waiterId}, {}};
  const std::uint32_t others[] = {3, 4, 65535};
  std::vector<std::uint64_t> templates;
  for (int step = 0; step < 10000; ++step) {
    const int op = static_cast<int>(pick(10));
    try {
      switch (op) {
        case 0:
          // Slots are not given back by deletions, so the table size is tested and not the number
          // of live templates. At the limit the creation would throw RTIinternalError, which the
          // handler below does not catch.
          if (ddm->regionTable().size() < zorv::DDM::kMaxRegions)
            templates.push_back(region({flavor, quantity, waiterId}));
          break;
        case 1:
          if (!templates.empty()) {
            const std::uint64_t r = templates[pick(templates.size())];
            const std::uint32_t l = static_cast<std::uint32_t>(pick(20));
            // All three dimensions get a range before the commit, which would refuse a region with
            // one missing. The values stay within bounds: l is at most 19, so the upper bound for
            // quantity is at most 19 + 1 + 4 = 24, and flavor ends at its limit of 3.
            bound(r, waiterId, l, l + 1);
            bound(r, quantity, l, l + 1 + pick(5));
            bound(r, flavor, pick(2), 3);
            ddm->commitRegionModifications({r});
          }
          break;
        case 2:
          if (!templates.empty()) {
            const std::size_t i = pick(templates.size());
            // When the region is in use this throws, and the erase below is skipped, so templates
            // goes on listing exactly the regions that still exist. The two lines must stay in
            // this order.
            ddm->deleteRegion(templates[i]);  // refused while in use
            templates.erase(templates.begin() + static_cast<long>(i));
          }
          break;
        default: {
          // Held for the remaining operations, which all work on sets and realizations, and
          // released at the end of this block, before consistency takes the same mutex.
          std::lock_guard<std::mutex> lock(lrc->stateMutex());
          const auto& subs = ddm->subscriptionRegionSets();
          if (op == 3 && !templates.empty()) {
            const auto& space = spaces[pick(4)];
            zorv::Region* g = ddm->getRegionSpecification(templates[pick(templates.size())]);
            // Takes an existing realization of the region in this space before making a new one,
            // so several sets come to share a realization. Deleting one of those sets must then
            // leave it in place for the others.
            zorv::RegionRealization* r = g->findRealization(space);
            if (!r) r = ddm->getNewRegionRealization(g, space);
            zorv::SubscriptionRegionSet* s = subs.empty() || pick(3) == 0
                                                 ? ddm->getNewSubRegionSet(soda, {sodaFlavor}, space)
                                                 : subs[pick(subs.size())].get();
            s->addRegion(r, pick(2) == 0, static_cast<std::uint32_t>(pick(3)));
            // Operations 8 and 9 may already have worked out intersections for this set, and those
            // did not take the new region into account.
            s->invalidateIntersections();
          } else if (op == 4 && !subs.empty()) {
            ddm->deleteSubRegionSet(subs[pick(subs.size())].get());
          } else if (op == 5 || op == 6) {
            // A set of another federate, through the same reading as a received message.
            const std::uint32_t f = others[pick(3)];
            zorv::AnotherFederateRegions* rec = ddm->remoteRegions().getFederateRegions(f);
            // Just three identifiers for each of three federates, so the same sets are soon
            // changed again and again instead of only new ones being made.
            const std::uint64_t id = 1 + pick(3);
            zorv::RemoteUpdateRegionSet* set = rec->findUpdateRegionSet(id);
            if (!set) {
              set = new zorv::RemoteUpdateRegionSet(f, id, 0, nullptr);
              rec->addUpdateRegionSet(set);
            }
            std::vector<Pair> pairs;
            for (std::size_t k = pick(4); k > 0; --k) {
              const std::uint32_t n = static_cast<std::uint32_t>(1 + pick(5));
              const std::uint32_t l = static_cast<std::uint32_t>(pick(20));
              // Realization and region share the number n, from 1 to 5, so different sets of one
              // federate often refer to the same region, with differing versions and bounds. As in
              // the other forms here, the realization lists the dimension of the set for which its
              // region has no range, in this case flavor.
              pairs.push_back(Pair{(std::uint64_t{f} << 32) | n, {flavor}, n, static_cast<std::uint32_t>(pick(3)),
                                   {{quantity, l, l + 1 + static_cast<std::uint32_t>(pick(4))}}});
            }
            // Object handle 0 passes this reader, although a received message with it is dropped;
            // the sets here belong to no object.
            const Bytes form = updateSetForm(id, 0, static_cast<std::uint32_t>(pick(3)), {sodaFlavor}, {flavor, quantity}, pairs);
            zorv::SetHeaderForm h;
            zorv::RealizationPairs read;
            const char* why = "";
            ASSERT_TRUE(zorv::readUpdateRegionSet(form.data(), form.size(), h, read, why)) << why;
            std::set<zorv::RemoteUpdateRegionSet*> changed;
            rec->modifyUpdateRegionSet(set, h.version, h.count, h.attributes, read, changed);
          } else if (op == 7) {
            // Asks for the record of the federate whether or not it has announced anything yet, so
            // empty records occur too. A set is then removed in about half of the cases where
            // there is one.
            zorv::AnotherFederateRegions* rec = ddm->remoteRegions().getFederateRegions(others[pick(3)]);
            if (!rec->updateRegionSets().empty() && pick(2) == 0) {
              auto it = rec->updateRegionSets().begin();
              std::advance(it, static_cast<long>(pick(rec->updateRegionSets().size())));
              rec->deleteUpdateRegionSet(it->second.get());
            }
          } else if (op == 8 || op == 9) {
            // Intersections of a subscription set with every remote set.
            if (!subs.empty())
              ddm->remoteRegions().forEach([&](std::uint32_t, const zorv::AnotherFederateRegions& rec) {
                for (const auto& e : rec.updateRegionSets()) {
                  bool viaActive = false;
                  std::uint32_t rate = 0;
                  // Picks a subscription set anew for each remote set. The answer is not compared
                  // with anything; the point is that asking for it must leave the manager
                  // consistent.
                  subs[pick(subs.size())]->isIntersected(e.second.get(), lrc->fdd(), viaActive, rate);
                }
              });
          }
        }
      }
    } catch (const rti1516e::RegionInUseForUpdateOrSubscription&) {
    }
    // Checked after each step, also after a refused deletion, and the test stops at the first
    // problem, so the step reported is the one that caused it.
    const std::string problem = consistency();
    ASSERT_EQ("", problem) << "after step " << step << " (operation " << op << ")";
  }
}

}  // namespace
