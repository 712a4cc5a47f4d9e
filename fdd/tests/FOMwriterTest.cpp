// Writing modules: documents built from data models, read back through the same accessors and
// through the reader (model -> document -> text -> reader -> model), the HLAunicodeString form
// and the formatting of written values.
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "fdd/tests/FddTestSupport.h"
#include "fdd/tests/FomTestSupport.h"
#include "tests/support/TestFom.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace {

using fomtest::ModuleTest;
using fomtest::thrownText;
using zorv::FDDdataModel;
using zorv::FOMmodule;
namespace msg = zorv::txt::fdd_mgr;

// Encodes into an empty vector, so the decoder starts at offset 0, and narrows the result for
// plain string searches. EXPECT is used because ASSERT needs a function that returns void; after a
// failed encoding the caller still gets a string back.
std::string textOf(const FOMmodule& m) {
  std::vector<std::uint16_t> units;
  EXPECT_TRUE(m.encodeIntoHLAunicodeString(units));
  return fomtest::narrow(fomtest::decodeUnicodeString(units));
}

// Writes the module's text as the UTF-16 file it declares itself to be.
std::string writeModuleText(const FOMmodule& m, const std::string& file) {
  std::vector<std::uint16_t> units;
  EXPECT_TRUE(m.encodeIntoHLAunicodeString(units));
  // The text declares encoding="UTF-16", so the file has to hold UTF-16 bytes; saving the narrowed
  // text of textOf instead would contradict the declaration when the reader parses it.
  EXPECT_TRUE(zorv::test::writeTextFile(file, fomtest::utf16beBytes(fomtest::decodeUnicodeString(units))));
  return file;
}

// Finds the first occurrence and fails the test if there is none, but goes on and returns npos. A
// caller that passes this npos to substr as the start gets std::out_of_range, and npos compares
// greater than any real position in the order checks.
std::size_t at(const std::string& text, const std::string& what) {
  const std::size_t p = text.find(what);
  EXPECT_NE(p, std::string::npos) << what;
  return p;
}

TEST_F(ModuleTest, FreshModelDocument) {
  FDDdataModel model(&logger, &texts);
  FOMmodule m(model, L"Fresh", L"1.0", &logger, &texts);
  ASSERT_EQ(m.getStatus(), 0u);
  EXPECT_EQ(m.getName(), L"Fresh");
  EXPECT_EQ(m.getVersion(), L"1.0");
  // Built from a model rather than read from a file, so there is no file name to report.
  EXPECT_EQ(m.getFileName(), L"");
  ASSERT_EQ(m.getObjectClassCount(), 1u);
  ASSERT_EQ(m.getInteractionCount(), 1u);
  EXPECT_EQ(m.getAttributeCount(), 0u);
  EXPECT_EQ(m.getDimensionCount(), 0u);
  EXPECT_EQ(m.getUpdateRateCount(), 0u);

  std::wstring name;
  // The 9s are values the calls are not expected to produce, so a getter that returned true
  // without filling sharing would fail the checks for 0.
  std::uint32_t count = 9, sharing = 9, parent = 9;
  ASSERT_TRUE(m.getObjectClass(0, name, count, sharing, parent));
  EXPECT_EQ(name, L"HLAobjectRoot");
  EXPECT_EQ(sharing, 0u);
  std::wstring transportation;
  std::vector<std::wstring> dims;
  std::uint32_t order = 9;
  ASSERT_TRUE(m.getInteractionClass(0, name, count, sharing, transportation, order, dims, parent));
  EXPECT_EQ(name, L"HLAinteractionRoot");
  EXPECT_EQ(sharing, 0u);

  const wchar_t* predefined[] = {L"HLAreliable", L"HLAbestEffort", L"HLAlowLatencyReliable",
                                 L"HLAlowLatencyBestEffort", L"HLABulkVolumeReliable", L"HLABulkVolumeBestEffort"};
  // A new model already lists six transportations in this fixed order, reliable at even indexes
  // and best effort at odd ones; index 6 is one past the end and must be refused.
  bool reliable = false;
  for (std::uint32_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(m.getTransportation(i, name, reliable));
    EXPECT_EQ(name, predefined[i]);
    EXPECT_EQ(reliable, i % 2 == 0);
  }
  EXPECT_FALSE(m.getTransportation(6, name, reliable));
  bool on;
  // Walks the ten single-bit masks 1, 2, 4 up to 512. False means that the document holds no such
  // switch, not that the switch is off, so the value in on is not looked at.
  for (std::uint32_t bit = 1; bit <= 512; bit <<= 1) EXPECT_FALSE(m.getSwitch(static_cast<zorv::HlaSwitchMask>(bit), on));
  rti1516e::ResignAction action;
  EXPECT_FALSE(m.getAutomaticResignActionSwitch(action));

  // The text: declaration, DIF namespace and schema hint on the root, sections in order, the
  // roots with their names alone.
  const std::string text = textOf(m);
  // rfind with position 0 can match at the start alone, so nothing may precede the declaration.
  // The pattern stops after the encoding, which leaves room for further declaration attributes.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"", 0), 0u) << text;
  at(text, "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:schemaLocation=\"http://standards.ieee.org/IEEE1516-2010 "
           "http://standards.ieee.org/downloads/1516/1516.2-2010/IEEE1516-DIF-2010.xsd\">");
  const std::size_t id = at(text, "<modelIdentification>");
  const std::size_t objects = at(text, "<objects>");
  const std::size_t interactions = at(text, "<interactions>");
  const std::size_t dimensions = at(text, "<dimensions/>");
  const std::size_t transportations = at(text, "<transportations>");
  const std::size_t rates = at(text, "<updateRates/>");
  EXPECT_LT(id, objects);
  EXPECT_LT(objects, interactions);
  EXPECT_LT(interactions, dimensions);
  EXPECT_LT(dimensions, transportations);
  EXPECT_LT(transportations, rates);
  // Both roots have sharing 0, which is written by leaving the element out; the getters above turn
  // the missing element back into 0.
  EXPECT_EQ(text.find("<sharing>"), std::string::npos);
  EXPECT_EQ(text.find("<switches"), std::string::npos);
  EXPECT_EQ(text.find("<attribute>"), std::string::npos);
}

TEST_F(ModuleTest, SampleModelAnswersLikeTheModel) {
  FDDdataModel model(&logger, &texts);
  const fddtest::SampleHandles h = fddtest::buildSample(model);
  FOMmodule m(model, L"Sample", L"2", &logger, &texts);
  ASSERT_EQ(m.getStatus(), 0u);
  // The loop below uses one index for both sides, so the module must list classes in the order of
  // the model's handles, with equal parent indexes.
  ASSERT_EQ(m.getObjectClassCount(), model.getObjectClassCount());
  EXPECT_EQ(m.getAttributeCount(), model.getAttributeCount());
  for (std::uint32_t c = 0; c < model.getObjectClassCount(); ++c) {
    std::wstring name, modelName;
    std::uint32_t count, sharing, parent, modelCount, modelSharing, superclass;
    ASSERT_TRUE(m.getObjectClass(c, name, count, sharing, parent));
    ASSERT_TRUE(model.getObjectClass(c, modelName, modelCount, modelSharing, superclass));
    std::wstring last;
    zorv::dequalifyWstring(last, modelName);
    EXPECT_EQ(name, last);  // "A.C" is written as "C" below the element of "A"
    EXPECT_EQ(count, modelCount);
    EXPECT_EQ(sharing, modelSharing);
    EXPECT_EQ(parent, superclass);
    // Starts the enumeration for class c; nextAttribute then steps through that class until it
    // returns false, so this call has to come before the loop for each class.
    m.startEnumerateAttributes(c);
    std::wstring attr, transportation, mAttr, mTransportation;
    std::vector<std::wstring> dims, mDims;
    std::uint32_t ownership, order, mOwnership, mOrder;
    std::uint32_t i = 0;
    while (m.nextAttribute(attr, transportation, dims, ownership, order)) {
      // The module drives the loop and i follows in the model. A surplus attribute in the module
      // fails here because the model has no entry i; a missing one is caught after the loop, where
      // i stays below the model's count.
      ASSERT_TRUE(model.getAttributeProperties(c, i++, mAttr, mTransportation, mDims, mOwnership, mOrder));
      EXPECT_EQ(attr, mAttr);
      EXPECT_EQ(transportation, mTransportation);
      EXPECT_EQ(dims, mDims);
      EXPECT_EQ(ownership, mOwnership);
      EXPECT_EQ(order, mOrder);
    }
    EXPECT_EQ(i, model.getAttributeCount(c));
  }
  std::wstring name, transportation;
  std::vector<std::wstring> dims;
  std::uint32_t count, sharing, order, parent;
  // Handles given out by the model serve directly as indexes into the module, for interaction
  // classes as for object classes.
  ASSERT_TRUE(m.getInteractionClass(h.Sub, name, count, sharing, transportation, order, dims, parent));
  EXPECT_EQ(name, L"Sub");
  EXPECT_EQ(parent, h.Msg);
  std::wstring modelName, modelTransportation;
  std::vector<std::wstring> modelDims;
  std::uint32_t modelCount, modelSharing, modelOrder, superclass;
  ASSERT_TRUE(model.getInteractionClass(h.Sub, modelName, modelCount, modelSharing, modelTransportation, modelOrder,
                                        modelDims, superclass));
  EXPECT_EQ(transportation, modelTransportation);
  EXPECT_EQ(sharing, modelSharing);
  EXPECT_EQ(count, modelCount);
  ASSERT_TRUE(m.getInteractionClass(h.Msg, name, count, sharing, transportation, order, dims, parent));
  EXPECT_EQ(dims, (std::vector<std::wstring>{L"X", L"Z"}));
  // Order 2 is the value written as TimeStamp, and 1 the one written as Receive.
  EXPECT_EQ(order, 2u);
  m.startEnumerateParameters(h.Msg);
  std::wstring p;
  ASSERT_TRUE(m.nextParameter(p));
  EXPECT_EQ(p, L"p1");

  std::wstring normalization;
  std::uint32_t bound, lower, upper;
  ASSERT_TRUE(m.getDimension(0, name, normalization, bound, lower, upper));
  EXPECT_EQ(name, L"X");
  EXPECT_EQ(bound, 100u);
  EXPECT_EQ(lower, 0u);
  // The range is half open in the text: lower 0 and upper 50 are written as [0..50) and read back
  // as the same two numbers.
  EXPECT_EQ(upper, 50u);
  ASSERT_TRUE(m.getDimension(1, name, normalization, bound, lower, upper));
  EXPECT_EQ(upper, 0u);  // no default range: "Excluded"
  double rate = 0;
  ASSERT_TRUE(m.getUpdateRate(1, name, rate));
  EXPECT_EQ(name, L"fast");
  EXPECT_EQ(rate, 60.0);
  bool on;
  EXPECT_FALSE(m.getSwitch(zorv::HLA_SWITCH_AUTO_PROVIDE, on));  // switches are not written
  rti1516e::ResignAction action;
  EXPECT_FALSE(m.getAutomaticResignActionSwitch(action));

  const std::string text = textOf(m);
  // The root carries its privilege-to-delete attribute and nothing else.
  const std::size_t rootAttr = at(text, "<name>HLAprivilegeToDeleteObject</name>");
  EXPECT_LT(rootAttr, at(text, "<name>A</name>"));
  at(text, "<name>C</name>");
  // Nesting carries the qualification, so a dotted name in the text would be qualified twice when
  // read back.
  EXPECT_EQ(text.find("A.C"), std::string::npos);
  at(text, "<value>[0..50)</value>");
  at(text, "<value>Excluded</value>");
  at(text, "<value>[1..2)</value>");
}

// model -> document -> text -> reader (validating against our schema) -> model: equal models.
TEST_F(ModuleTest, RoundTripThroughTheReader) {
  FDDdataModel model(&logger, &texts);
  fddtest::buildSample(model);
  // Switches and the resign action are not part of the written form.
  model.setAutoProvideSwitch(false);
  model.setServiceReportingSwitch(false);
  model.setAutomaticResignActionSwitch(1);
  FOMmodule built(model, L"Sample", L"2", &logger, &texts);
  ASSERT_EQ(built.getStatus(), 0u);

  // The this-> is needed: inside its own initializer the name read already means the new variable,
  // which hides the fixture's method.
  auto read = this->read(writeModuleText(built, "sample.xml"), true, fomtest::homeSchemaLocation());
  ASSERT_EQ(read->getStatus(), 0u) << log();
  EXPECT_EQ(read->getName(), L"Sample");
  EXPECT_EQ(read->getVersion(), L"2");
  FDDdataModel again(&logger, &texts);
  fomtest::modelFromModule(*read, again);
  // Comparing the encoded forms checks the two models in one step, without a list of fields here.
  EXPECT_EQ(fomtest::encoded(again), fomtest::encoded(model));

  // The built module itself reads back to the same model too.
  FDDdataModel direct(&logger, &texts);
  // Skips the text and the parser. If this comparison holds while the one above fails, the loss
  // lies in writing the text or reading it, not in building the document.
  fomtest::modelFromModule(built, direct);
  EXPECT_EQ(fomtest::encoded(direct), fomtest::encoded(model));
}

// A whole module read, built back from its model, written and read again gives the same model.
void roundTrip(ModuleTest& t, const std::string& file, const std::wstring& name) {
  // A failed ASSERT in this helper returns from the helper alone, not from the calling test, so a
  // check added after a call would still run.
  const std::string location = fomtest::homeSchemaLocation();
  auto original = t.read(file, true, location);
  ASSERT_EQ(original->getStatus(), 0u) << t.log();
  FDDdataModel model(&t.logger, &t.texts);
  fomtest::modelFromModule(*original, model, false);
  // Name and version are handed over separately, taken from the module that was read; the name is
  // compared at the end.
  FOMmodule built(model, original->getName(), original->getVersion(), &t.logger, &t.texts);
  auto read = t.read(writeModuleText(built, "restaurant.xml"), true, location);
  ASSERT_EQ(read->getStatus(), 0u) << t.log();
  FDDdataModel again(&t.logger, &t.texts);
  fomtest::modelFromModule(*read, again, false);
  // The comparison is between the two models, not the two files, so layout or content that the
  // model does not hold may differ between them.
  EXPECT_EQ(fomtest::encoded(again), fomtest::encoded(model));
  EXPECT_EQ(read->getName(), name);
}

TEST_F(ModuleTest, RoundTripOfTheRestaurantModule) {
  roundTrip(*this, zorv::test::kRestaurantFom, L"Zorv Test Restaurant");
}

TEST_F(ModuleTest, RoundTripOfTheRestaurantModuleWrittenElsewhere) {
  const std::string dir = fomtest::sharedFomDir();
  if (dir.empty()) GTEST_SKIP() << zorv::test::kNoOutsideFom;
  roundTrip(*this, dir + "/RestaurantFOMmodule.xml", L"Restaurant FOM Module Example");
}

TEST_F(ModuleTest, HLAunicodeStringForm) {
  FDDdataModel model(&logger, &texts);
  FOMmodule m(model, L"U", L"1", &logger, &texts);
  std::vector<std::uint16_t> units{0xABCD};
  ASSERT_TRUE(m.encodeIntoHLAunicodeString(units));
  const unsigned char* b = reinterpret_cast<const unsigned char*>(units.data());
  // The low byte of 0xABCD comes first in memory, so these two checks expect a little-endian host.
  // The bytes after it are big-endian whatever the host.
  EXPECT_EQ(b[0], 0xCD);  // what was there stays in front
  EXPECT_EQ(b[1], 0xAB);
  const std::uint32_t n = (std::uint32_t(b[2]) << 24) | (std::uint32_t(b[3]) << 16) | (std::uint32_t(b[4]) << 8) | b[5];
  // The four-byte count is in UTF-16 units, not bytes. The vector holds 1 unit that was there, 2
  // for the count and n for the text: a text of 100 units gives 103.
  EXPECT_EQ(units.size(), 1 + n + 2u);
  // Big-endian units: the declaration's "<?" is 00 3C 00 3F.
  EXPECT_EQ(b[6], 0x00);
  EXPECT_EQ(b[7], 0x3C);
  EXPECT_EQ(b[8], 0x00);
  EXPECT_EQ(b[9], 0x3F);
  std::size_t next = 0;
  // Offsets are in bytes: 2 skips the one unit in front, and next comes back as the byte after the
  // string, here the end of the vector.
  const std::u16string first = fomtest::decodeUnicodeString(units, 2, &next);
  EXPECT_EQ(next, units.size() * 2);

  // A second encoding follows the first, complete and identical.
  ASSERT_TRUE(m.encodeIntoHLAunicodeString(units));
  const std::u16string second = fomtest::decodeUnicodeString(units, next, &next);
  EXPECT_EQ(second, first);
  EXPECT_EQ(next, units.size() * 2);

  // Characters beyond ASCII travel as UTF-16 units, surrogate pairs included.
  FOMmodule named(model, L"Caf\u00e9 \U0001F600", L"1", &logger, &texts);
  std::vector<std::uint16_t> more;
  ASSERT_TRUE(named.encodeIntoHLAunicodeString(more));
  EXPECT_NE(fomtest::decodeUnicodeString(more).find(u"<name>Caf\u00e9 \U0001F600</name>"), std::u16string::npos);
}

TEST_F(ModuleTest, ReadModulesSerialiseToo) {
  write("r.xml", fomtest::difModule("<objects><objectClass><name>HLAobjectRoot</name>"
                                    "<objectClass><name>Kept</name></objectClass></objectClass></objects>"));
  auto m = read("r.xml");
  ASSERT_EQ(m->getStatus(), 0u);
  at(textOf(*m), "<name>Kept</name>");
  // A module whose read failed has no document to write: encoding returns false and must leave the
  // caller's units as they were.
  auto failed = read("missing.xml");
  std::vector<std::uint16_t> units{1, 2};
  EXPECT_FALSE(failed->encodeIntoHLAunicodeString(units));
  EXPECT_EQ(units, (std::vector<std::uint16_t>{1, 2}));
}

TEST_F(ModuleTest, WrittenValueForms) {
  FDDdataModel model(&logger, &texts);
  const double rates[] = {0.5, 1000000, 123456789, 0.0001, 0.00001, 2, 10.56};
  // Six significant digits, with an exponent once the value reaches 1e+06 or falls below 0.0001:
  // 0.0001 stays plain, 0.00001 becomes 1e-05, and 123456789 is rounded to 1.23457e+08.
  const char* forms[] = {"0.5", "1e+06", "1.23457e+08", "0.0001", "1e-05", "2", "10.56"};
  model.prepareToAddData(2, 2, 2, 1, 3, 7);
  for (std::size_t i = 0; i < std::size(rates); ++i) model.addUpdateRate(L"r" + std::to_wstring(i), rates[i]);
  model.addDimension(L"NoBound", L"", 0, 0, 0);
  model.addDimension(L"NoRange", L"n", 7, 0, 0);
  model.addDimension(L"Range", L"n", 10, 0, 10);
  model.fixDimensions();
  std::uint32_t a = 0;
  model.addObjectClass(L"A", false, 1, zorv::HLA_SHARING_PUBLISH, 0, a);
  model.setAttributeProperties(a, L"plain", L"HLAreliable", {}, 0, 1);
  FOMmodule m(model, L"Forms", L"1", &logger, &texts);
  ASSERT_EQ(m.getStatus(), 0u);
  const std::string text = textOf(m);
  // The closing tag is part of the pattern, so the form 2 cannot be satisfied by a longer number
  // that starts with 2.
  for (const char* f : forms) at(text, std::string("<rate>") + f + "</rate>");
  // No upperBound for a bound of 0, no normalization when empty; "Excluded" without a range.
  const std::size_t noBound = at(text, "<name>NoBound</name>");
  const std::size_t noRange = at(text, "<name>NoRange</name>");
  // Cuts out the part between the two names, so that the bound of NoRange cannot be mistaken for
  // one of NoBound. This relies on dimensions being written in the order they were added.
  const std::string first = text.substr(noBound, noRange - noBound);
  EXPECT_EQ(first.find("upperBound"), std::string::npos);
  EXPECT_EQ(first.find("normalization"), std::string::npos);
  at(first, "<value>Excluded</value>");
  at(text, "<upperBound>7</upperBound>");
  at(text, "<value>[0..10)</value>");
  // An attribute without dimensions has no dimensions element; ownership and order are explicit.
  const std::size_t plain = at(text, "<name>plain</name>");
  const std::string attribute = text.substr(plain, text.find("</attribute>", plain) - plain);
  EXPECT_EQ(attribute.find("<dimensions"), std::string::npos);
  // The model holds ownership 0 and order 1 for this attribute; they appear as NoTransfer and
  // Receive instead of being left out as defaults.
  at(attribute, "<ownership>NoTransfer</ownership>");
  at(attribute, "<transportation>HLAreliable</transportation>");
  at(attribute, "<order>Receive</order>");
  EXPECT_LT(attribute.find("<ownership>"), attribute.find("<transportation>"));
  EXPECT_LT(attribute.find("<transportation>"), attribute.find("<order>"));

  // Every written rate reads back to the value the model holds where six digits carry it.
  for (std::uint32_t i = 0; i < std::size(rates); ++i) {
    std::wstring name;
    double rate = 0;
    ASSERT_TRUE(m.getUpdateRate(i, name, rate));
    // Index 2 is left out because its text 1.23457e+08 reads back as 123457000, not 123456789.
    if (i != 2) {
      EXPECT_EQ(rate, rates[i]) << i;
    }
  }
}

TEST_F(ModuleTest, ElementBuilders) {
  FDDdataModel model(&logger, &texts);
  FOMmodule m(model, L"B", L"1", &logger, &texts);
  ASSERT_EQ(m.getStatus(), 0u);
  // The fresh module has just the two roots, at index 0, so parent 5 and class 3 do not exist and
  // each builder must refuse them.
  EXPECT_FALSE(m.addObjectClass(L"X", 0, 0, 5));
  EXPECT_FALSE(m.addAttribute(3, L"x", L"HLAreliable", {}, 0, 1));
  EXPECT_FALSE(m.addInteractionClass(L"X", 0, 0, L"", {}, 1, 5));
  EXPECT_FALSE(m.addParameter(3, L"p"));

  // A scaffolding interaction class is written with its name alone; parameters still follow.
  ASSERT_TRUE(m.addInteractionClass(L"Outer.Scaffold", 1, 0, L"HLAreliable", {L"D"}, 2, 0));
  ASSERT_TRUE(m.addParameter(1, L"p"));
  ASSERT_TRUE(m.addInteractionClass(L"Shared", 0, zorv::HLA_SHARING_PUBLISH, L"", {L"D", L"E"}, 2, 1));
  // The transportation of an attribute is written even when its name is empty.
  ASSERT_TRUE(m.addAttribute(0, L"blank", L"", {}, 2, 2));
  const std::string doc = textOf(m);
  const std::size_t scaffold = at(doc, "<name>Scaffold</name>");
  const std::size_t param = at(doc, "<name>p</name>");
  const std::string between = doc.substr(scaffold, param - scaffold);
  EXPECT_EQ(between.find("<sharing>"), std::string::npos);
  EXPECT_EQ(between.find("<transportation>"), std::string::npos);
  EXPECT_EQ(between.find("<order>"), std::string::npos);
  const std::size_t shared = at(doc, "<name>Shared</name>");
  EXPECT_LT(param, shared);  // nested in Scaffold, after its parameter
  const std::string sharedPart = doc.substr(shared, doc.find("</interactionClass>", shared) - shared);
  EXPECT_EQ(sharedPart.find("<transportation"), std::string::npos);  // empty name: not written
  EXPECT_LT(at(sharedPart, "<sharing>Publish</sharing>"), at(sharedPart, "<dimensions>"));
  EXPECT_LT(at(sharedPart, "<dimension>E</dimension>"), at(sharedPart, "<order>TimeStamp</order>"));
  const std::size_t blank = at(doc, "<name>blank</name>");
  const std::string blankPart = doc.substr(blank, doc.find("</attribute>", blank) - blank);
  // The pattern has no closing bracket, so it accepts an empty element in either form,
  // <transportation/> or an open and close pair.
  EXPECT_NE(blankPart.find("<transportation"), std::string::npos) << blankPart;
  at(blankPart, "<ownership>Acquire</ownership>");

  // The blank transportation reads as missing, which is the standard's HLAreliable.
  std::wstring name, transportation;
  std::vector<std::wstring> dims;
  std::uint32_t ownership, order;
  m.startEnumerateAttributes(0);
  ASSERT_TRUE(m.nextAttribute(name, transportation, dims, ownership, order));
  EXPECT_EQ(name, L"blank");
  EXPECT_EQ(transportation, L"HLAreliable");
  EXPECT_EQ(order, 2u);
}

TEST_F(ModuleTest, FederationFddText) {
  // The manager is filled by the same sample builder as a plain model but takes no name or version
  // for the text; it supplies HLAcurrentFDD and NA itself.
  zorv::FDDmanager manager(&logger, &texts);
  fddtest::buildSample(manager);
  std::vector<std::uint16_t> units;
  ASSERT_TRUE(manager.encodeIntoHLAunicodeString(units));
  const std::string text = fomtest::narrow(fomtest::decodeUnicodeString(units));
  at(text, "<name>HLAcurrentFDD</name>");
  at(text, "<version>NA</version>");
  at(text, "<name>FastLane</name>");
}

}  // namespace
