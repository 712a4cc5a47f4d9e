// Object-model documents in the 2000 form, where every value is an XML attribute: what the
// parse accepts (only the local file itself, nothing external), the walk's faults with their
// status and message numbers, the accessors, our own documents and the sample written elsewhere
// (where it is there) read into an FDD that serialises and reads back with the same CRC.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fdd/FDDfragment.h"
#include "fdd/FDDmanager.h"
#include "fdd/FOMmodule.h"
#include "fdd/FOMmoduleList.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFom.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace {

namespace msg = zorv::txt::fdd_mgr;

std::wstring wide(const std::string& s) { return Logger::utf8ToWstring(s.c_str()); }

// A 2000 document: the root with its name and version, then the given sections.
std::string document(const std::string& body, const std::string& attributes = "name=\"M\" version=\"1\"") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<objectModel " + attributes + ">\n" + body +
         "\n</objectModel>\n";
}

class Reader2000 : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(texts.initialise("fdd_mgr_strings.res"), 0u);
    logger.setLogLevelFile(Logger::SEVERITY_DEBUG_2);
  }

  std::string write(const std::string& file, const std::string& content) {
    EXPECT_TRUE(zorv::test::writeTextFile(file, content));
    return file;
  }

  std::unique_ptr<zorv::FOMmodule> read(const std::string& designator) {
    return std::make_unique<zorv::FOMmodule>(wide(designator), false, nullptr, &logger, &texts);
  }

  std::unique_ptr<zorv::FOMmodule> readText(const std::string& body) { return read(write("m.xml", document(body))); }

  std::string log() const { return zorv::test::readTextFile(std::string(logger.getName()) + ".log"); }

  template <typename... Args>
  std::wstring text(unsigned number, Args... args) {
    return Logger::wsprintf_(&texts, number, args...);
  }

  // Whether the module constructor logged this text as the module's fault.
  bool loggedFault(const std::wstring& fault) const {
    return log().find("FOMmodule " + Logger::sprintf_(const_cast<zorv::ResourceManager*>(&texts), msg::MODULE_ERROR,
                                                       fault.c_str())) != std::string::npos;
  }

  zorv::ResourceManager texts;
  Logger logger{Logger::PROGRAMM_GENERIC, "reader2000"};
};

template <typename F>
std::wstring thrownText(F&& f) {
  try {
    f();
  } catch (const std::wstring& text) {
    return text;
  }
  ADD_FAILURE() << "nothing thrown";
  return L"<nothing thrown>";
}

const char* kModel = R"xml(
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
    <objectClass name="Vehicle" sharing="PublishSubscribe">
      <attribute name="position" transportation="Radio" order="Receive" dimensions="  Zone
        Band  " ownership="DivestAcquire"/>
      <attribute name="fuel" transportation="HLAbestEffort" order="TimeStamp" ownership="Transfer"/>
      <objectClass name="Car" sharing="Publish">
        <attribute name="plate" transportation="HLAreliable" order="Receive" ownership="Acquire"/>
      </objectClass>
    </objectClass>
    <semantics><objectClass name="Hidden" sharing="Publish"/></semantics>
  </objectClass>
  <objectClass name="AfterTheRoot" sharing="Publish"/>
</objects>
<objects><objectClass name="HLAobjectRoot"><objectClass name="SecondSection"/></objectClass></objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive">
    <interactionClass name="Scaffold" transportation="Radio" order="TimeStamp" dimensions="Zone">
      <interactionClass name="Report" sharing="Publish" transportation="Radio" order="TimeStamp" dimensions="Zone">
        <parameter name="text"/><parameter name="level"/>
      </interactionClass>
    </interactionClass>
  </interactionClass>
</interactions>
<dimensions>
  <dimension name="Zone" upperBound="100" normalization="linear" value="[0..10)"/>
  <group><dimension name="Band" upperBound="8" value="Excluded"/></group>
</dimensions>
<transportations>
  <transportation name="HLAreliable" description="the standard one"/>
  <transportation name="Radio" reliable="Yes"/>
</transportations>
<updateRates><updateRate name="Fast" rate="10"/></updateRates>
<switches autoProvide="Enabled" serviceReporting="Disabled" conveyProducingFederate="Enabled"
          exceptionReporting="Enabled" delaySubscriptionEvaluation="Enabled"/>
)xml";

// ---- Reading the document -------------------------------------------------------------------

TEST_F(Reader2000, ClassesAttributesAndParameters) {
  auto m = readText(kModel);
  ASSERT_EQ(m->getStatus(), 0u) << log();
  EXPECT_EQ(m->getName(), L"M");
  EXPECT_EQ(m->getVersion(), L"1");
  // Only the root class's tree of the first objects section; nesting in other elements is not read.
  ASSERT_EQ(m->getObjectClassCount(), 3u);
  EXPECT_EQ(m->getAttributeCount(), 4u);
  std::wstring name;
  std::uint32_t count = 0, sharing = 0, parent = 0;
  ASSERT_TRUE(m->getObjectClass(1, name, count, sharing, parent));
  EXPECT_EQ(name, L"Vehicle");
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(sharing, 4u);
  ASSERT_TRUE(m->getObjectClass(2, name, count, sharing, parent));
  EXPECT_EQ(name, L"Car");
  EXPECT_EQ(sharing, 2u);
  EXPECT_EQ(parent, 1u);
  EXPECT_FALSE(m->getObjectClass(3, name, count, sharing, parent));

  std::wstring transportation;
  std::vector<std::wstring> dimensions{L"stale"};
  std::uint32_t ownership = 99, order = 99;
  m->startEnumerateAttributes(0);
  ASSERT_TRUE(m->nextAttribute(name, transportation, dimensions, ownership, order));
  EXPECT_TRUE(dimensions.empty());  // "NA"
  EXPECT_EQ(order, 2u);
  m->startEnumerateAttributes(1);
  ASSERT_TRUE(m->nextAttribute(name, transportation, dimensions, ownership, order));
  EXPECT_EQ(name, L"position");
  EXPECT_EQ(transportation, L"Radio");
  // Blanks, tabs and line ends before, between and after the names.
  EXPECT_EQ(dimensions, (std::vector<std::wstring>{L"Zone", L"Band"}));
  EXPECT_EQ(ownership, 3u);
  EXPECT_EQ(order, 1u);
  ASSERT_TRUE(m->nextAttribute(name, transportation, dimensions, ownership, order));
  EXPECT_EQ(name, L"fuel");
  EXPECT_TRUE(dimensions.empty());  // absent
  EXPECT_EQ(ownership, 0u);         // an unknown word is no transfer
  EXPECT_FALSE(m->nextAttribute(name, transportation, dimensions, ownership, order));
  m->startEnumerateAttributes(2);
  ASSERT_TRUE(m->nextAttribute(name, transportation, dimensions, ownership, order));
  EXPECT_EQ(ownership, 2u);

  ASSERT_EQ(m->getInteractionCount(), 3u);
  EXPECT_EQ(m->getParameterCount(), 2u);
  std::uint32_t iorder = 99;
  dimensions = {L"stale"};
  ASSERT_TRUE(m->getInteractionClass(1, name, count, sharing, transportation, iorder, dimensions, parent));
  EXPECT_EQ(name, L"Scaffold");  // no sharing: transportation, order and dimensions not read
  EXPECT_EQ(sharing, 0u);
  EXPECT_EQ(transportation, L"");
  EXPECT_EQ(iorder, 1u);
  EXPECT_TRUE(dimensions.empty());
  ASSERT_TRUE(m->getInteractionClass(2, name, count, sharing, transportation, iorder, dimensions, parent));
  EXPECT_EQ(name, L"Report");
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(iorder, 2u);
  EXPECT_EQ(dimensions, std::vector<std::wstring>{L"Zone"});
  std::wstring parameter;
  m->startEnumerateParameters(2);
  ASSERT_TRUE(m->nextParameter(parameter));
  EXPECT_EQ(parameter, L"text");
}

TEST_F(Reader2000, DimensionsTransportationsSwitchesAndNoUpdateRates) {
  auto m = readText(kModel);
  ASSERT_EQ(m->getStatus(), 0u) << log();
  ASSERT_EQ(m->getDimensionCount(), 2u);  // at any depth under the section
  std::wstring name, normalization;
  std::uint32_t bound = 0, lower = 9, upper = 9;
  ASSERT_TRUE(m->getDimension(0, name, normalization, bound, lower, upper));
  EXPECT_EQ(name, L"Zone");
  EXPECT_EQ(normalization, L"linear");
  EXPECT_EQ(bound, 100u);
  EXPECT_EQ(lower, 0u);
  EXPECT_EQ(upper, 10u);
  ASSERT_TRUE(m->getDimension(1, name, normalization, bound, lower, upper));
  EXPECT_EQ(name, L"Band");
  EXPECT_EQ(normalization, L"");
  EXPECT_EQ(lower, 0u);
  EXPECT_EQ(upper, 0u);

  EXPECT_EQ(m->getUpdateRateCount(), 0u);
  double rate = 0;
  EXPECT_FALSE(m->getUpdateRate(0, name, rate));

  bool reliable = true;
  ASSERT_TRUE(m->getTransportation(1, name, reliable));
  EXPECT_EQ(name, L"Radio");
  EXPECT_FALSE(reliable);  // whatever the document adds
  EXPECT_FALSE(m->getTransportation(2, name, reliable));

  bool value = false;
  ASSERT_TRUE(m->getSwitch(zorv::HLA_SWITCH_AUTO_PROVIDE, value));
  EXPECT_TRUE(value);
  ASSERT_TRUE(m->getSwitch(zorv::HLA_SWITCH_SERVICE_REPORTING, value));
  EXPECT_FALSE(value);
  EXPECT_FALSE(m->getSwitch(zorv::HLA_SWITCH_ATTRIBUTE_SCOPE_ADVISORY, value));  // absent
  // Switches a 2000 document never sets, whatever it says.
  for (std::uint32_t bit : {4u, 256u, 512u, 1024u, 3u})
    EXPECT_FALSE(m->getSwitch(static_cast<zorv::HlaSwitchMask>(bit), value)) << bit;
  rti1516::ResignAction action = rti1516::DELETE_OBJECTS;
  EXPECT_FALSE(m->getAutomaticResignActionSwitch(action));
  EXPECT_EQ(action, rti1516::DELETE_OBJECTS);
  std::vector<std::uint16_t> units;
  EXPECT_FALSE(m->encodeIntoHLAunicodeString(units));
}

// Each switch attribute and its bit.
TEST_F(Reader2000, SwitchNames) {
  const std::pair<const char*, zorv::HlaSwitchMask> switches[] = {
      {"autoProvide", zorv::HLA_SWITCH_AUTO_PROVIDE},
      {"conveyRegionDesignatorSets", zorv::HLA_SWITCH_CONVEY_REGION_DESIGNATOR_SETS},
      {"attributeScopeAdvisory", zorv::HLA_SWITCH_ATTRIBUTE_SCOPE_ADVISORY},
      {"attributeRelevanceAdvisory", zorv::HLA_SWITCH_ATTRIBUTE_RELEVANCE_ADVISORY},
      {"objectClassRelevanceAdvisory", zorv::HLA_SWITCH_OBJECT_CLASS_RELEVANCE_ADVISORY},
      {"interactionRelevanceAdvisory", zorv::HLA_SWITCH_INTERACTION_RELEVANCE_ADVISORY},
      {"serviceReporting", zorv::HLA_SWITCH_SERVICE_REPORTING},
  };
  for (const auto& s : switches) {
    auto m = readText(std::string("<switches ") + s.first + "=\"Enabled\"/>");
    ASSERT_EQ(m->getStatus(), 0u);
    for (std::uint32_t bit = 1; bit <= 1024; bit <<= 1) {
      bool value = false;
      EXPECT_EQ(m->getSwitch(static_cast<zorv::HlaSwitchMask>(bit), value), bit == s.second) << s.first << " " << bit;
      if (bit == s.second) {
        EXPECT_TRUE(value) << s.first;
      }
    }
  }
}

// Faults of the accessors: the texts they throw.
TEST_F(Reader2000, AccessorFaults) {
  struct Row {
    const char* body;
    std::wstring expected;
  } rows[] = {
      {"<switches autoProvide=\"enabled\"/>", text(msg::SWITCH_VALUE_BAD)},
      {"<switches serviceReporting=\"true\"/>", text(msg::SWITCH_VALUE_BAD)},
      {"<transportations><transportation description=\"no name\"/></transportations>",
       text(msg::TRANSPORTATION_NAME_MISSING)},
      {"<transportations><transportation name=\"\"/></transportations>", text(msg::TRANSPORTATION_NAME_MISSING)},
  };
  for (const Row& r : rows) {
    auto m = readText(r.body);
    ASSERT_EQ(m->getStatus(), 0u) << r.body;
    bool value = false;
    std::wstring name;
    EXPECT_EQ(thrownText([&] {
                m->getSwitch(zorv::HLA_SWITCH_AUTO_PROVIDE, value);
                m->getSwitch(zorv::HLA_SWITCH_SERVICE_REPORTING, value);
                m->getTransportation(0, name, value);
              }),
              r.expected)
        << r.body;
  }
  // Values in the 2010 manner, as child elements, are absent values here.
  auto m = readText("<objects><objectClass name=\"HLAobjectRoot\"><attribute><name>a</name></attribute>"
                    "</objectClass></objects>");
  ASSERT_EQ(m->getStatus(), 0u);
  std::wstring name, transportation;
  std::vector<std::wstring> dimensions;
  std::uint32_t ownership = 0, order = 0;
  m->startEnumerateAttributes(0);
  EXPECT_EQ(thrownText([&] { m->nextAttribute(name, transportation, dimensions, ownership, order); }),
            text(msg::ATTRIBUTE_NAME_MISSING));
}

// ---- What a module read ends in: status and the message it logged ---------------------------

TEST_F(Reader2000, StatusesAndMessages) {
  ASSERT_EQ(::mkdir("folder.xml", 0755), 0);
  write("empty.xml", "");
  write("inside.txt", "Secret");
  write("local.dtd", "<!ENTITY who \"FromDtd\">");
  const std::string longName = std::string(250, 'a') + ".xml";  // "./" + this: 256 bytes
  write(longName, document(""));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  write("url module.xml", document(""));

  struct Row {
    const char* what;
    std::string designator;   // read as it stands when the document is empty
    std::string document;     // written to the designator first when not empty
    std::uint32_t status;
    std::wstring message;     // logged as the module's fault; the module name when read
  } rows[] = {
      {"a document", "good.xml", document("<objects/>"), 0, L"M"},
      {"values as child elements", "children.xml",
       "<?xml version=\"1.0\"?><objectModel><name>M</name><version>1</version></objectModel>", 8,
       text(msg::MODULE_NAME_MISSING)},
      {"empty name", "emptyname.xml", document("", "name=\"\" version=\"1\""), 8, text(msg::MODULE_NAME_MISSING)},
      // A document of the 2010 form is named as such, by its namespace or its modelIdentification.
      {"a 2010 document", "form2010.xml",
       "<?xml version=\"1.0\"?><objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\"><modelIdentification>"
       "<name>M</name><version>1</version></modelIdentification></objectModel>",
       8, text(msg::MODULE_IS_2010_FORM)},
      {"a 2010 document without its namespace", "bare2010.xml",
       "<?xml version=\"1.0\"?><objectModel><modelIdentification><name>M</name><version>1</version>"
       "</modelIdentification><objects/></objectModel>",
       8, text(msg::MODULE_IS_2010_FORM)},
      {"the 2010 namespace alone", "space2010.xml",
       "<?xml version=\"1.0\"?><objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\"/>", 8,
       text(msg::MODULE_IS_2010_FORM)},
      {"a 2000 document with a modelIdentification as well", "both.xml",
       document("<modelIdentification><name>Other</name></modelIdentification>"), 0, L"M"},
      {"the example's 2010 document", ZORV_TEST_SOURCE_DIR "/examples/first/Greetings.xml", "", 8,
       text(msg::MODULE_IS_2010_FORM)},
      {"the example's 2000 document", ZORV_TEST_SOURCE_DIR "/examples/first/Greetings2000.xml", "", 0, L"Greetings"},
      {"no version", "noversion.xml", document("", "name=\"M\""), 8, text(msg::MODULE_VERSION_MISSING)},
      {"another root", "root.xml", "<?xml version=\"1.0\"?><model name=\"M\" version=\"1\"/>", 8,
       text(msg::MODULE_STRUCTURE, L"root node name")},
      {"objects without a class first", "objects.xml", document("<objects><attribute name=\"a\"/></objects>"), 8,
       text(msg::MODULE_STRUCTURE, L"HLAobjectRoot")},
      {"root class of another name", "rootname.xml",
       document("<objects><objectClass name=\"Root\"/></objects>"), 8, text(msg::MODULE_STRUCTURE, L"HLAobjectRoot")},
      {"root class name as a child", "rootchild.xml",
       document("<objects><objectClass><name>HLAobjectRoot</name></objectClass></objects>"), 8,
       text(msg::MODULE_STRUCTURE, L"HLAobjectRoot")},
      {"interaction root of another tag", "iroot.xml",
       document("<interactions><objectClass name=\"HLAinteractionRoot\"/></interactions>"), 8,
       text(msg::MODULE_STRUCTURE, L"HLAinteractionRoot")},
      {"empty sections", "sections.xml", document("<objects/><interactions/><dimensions/><switches/>"), 0, L"M"},
      {"not well-formed", "broken.xml", document("<objects>"), 4, text(msg::MODULE_PARSE_FAILED)},
      {"empty file", "empty.xml", "", 4, text(msg::MODULE_PARSE_FAILED)},
      {"empty designator", "", "", 3, text(msg::MODULE_NAME_MISSING)},
      {"designator of 256 bytes", "./" + longName, "", 3, text(msg::MODULE_NAME_MISSING)},
      {"designator of 255 bytes", longName, "", 0, L"M"},
      {"missing file", "missing.xml", "", 3, text(msg::MODULE_FILE_UNOPENABLE, L"missing.xml")},
      {"a folder", "folder.xml", "", 3, text(msg::MODULE_FILE_UNOPENABLE, L"folder.xml")},
      {"a device", "/dev/zero", "", 3, text(msg::MODULE_FILE_UNOPENABLE, L"/dev/zero")},
      {"a network URL", "http://127.0.0.1:1/m.xml", "", 3,
       text(msg::MODULE_FILE_UNOPENABLE, L"http://127.0.0.1:1/m.xml")},
      {"a file URL", std::string("file://") + cwd + "/url%20module.xml", "", 0, L"M"},
      // External entities and DTDs are never read, even beside the document.
      {"external entity", "entity.xml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel [<!ENTITY x SYSTEM \"inside.txt\">]>\n"
       "<objectModel name=\"N\" version=\"1\"><objects>&x;</objects></objectModel>\n",
       4, text(msg::MODULE_PARSE_FAILED)},
      {"external entity in a value", "entityvalue.xml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel [<!ENTITY x SYSTEM \"inside.txt\">]>\n"
       "<objectModel name=\"&x;\" version=\"1\"/>\n",
       4, text(msg::MODULE_PARSE_FAILED)},
      {"external DTD not there", "dtd.xml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel SYSTEM \"hla.dtd\">\n<objectModel name=\"N\" version=\"1\"/>\n",
       0, L"N"},
      {"external DTD beside it", "localdtd.xml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel SYSTEM \"local.dtd\">\n"
       "<objectModel name=\"N&who;\" version=\"1\"/>\n",
       0, L"N"},
      {"internal entity", "internal.xml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel [<!ENTITY v \"2.0\">]>\n"
       "<objectModel name=\"N\" version=\"&v;\"/>\n",
       0, L"N"},
      {"entity expansion bomb", "bomb.xml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
       "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
       "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n]>\n<objectModel name=\"&f;\" version=\"1\"/>\n",
       4, text(msg::MODULE_PARSE_FAILED)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (!r.document.empty()) write(r.designator, r.document);
    auto m = read(r.designator);
    EXPECT_EQ(m->getStatus(), r.status);
    if (r.status == 0) {
      EXPECT_EQ(m->getName(), r.message);
    } else {
      EXPECT_TRUE(loggedFault(r.message)) << log();
      // The second line names the designator.
      EXPECT_TRUE(loggedFault(wide(r.designator))) << log();
    }
  }
  // Nothing external was read, and what the parser asked for was refused in the log.
  EXPECT_EQ(log().find("Secret"), std::string::npos);
  EXPECT_EQ(log().find("FromDtd"), std::string::npos);
  EXPECT_NE(log().find("Refused to load inside.txt"), std::string::npos) << log();
}

// A parse fault carries its line and column into the log.
TEST_F(Reader2000, ParseFaultLogsItsPlace) {
  write("broken.xml", "<?xml version=\"1.0\"?>\n<objectModel name=\"M\" version=\"1\">\n  <objects></object>\n</objectModel>\n");
  auto m = read("broken.xml");
  EXPECT_EQ(m->getStatus(), 4u);
  EXPECT_NE(log().find("(line 3, column "), std::string::npos) << log();
}

// A document cut anywhere short of its end is not well-formed.
TEST_F(Reader2000, TruncatedDocuments) {
  const std::string whole = document(kModel);
  for (std::size_t cut : {std::size_t(1), std::size_t(30), whole.size() / 3, whole.size() / 2, whole.size() - 3}) {
    write("cut.xml", whole.substr(0, cut));
    EXPECT_EQ(read("cut.xml")->getStatus(), 4u) << cut;
  }
  write("whole.xml", whole);
  EXPECT_EQ(read("whole.xml")->getStatus(), 0u);
}

// ---- Into an FDD and back -------------------------------------------------------------------

// Reads one document through a module list (no MIM, no validation, as the 2000 creation does),
// seals the merged model as the 2000 creation does and rebuilds it from its bytes.
class FddRoundTrip : public Reader2000 {
 public:
  std::unique_ptr<zorv::FOMmoduleList> list(const std::string& designator) {
    auto l = std::make_unique<zorv::FOMmoduleList>(1, true, false, false, nullptr, false, nullptr, nullptr, &logger,
                                                   &texts);
    EXPECT_TRUE(l->addModule(wide(designator))) << log();
    EXPECT_EQ(l->getStatus(), 0u);
    return l;
  }

  void roundTrip(zorv::FDDmanager& fdd) {
    std::vector<unsigned char> bytes(fdd.getSerializedSize());
    ASSERT_EQ(fdd.getSerialized(bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    std::uint32_t flag = 99;
    std::memcpy(&flag, bytes.data() + 4, 4);
    EXPECT_EQ(flag, 0u);  // from the 2000 interface
    std::unique_ptr<zorv::FDDmanager> back(
        zorv::FDDmanager::createFromSerialized(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &logger, &texts));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->is2010());
    EXPECT_EQ(back->getCRC(), fdd.getCRC());
    std::vector<unsigned char> again(back->getSerializedSize());
    ASSERT_EQ(back->getSerialized(again.data(), static_cast<unsigned>(again.size())), static_cast<int>(again.size()));
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(back->getCRC(), fdd.getCRC());
    // A byte changed anywhere fails the seal; so does any length short of the whole.
    for (std::size_t at : {std::size_t(0), std::size_t(9), bytes.size() / 2, bytes.size() - 1}) {
      std::vector<unsigned char> bad = bytes;
      bad[at] ^= 0x40;
      EXPECT_EQ(zorv::FDDmanager::createFromSerialized(bad.data(), static_cast<std::uint32_t>(bad.size()), &logger,
                                                       &texts),
                nullptr)
          << at;
    }
    EXPECT_EQ(zorv::FDDmanager::createFromSerialized(bytes.data(), static_cast<std::uint32_t>(bytes.size() - 1),
                                                     &logger, &texts),
              nullptr);
  }
};

TEST_F(FddRoundTrip, OwnDocument) {
  write("model.xml", document(kModel));
  auto l = list("model.xml");
  zorv::FDDfragment* model = l->getManagedFragment();
  ASSERT_NE(model, nullptr);
  zorv::FDDmanager fdd(false, model);
  EXPECT_NE(fdd.getObjectClassId(L"Vehicle.Car"), 0u);
  EXPECT_EQ(fdd.getObjectClassId(L"Hidden"), 0u);
  EXPECT_EQ(fdd.getObjectClassId(L"SecondSection"), 0u);
  EXPECT_NE(fdd.getInteractionClassId(L"Scaffold.Report"), 0u);
  EXPECT_EQ(fdd.getUpdateRateCount(), 0u);
  EXPECT_TRUE(fdd.isAutoProvideRequired());
  EXPECT_FALSE(fdd.isServiceReportingEnabled());
  // "HLAreliable" declared again adds nothing; "Radio" is the seventh, not reliable, and an
  // attribute that names it is given the predefined best-effort type.
  EXPECT_EQ(fdd.getTransportationType(L"Radio"), 7u);
  EXPECT_EQ(fdd.getTransportationCount(), 7u);
  std::wstring name;
  bool reliable = true;
  ASSERT_TRUE(fdd.getTransportation(7, name, reliable));
  EXPECT_FALSE(reliable);
  const std::uint32_t position = fdd.getAttributeId(fdd.getObjectClassId(L"Vehicle"), L"position");
  ASSERT_NE(position, 0u);
  EXPECT_EQ(fdd.getAttributeTransportationType(position), 2u);
  roundTrip(fdd);
}

// The 2000 document the federation tests create from: its DTD is nowhere, its MOM dimension has
// no upper bound and its time names a type it does not declare.
TEST_F(FddRoundTrip, WorkshopDocument) {
  auto m = read(zorv::test::kWorkshop2000);
  ASSERT_EQ(m->getStatus(), 0u) << log();
  EXPECT_EQ(log().find("Refused"), std::string::npos) << log();
  EXPECT_EQ(m->getName(), L"Zorv Test Workshop");
  EXPECT_EQ(m->getVersion(), L"1.2");
  EXPECT_EQ(m->getDimensionCount(), 2u);

  auto l = list(zorv::test::kWorkshop2000);
  zorv::FDDfragment* model = l->getManagedFragment();
  ASSERT_NE(model, nullptr);
  zorv::FDDmanager fdd(false, model);
  EXPECT_NE(fdd.getObjectClassId(L"HLAmanager.HLAfederate"), 0u);
  const std::uint32_t workpiece = fdd.getObjectClassId(L"Workpiece");
  ASSERT_NE(workpiece, 0u);
  EXPECT_NE(fdd.getAttributeId(workpiece, L"Weight"), 0u);
  EXPECT_NE(fdd.getParameterId(fdd.getInteractionClassId(L"Whistle"), L"Pitch"), 0u);
  EXPECT_NE(fdd.getReportClass(), 0u);
  EXPECT_EQ(fdd.getDimensionUpperBound(fdd.getDimensionId(L"ServiceGroup")), 7u);
  ASSERT_NE(fdd.getDimensionId(L"Federate"), 0u);
  EXPECT_EQ(fdd.getDimensionUpperBound(fdd.getDimensionId(L"Federate")), 0u);  // none given
  EXPECT_FALSE(fdd.isAutoProvideRequired());
  roundTrip(fdd);
}

TEST_F(FddRoundTrip, SharedSample) {
  const std::string dir = zorv::test::outsideFomDir("fdd2000-sample.xml");
  if (dir.empty()) GTEST_SKIP() << zorv::test::kNoOutsideFom;
  auto m = read(dir + "/fdd2000-sample.xml");
  ASSERT_EQ(m->getStatus(), 0u) << log();
  EXPECT_EQ(log().find("Refused"), std::string::npos) << log();  // its DTD is never asked for
  EXPECT_EQ(m->getVersion(), L"1.0");
  EXPECT_EQ(m->getDimensionCount(), 2u);

  auto l = list(dir + "/fdd2000-sample.xml");
  zorv::FDDfragment* model = l->getManagedFragment();
  ASSERT_NE(model, nullptr);
  zorv::FDDmanager fdd(false, model);
  EXPECT_NE(fdd.getObjectClassId(L"HLAmanager.HLAfederate"), 0u);
  EXPECT_NE(fdd.getObjectClassId(L"TestObjectClass"), 0u);
  EXPECT_NE(fdd.getInteractionClassId(L"Msg"), 0u);
  EXPECT_NE(fdd.getReportClass(), 0u);
  EXPECT_NE(fdd.getDimensionId(L"ServiceGroup"), 0u);
  EXPECT_EQ(fdd.getDimensionUpperBound(fdd.getDimensionId(L"ServiceGroup")), 7u);
  EXPECT_FALSE(fdd.isAutoProvideRequired());
  EXPECT_EQ(fdd.getUpdateRateCount(), 0u);
  roundTrip(fdd);
}

}  // namespace

namespace {

// A document's faults, met where the 2000 creation meets them (the module list building the
// fragment): each says what is wrong and where. A dimension's upper bound may be left out (the
// standard's MOM dimension does), but not given as 0, which leaves no range.
TEST_F(Reader2000, DocumentFaultsNameWhatAndWhere) {
  auto refusal = [this](const std::string& body) {
    const std::string file = write("fault.xml", document(body));
    zorv::FOMmoduleList l(1, true, false, false, nullptr, false, nullptr, nullptr, &logger, &texts);
    if (l.addModule(wide(file))) return std::wstring();
    return l.getErrorText().empty() ? std::wstring(L"<no text>") : l.getErrorText();
  };
  const std::string root = "<objects><objectClass name=\"HLAobjectRoot\" sharing=\"Neither\">";
  const std::string end = "</objectClass></objects>";
  struct Row {
    const char* what;
    std::string body;
    std::wstring text;
  } rows[] = {
      {"upper bound 0", "<dimensions><dimension name=\"Flat\" upperBound=\"0\"/></dimensions>",
       text(msg::DIMENSION_UPPER_BOUND_ZERO, L"Flat")},
      {"no upper bound", "<dimensions><dimension name=\"Open\" normalization=\"linear\"/></dimensions>", L""},
      // A class without sharing only names a class on the way down; one that declares
      // attributes or parameters must say its sharing.
      {"attributes without sharing",
       root + "<objectClass name=\"Ship\"><attribute name=\"Draft\" order=\"Receive\" transportation=\"HLAreliable\"/>"
              "</objectClass>" + end,
       text(msg::OBJECT_CLASS_SHARING_MISSING, L"Ship")},
      {"the root's attribute without sharing",
       "<objects><objectClass name=\"HLAobjectRoot\"><attribute name=\"HLAprivilegeToDeleteObject\" "
       "order=\"TimeStamp\" transportation=\"HLAreliable\"/></objectClass></objects>",
       text(msg::OBJECT_CLASS_SHARING_MISSING, L"HLAobjectRoot")},
      {"a class on the way down",
       root + "<objectClass name=\"Ship\"><objectClass name=\"Tug\" sharing=\"Publish\">"
              "<attribute name=\"Draft\" order=\"Receive\" transportation=\"HLAreliable\"/></objectClass>"
              "</objectClass>" + end,
       L""},
      {"parameters without sharing",
       "<interactions><interactionClass name=\"HLAinteractionRoot\" sharing=\"Neither\" transportation=\"HLAreliable\" "
       "order=\"Receive\"><interactionClass name=\"Horn\"><parameter name=\"Tone\"/></interactionClass>"
       "</interactionClass></interactions>",
       text(msg::INTERACTION_CLASS_SHARING_MISSING, L"Horn")},
      {"upper bound 1", "<dimensions><dimension name=\"One\" upperBound=\"1\"/></dimensions>", L""},
      {"identical sibling classes",
       root + "<objectClass name=\"Ship\" sharing=\"Publish\"/><objectClass name=\"Ship\" sharing=\"Publish\"/>" + end,
       text(msg::OBJECT_CLASS_TWICE, L"Ship")},
      {"no transportation",
       root + "<objectClass name=\"Ship\" sharing=\"Publish\"><attribute name=\"Draft\" order=\"Receive\"/>"
              "</objectClass>" + end,
       text(msg::IN_OBJECT_CLASS, text(msg::ATTRIBUTE_TRANSPORTATION_MISSING, L"Draft").c_str(), L"Ship")},
      {"an undeclared dimension",
       root + "<objectClass name=\"Ship\" sharing=\"Publish\"><attribute name=\"Draft\" order=\"Receive\" "
              "transportation=\"HLAreliable\" dimensions=\"Tide\"/></objectClass>" + end,
       text(msg::IN_OBJECT_CLASS, text(msg::UNKNOWN_DIMENSION, L"Tide").c_str(), L"Ship")},
      {"an interaction without transportation",
       "<interactions><interactionClass name=\"HLAinteractionRoot\" sharing=\"Neither\" transportation=\"HLAreliable\" "
       "order=\"Receive\"><interactionClass name=\"Horn\" sharing=\"Publish\" order=\"Receive\"/></interactionClass>"
       "</interactions>",
       text(msg::INTERACTION_TRANSPORTATION_MISSING, L"Horn")},
      // The document is the whole FDD: a transportation type it uses it must declare.
      {"an undeclared transportation type",
       root + "<objectClass name=\"Ship\" sharing=\"Publish\"><attribute name=\"Draft\" order=\"Receive\" "
              "transportation=\"Pigeon\"/></objectClass>" + end,
       text(msg::TRANSPORTATION_UNDEFINED, L"Pigeon", text(msg::ATTRIBUTE_USER, L"Draft", L"Ship").c_str())},
      {"an interaction's undeclared transportation type",
       "<interactions><interactionClass name=\"HLAinteractionRoot\" sharing=\"Neither\" transportation=\"HLAreliable\" "
       "order=\"Receive\"><interactionClass name=\"Horn\" sharing=\"Publish\" order=\"Receive\" "
       "transportation=\"Pigeon\"/></interactionClass></interactions>",
       text(msg::TRANSPORTATION_UNDEFINED, L"Pigeon", text(msg::INTERACTION_USER, L"Horn").c_str())},
  };
  for (const Row& r : rows) EXPECT_EQ(refusal(r.body), r.text) << r.what;
}

}  // namespace

namespace {

// Sibling classes: each full name takes in its own parent's, not that of the class read before
// it. Two siblings whose full names are 40,000 and 30,000 bytes each fit, and the document reads.
TEST_F(Reader2000, SiblingClassesFullNamesAreCountedFromTheirParent) {
  const auto nameOfBytes = [](std::size_t bytes) { return std::string(bytes, 'a'); };
  int file = 0;
  for (const bool interaction : {false, true}) {
    SCOPED_TRACE(interaction ? "interaction classes" : "object classes");
    const std::string root = interaction ? "HLAinteractionRoot" : "HLAobjectRoot";
    const std::string tag = interaction ? "interactionClass" : "objectClass";
    const std::string first = nameOfBytes(40000 - root.size() - 1), second = nameOfBytes(30000 - root.size() - 1);
    const std::string more = interaction ? " sharing=\"Publish\" transportation=\"HLAreliable\" order=\"Receive\""
                                         : " sharing=\"Publish\"";
    const std::string body = "<" + tag + " name=\"" + root + "\"" + more + "><" + tag + " name=\"" + first + "\"" +
                             more + "/><" + tag + " name=\"" + second + "\"" + more + "/></" + tag + ">";
    auto m = read(write("siblings" + std::to_string(file++) + ".xml",
                        document(interaction ? "<interactions>" + body + "</interactions>"
                                             : "<objects>" + body + "</objects>")));
    ASSERT_EQ(m->getStatus(), 0u) << m->getErrorText().substr(0, 200);
    std::wstring name;
    std::uint32_t count = 0, sharing = 0, parent = 0, order = 0;
    std::wstring transportation;
    std::vector<std::wstring> dimensions;
    std::vector<std::wstring> names;
    for (std::uint32_t i = 1; i < 3; ++i) {
      const bool got = interaction
                           ? m->getInteractionClass(i, name, count, sharing, transportation, order, dimensions, parent)
                           : m->getObjectClass(i, name, count, sharing, parent);
      ASSERT_TRUE(got) << i;
      EXPECT_EQ(0u, parent) << i;
      names.push_back(name);
    }
    EXPECT_EQ((std::vector<std::wstring>{wide(first), wide(second)}), names);
  }
}

}  // namespace
