// FDD fragments: building from a data model and from modules, the part mask, completeness,
// the serialised form and reading it back from good, damaged and hostile bytes.
#include <cstring>
#include <string>
#include <vector>

#include "fdd/tests/FddTestSupport.h"
#include "fdd/tests/FragmentTestSupport.h"
#include "runtime/CRC32.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace {

using fragtest::FragmentTest;
using fragtest::serialized;
using fragtest::u32At;
using zorv::FDDfragment;
namespace msg = zorv::txt::fdd_mgr;

std::uint32_t crcOf(const unsigned char* p, std::size_t n) {
  zorv::CRC32 crc;
  return crc.calc(p, static_cast<unsigned>(n));
}

// Re-seals a form after a deliberate change: the CRC then no longer hides the change.
void reseal(std::vector<unsigned char>& b) {
  const std::uint32_t total = u32At(b, 0);
  const std::uint32_t c = crcOf(b.data(), total - 4);
  std::memcpy(b.data() + total - 4, &c, 4);
}

std::vector<std::uint8_t> modelBytes(zorv::FDDdataModel& m) { return fddtest::encoded(m); }

TEST_F(FragmentTest, FromModelIsCompletePartsWithEmptyNames) {
  zorv::FDDdataModel model(&logger, &texts);
  fddtest::buildSample(model);
  FDDfragment f(model);
  EXPECT_TRUE(f.isValid());
  EXPECT_FALSE(f.isModified());
  EXPECT_EQ(f.getPartMask(), 2047u);
  EXPECT_EQ(f.getName(), L"");
  EXPECT_EQ(f.getVersion(), L"");
  EXPECT_EQ(f.getObjectClassCount(), model.getObjectClassCount());

  // L = model + 16: the head, two 2-byte empty strings, the CRC.
  const std::vector<std::uint8_t> block = modelBytes(model);
  const std::vector<unsigned char> b = serialized(f);
  ASSERT_EQ(b.size(), block.size() + 16);
  EXPECT_EQ(u32At(b, 0), b.size());
  EXPECT_EQ(u32At(b, 4), 2047u);
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(b[9], 0);
  EXPECT_EQ(b[10], 0);
  EXPECT_EQ(b[11], 0);
  EXPECT_EQ(std::memcmp(b.data() + 12, block.data(), block.size()), 0);
  EXPECT_EQ(u32At(b, b.size() - 4), crcOf(b.data(), b.size() - 4));
  EXPECT_EQ(f.getSerializedCRC(), crcOf(b.data(), b.size() - 4));
  // The sample has a scaffolding class, which a module may leave so: with every part declared
  // the FDD is complete. A dimension that is only named (defined by no module) is not.
  EXPECT_TRUE(f.isCompleteFDD(true));
  model.addDimension(L"Elsewhere", L"", 0, 0, 0);
  FDDfragment named(model);
  EXPECT_FALSE(named.isCompleteFDD(true));
  EXPECT_EQ(named.firstDimensionNamedOnly(), L"Elsewhere");
}

TEST_F(FragmentTest, SerialisedFormReadsBackUnchanged) {
  auto f = fragment(fragtest::baseBody(), "Vehicles", "2.1");
  ASSERT_TRUE(f->isValid());
  const std::vector<unsigned char> b = serialized(*f);
  const std::uint32_t crc = f->getSerializedCRC();

  FDDfragment back(b.data(), static_cast<std::uint32_t>(b.size()), &logger, &texts);
  ASSERT_TRUE(back.isValid());
  EXPECT_EQ(back.getName(), L"Vehicles");
  EXPECT_EQ(back.getVersion(), L"2.1");
  EXPECT_EQ(back.getPartMask(), f->getPartMask());
  EXPECT_EQ(back.getSerializedCRC(), crc);
  EXPECT_EQ(back.getSerializedSize(), b.size());
  EXPECT_EQ(modelBytes(back), modelBytes(*f));
  EXPECT_EQ(serialized(back), b);

  // A longer buffer with the form at its start: the bytes after L are not looked at.
  std::vector<unsigned char> longer = b;
  longer.insert(longer.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00});
  FDDfragment tail(longer.data(), static_cast<std::uint32_t>(longer.size()), &logger, &texts);
  EXPECT_TRUE(tail.isValid());
  EXPECT_EQ(tail.getSerializedSize(), b.size());
}

TEST_F(FragmentTest, DamagedFormsAreInvalid) {
  auto f = fragment(fragtest::baseBody(), "Vehicles", "2.1");
  const std::vector<unsigned char> good = serialized(*f);
  auto invalid = [this](const std::vector<unsigned char>& b, std::uint32_t length) {
    FDDfragment g(b.data(), length, &logger, &texts);
    if (g.isValid()) return false;
    EXPECT_EQ(g.getSerializedCRC(), 0u);
    return true;
  };
  // Every truncation, including below the 8-byte head and one short of L.
  for (std::uint32_t n = 0; n < good.size(); ++n) EXPECT_TRUE(invalid(good, n)) << "length " << n;
  // Every single bit changed, anywhere.
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::vector<unsigned char> b = good;
    b[i] ^= static_cast<unsigned char>(1u << (i % 8));
    EXPECT_TRUE(invalid(b, static_cast<std::uint32_t>(b.size()))) << "byte " << i;
  }
  FDDfragment none(nullptr, 100, &logger, &texts);
  EXPECT_FALSE(none.isValid());
}

TEST_F(FragmentTest, ResealedHostileFormsAreInvalid) {
  auto f = fragment(fragtest::baseBody(), "Vehicles", "2.1");
  const std::vector<unsigned char> good = serialized(*f);
  const std::size_t nameField = 8, nameSize = 2 + std::strlen("Vehicles") + 1;
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases;
  {  // extra bytes between the model and the CRC, L and CRC made to match
    std::vector<unsigned char> b(good.begin(), good.end() - 4);
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    const std::uint32_t total = static_cast<std::uint32_t>(b.size());
    std::memcpy(b.data(), &total, 4);
    reseal(b);
    cases.push_back({"extra data before the CRC", b});
  }
  {  // a name count that runs far past the form
    std::vector<unsigned char> b = good;
    b[nameField] = 0xFF;
    b[nameField + 1] = 0xFF;
    reseal(b);
    cases.push_back({"name count past the end", b});
  }
  {  // a version count that runs into the CRC
    std::vector<unsigned char> b = good;
    const std::uint32_t left = static_cast<std::uint32_t>(good.size() - nameField - nameSize - 2);
    b[nameField + nameSize] = static_cast<unsigned char>(left & 0xFF);
    b[nameField + nameSize + 1] = static_cast<unsigned char>(left >> 8);
    reseal(b);
    cases.push_back({"version count into the CRC", b});
  }
  {  // a name without its terminating NUL
    std::vector<unsigned char> b = good;
    b[nameField + nameSize - 1] = 'X';
    reseal(b);
    cases.push_back({"name without NUL", b});
  }
  {  // a name with invalid UTF-8
    std::vector<unsigned char> b = good;
    b[nameField + 2] = 0xFF;
    reseal(b);
    cases.push_back({"name not UTF-8", b});
  }
  for (std::uint32_t total : {0u, 3u, 4u, 12u, 15u}) {  // L too small to hold a form
    std::vector<unsigned char> b(good.begin(), good.begin() + 16);
    std::memcpy(b.data(), &total, 4);
    if (total >= 4) {
      const std::uint32_t c = crcOf(b.data(), total - 4);
      std::memcpy(b.data() + total - 4, &c, 4);
    }
    cases.push_back({"tiny L", b});
  }
  for (const Case& c : cases) {
    FDDfragment g(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), &logger, &texts);
    EXPECT_FALSE(g.isValid()) << c.what;
    EXPECT_EQ(g.getSerializedCRC(), 0u) << c.what;
  }
}

TEST_F(FragmentTest, SerialiseIntoShortBufferWritesNothing) {
  auto f = fragment(fragtest::baseBody());
  const int size = static_cast<int>(f->getSerializedSize());
  std::vector<unsigned char> b(size, 0xAB);
  EXPECT_EQ(f->getSerialized(b.data(), size - 1), -size);
  EXPECT_EQ(f->getSerialized(nullptr, size), -size);
  for (unsigned char c : b) ASSERT_EQ(c, 0xAB);
  EXPECT_EQ(f->getSerialized(b.data(), size), size);
}

TEST_F(FragmentTest, ModuleBuildsHandlesInModuleOrderAndPartMask) {
  auto f = fragment(fragtest::baseBody(), "Vehicles", "2.1");
  ASSERT_TRUE(f->isValid());
  EXPECT_TRUE(f->isModified());
  EXPECT_EQ(f->getName(), L"Vehicles");
  EXPECT_EQ(f->getVersion(), L"2.1");
  EXPECT_EQ(f->getPartMask(), 2047u);
  EXPECT_TRUE(f->isCompleteFDD(true));
  EXPECT_EQ(f->getObjectClassId(L"Vehicle"), 1u);
  EXPECT_EQ(f->getObjectClassId(L"Vehicle.Car"), 2u);
  EXPECT_EQ(f->getInteractionClassId(L"Honk"), 1u);
  EXPECT_EQ(f->getDimensionId(L"Area"), 1u);
  EXPECT_TRUE(f->isAutoProvideRequired());
  EXPECT_TRUE(f->isObjectClassRelevanceAdvisoryEnabled());
  EXPECT_FALSE(f->isServiceReportingEnabled());
  EXPECT_EQ(f->getAutomaticResignAction(), static_cast<std::uint32_t>(rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST));
  f->resetModified();
  EXPECT_FALSE(f->isModified());

  // A module that declares nothing at all changes nothing and declares no part.
  auto empty = fragment("");
  ASSERT_TRUE(empty->isValid());
  EXPECT_FALSE(empty->isModified());
  EXPECT_EQ(empty->getPartMask(), 0u);
  EXPECT_FALSE(empty->isCompleteFDD(false));
}

TEST_F(FragmentTest, CompletenessWithTheLesserSwitchSet) {
  // The seven switches of the lesser set, no conveyProducingFederate, exceptionReporting,
  // delaySubscriptionEvaluation or resign action.
  const std::string seven = R"(<switches>
  <autoProvide isEnabled="true"/>
  <conveyRegionDesignatorSets isEnabled="false"/>
  <attributeScopeAdvisory isEnabled="false"/>
  <attributeRelevanceAdvisory isEnabled="false"/>
  <objectClassRelevanceAdvisory isEnabled="true"/>
  <interactionRelevanceAdvisory isEnabled="true"/>
  <serviceReporting isEnabled="true"/>
</switches>)";
  auto f = fragment(fragtest::baseBody(seven));
  ASSERT_TRUE(f->isValid());
  EXPECT_EQ(f->getPartMask(), 251u);
  EXPECT_TRUE(f->isCompleteFDD(false));
  EXPECT_FALSE(f->isCompleteFDD(true));
  EXPECT_TRUE(f->isServiceReportingEnabled());

  // One switch of the lesser set missing.
  auto six = fragment(fragtest::baseBody(fragtest::replaced(seven, "<serviceReporting isEnabled=\"true\"/>", "")));
  EXPECT_EQ(six->getPartMask(), 251u - 128u);
  EXPECT_FALSE(six->isCompleteFDD(false));

  // A class left as scaffolding (the schema lets sharing be left out) keeps the FDD complete.
  auto scaffold = fragment(fragtest::replaced(fragtest::baseBody(), "<name>Car</name><sharing>Publish</sharing>",
                                              "<name>Car</name>"));
  ASSERT_TRUE(scaffold->isValid());
  EXPECT_EQ(scaffold->getPartMask(), 2047u);
  EXPECT_TRUE(scaffold->isCompleteFDD(true));
  EXPECT_TRUE(scaffold->isCompleteFDD(false));
  // A dimension another module would define, and none does, keeps it incomplete.
  auto named = fragment(fragtest::replaced(fragtest::baseBody(),
                                           "<dimension>Area</dimension></dimensions><transportation>HLAbestEffort",
                                           "<dimension>Lane</dimension></dimensions><transportation>HLAbestEffort"));
  ASSERT_TRUE(named->isValid());
  EXPECT_EQ(named->getPartMask(), 2047u);
  EXPECT_FALSE(named->isCompleteFDD(true));
  EXPECT_FALSE(named->isCompleteFDD(false));
}

TEST_F(FragmentTest, ClashingModuleIsInvalidAndLogsTwoLines) {
  // Vehicle is declared twice with different sharing: the data model refuses the second.
  const std::string body = fragtest::replaced(
      fragtest::baseBody(), "</objectClass>\n</objects>",
      "<objectClass><name>Vehicle</name><sharing>Subscribe</sharing></objectClass>\n</objectClass>\n</objects>");
  auto f = fragment(body, "Clash", "1");
  EXPECT_FALSE(f->isValid());
  const std::wstring error = text(msg::OBJECT_CLASS_REDEFINED, L"Vehicle");
  const std::string log = this->log();
  EXPECT_NE(log.find(Logger::sprintf_(&texts, msg::MODULE_ERROR, error.c_str())), std::string::npos) << log;
  EXPECT_NE(log.find(Logger::sprintf_(&texts, msg::MODULE_NAME_TEXT, L"Clash")), std::string::npos) << log;
  EXPECT_NE(log.find("FDDfragment"), std::string::npos);
  EXPECT_EQ(f->getSerializedCRC(), 0u);
}

}  // namespace
