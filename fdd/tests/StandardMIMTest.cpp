// Our standard MIM: it validates against our schema, the cache the build made from it loads,
// it holds every MOM name the federate's MOM agent looks up, and with the Restaurant FOM module
// (ours, and the one written elsewhere where it is there) it makes a complete FDD whose classes
// answer lookups by name.
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "fdd/FOMmoduleList.h"
#include "fdd/tests/FragmentTestSupport.h"
#include "tests/support/TestFom.h"

namespace {

using fragtest::FragmentTest;
using zorv::FDDfragment;
using zorv::FDDmanager;
using zorv::FOMmoduleList;

// An unset ZORV_HOME counts as an empty string, because building a std::string from a null pointer
// is undefined. The result is then rooted at "/", for example "/resources/xml/HLAstandardMIM.xml".
std::string homePath(const char* relative) {
  const char* home = std::getenv("ZORV_HOME");
  return std::string(home ? home : "") + "/" + relative;
}

// Reads in binary mode so that the bytes can be compared one for one with a freshly serialised
// fragment. A file that can't be opened gives an empty vector and no error, so callers notice it
// only through a later check, such as isValid() on the fragment made from it.
std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both paths are relative to the home folder and go through homePath(). They name two forms of the
// same MIM: the serialised fragment and the XML module it must match.
const char* kCache = "resources/bin/HLAstandardMIM.model";
const char* kMim = "resources/xml/HLAstandardMIM.xml";

// Fixture for all the tests here. The logger, the texts, read() and log() come from FragmentTest,
// and this class adds only the loading of the cached MIM.
class StandardMimTest : public FragmentTest {
 public:
  // Loads the cache anew on each call and gives the caller ownership of the fragment. Nothing is
  // checked here, so each test asserts isValid() before it uses the result. The byte buffer is
  // gone once this returns, so callers depend on the fragment not needing it any more.
  std::unique_ptr<FDDfragment> cached() {
    const std::vector<unsigned char> bytes = fileBytes(homePath(kCache));
    return std::make_unique<FDDfragment>(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &logger, &texts);
  }
};

TEST_F(StandardMimTest, ValidatesAndMatchesTheCacheBuiltAtBuildTime) {
  // This test works from both forms: the XML is read and checked against the schema, then turned
  // into a fragment, and the cache is loaded separately. The values are checked on the cached one,
  // and the byte comparison at the end ties the two together.
  auto module = read(homePath(kMim), true, fomtest::homeSchemaLocation());
  // Status 0 means the module was read without a problem. The check is fatal because a fragment
  // built from a failed module would only add misleading failures, and the log text is added to
  // the message only when the check fails.
  ASSERT_EQ(module->getStatus(), 0u) << log();
  FDDfragment built(*module, &logger, &texts);
  ASSERT_TRUE(built.isValid());

  auto mim = cached();
  ASSERT_TRUE(mim->isValid());
  EXPECT_EQ(mim->getName(), L"HLAstandardMIM");
  EXPECT_EQ(mim->getVersion(), L"1.0");
  // 2047 is 2^11 - 1, so the mask must have bits 0 to 10 set and no others. A fragment lacking
  // even one of these parts fails here.
  EXPECT_EQ(mim->getPartMask(), 2047u);
  EXPECT_TRUE(mim->isCompleteFDD(true));
  // The standard MIM's switch values.
  EXPECT_TRUE(mim->isAutoProvideRequired());
  EXPECT_TRUE(mim->isObjectClassRelevanceAdvisoryEnabled());
  EXPECT_TRUE(mim->isInteractionRelevanceAdvisoryEnabled());
  EXPECT_FALSE(mim->isServiceReportingEnabled());
  EXPECT_FALSE(mim->isConveyRegionDesignatorSetsEnabled());
  // The enum value is cast so that both sides of the comparison are plain unsigned numbers.
  EXPECT_EQ(mim->getAutomaticResignAction(), static_cast<std::uint32_t>(rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST));
  // The cache is the fragment of the module as it stands.
  EXPECT_EQ(fragtest::serialized(built), fileBytes(homePath(kCache)));
}

TEST_F(StandardMimTest, HoldsEveryNameTheMomAgentLooksUp) {
  auto mim = cached();
  ASSERT_TRUE(mim->isValid());
  // The manager is given a raw pointer, and mim keeps ownership. As mim is declared first, it is
  // destroyed after fdd.
  FDDmanager fdd(true, mim.get());

  // This attribute has one fixed handle, and here it is asked for with class 0. The Restaurant
  // check further down expects the same constant when it asks through Food.Drink.Soda.
  EXPECT_EQ(fdd.getAttributeId(0, L"HLAprivilegeToDeleteObject"), FDDmanager::attributePrivToDeleteId);
  EXPECT_NE(fdd.getReportClass(), 0u);
  // Lookups answer 0 for an unknown name. These two handles are the expected values in the
  // dimension checks below, so a 0 must stop the test before they are used.
  const std::uint32_t federateDim = fdd.getDimensionId(L"HLAfederate");
  const std::uint32_t groupDim = fdd.getDimensionId(L"HLAserviceGroup");
  ASSERT_NE(federateDim, 0u);
  ASSERT_NE(groupDim, 0u);
  // In HLA a dimension's upper bound is exclusive, so 7 allows the values 0 to 6.
  EXPECT_EQ(fdd.getDimensionUpperBound(groupDim), 7u);

  const std::uint32_t federate = fdd.getObjectClassId(L"HLAmanager.HLAfederate");
  ASSERT_NE(federate, 0u);
  // The root's name may be given or left out; both spellings must lead to the same class handle.
  EXPECT_EQ(fdd.getObjectClassId(L"HLAobjectRoot.HLAmanager.HLAfederate"), federate);
  // Keep this list in step with the count checked after the loop: it holds 32 names.
  const wchar_t* federateAttributes[] = {
      L"HLAfederateHandle", L"HLAfederateName", L"HLAfederateType", L"HLAfederateHost", L"HLARTIversion",
      L"HLAFOMmoduleDesignatorList", L"HLAtimeConstrained", L"HLAtimeRegulating", L"HLAasynchronousDelivery",
      L"HLAfederateState", L"HLAtimeManagerState", L"HLAconveyRegionDesignatorSets", L"HLAconveyProducingFederate",
      L"HLAlogicalTime", L"HLAlookahead", L"HLAGALT", L"HLALITS", L"HLAROlength", L"HLATSOlength",
      L"HLAreflectionsReceived", L"HLAupdatesSent", L"HLAinteractionsReceived", L"HLAinteractionsSent",
      L"HLAobjectInstancesThatCanBeDeleted", L"HLAobjectInstancesUpdated", L"HLAobjectInstancesReflected",
      L"HLAobjectInstancesDeleted", L"HLAobjectInstancesRemoved", L"HLAobjectInstancesRegistered",
      L"HLAobjectInstancesDiscovered", L"HLAtimeGrantedTime", L"HLAtimeAdvancingTime"};
  for (const wchar_t* a : federateAttributes) {
    const std::uint32_t handle = fdd.getAttributeId(federate, a);
    // Failures in a loop don't show which entry was at fault, so the name is added to the message.
    // It is copied character by character into the UTF-16 string that narrow() takes, which is
    // enough for these ASCII names.
    EXPECT_NE(handle, 0u) << fomtest::narrow(std::u16string(a, a + std::wcslen(a)));
    // A new vector for each attribute, so that the result doesn't depend on whether the call
    // replaces the contents or appends to them.
    std::vector<std::uint32_t> dims;
    fdd.getAvailableDimensionsForAttribute(handle, dims);
    EXPECT_EQ(dims, (std::vector<std::uint32_t>{federateDim}));
  }
  // With the 32 names found above, this count leaves no room for an attribute that isn't listed.
  // HLAprivilegeToDeleteObject isn't in the list, so it must not be counted either.
  EXPECT_EQ(fdd.countAttributesInClass(federate), 32u);
  const std::uint32_t federation = fdd.getObjectClassId(L"HLAmanager.HLAfederation");
  ASSERT_NE(federation, 0u);
  // For the federation class only the presence of these names is checked; an additional attribute
  // would go unnoticed.
  for (const wchar_t* a : {L"HLAfederationName", L"HLAfederatesInFederation", L"HLARTIversion", L"HLAMIMdesignator",
                           L"HLAFOMmoduleDesignatorList", L"HLAcurrentFDD", L"HLAtimeImplementationName",
                           L"HLAlastSaveName", L"HLAlastSaveTime", L"HLAnextSaveName", L"HLAnextSaveTime",
                           L"HLAautoProvide"})
    EXPECT_NE(fdd.getAttributeId(federation, a), 0u);

  // One interaction class to look up, named relative to base, with the parameters expected of it.
  // HLAfederate is left out of the parameters because the loop below checks it for every entry.
  struct Interaction {
    std::wstring name;
    std::vector<std::wstring> parameters;
  };
  const std::wstring base = L"HLAmanager.HLAfederate.";
  // The names carry their HLAadjust, HLArequest or HLAservice branch, so the first one becomes
  // "HLAmanager.HLAfederate.HLAadjust.HLAsetTiming" once base is put in front. The listed
  // parameters must exist, but further ones would not be reported.
  std::vector<Interaction> served = {
      {L"HLAadjust.HLAsetTiming", {L"HLAreportPeriod"}},
      {L"HLAadjust.HLAmodifyAttributeState", {L"HLAobjectInstance", L"HLAattribute", L"HLAattributeState"}},
      {L"HLAadjust.HLAsetServiceReporting", {L"HLAreportingState"}},
      {L"HLAadjust.HLAsetExceptionReporting", {L"HLAreportingState"}},
      {L"HLAadjust.HLAsetSwitches", {L"HLAconveyRegionDesignatorSets", L"HLAconveyProducingFederate"}},
      {L"HLArequest.HLArequestPublications", {}},
      {L"HLArequest.HLArequestSubscriptions", {}},
      {L"HLArequest.HLArequestObjectInstancesThatCanBeDeleted", {}},
      {L"HLArequest.HLArequestObjectInstancesUpdated", {}},
      {L"HLArequest.HLArequestObjectInstancesReflected", {}},
      {L"HLArequest.HLArequestUpdatesSent", {}},
      {L"HLArequest.HLArequestInteractionsSent", {}},
      {L"HLArequest.HLArequestReflectionsReceived", {}},
      {L"HLArequest.HLArequestInteractionsReceived", {}},
      {L"HLArequest.HLArequestObjectInstanceInformation", {L"HLAobjectInstance"}},
      {L"HLArequest.HLArequestFOMmoduleData", {L"HLAFOMmoduleIndicator"}},
      {L"HLAservice.HLAresignFederationExecution", {L"HLAresignAction"}},
      {L"HLAservice.HLAsynchronizationPointAchieved", {L"HLAlabel"}},
      {L"HLAservice.HLAfederateSaveBegun", {}},
      {L"HLAservice.HLAfederateSaveComplete", {L"HLAsuccessIndicator"}},
      {L"HLAservice.HLAfederateRestoreComplete", {L"HLAsuccessIndicator"}},
      {L"HLAservice.HLApublishObjectClassAttributes", {L"HLAobjectClass", L"HLAattributeList"}},
      {L"HLAservice.HLAunpublishObjectClassAttributes", {L"HLAobjectClass", L"HLAattributeList"}},
      {L"HLAservice.HLApublishInteractionClass", {L"HLAinteractionClass"}},
      {L"HLAservice.HLAunpublishInteractionClass", {L"HLAinteractionClass"}},
      {L"HLAservice.HLAsubscribeObjectClassAttributes", {L"HLAobjectClass", L"HLAattributeList", L"HLAactive"}},
      {L"HLAservice.HLAunsubscribeObjectClassAttributes", {L"HLAobjectClass", L"HLAattributeList"}},
      {L"HLAservice.HLAsubscribeInteractionClass", {L"HLAinteractionClass", L"HLAactive"}},
      {L"HLAservice.HLAunsubscribeInteractionClass", {L"HLAinteractionClass"}},
      {L"HLAservice.HLAdeleteObjectInstance", {L"HLAobjectInstance", L"HLAtag", L"HLAtimeStamp"}},
      {L"HLAservice.HLAlocalDeleteObjectInstance", {L"HLAobjectInstance"}},
      {L"HLAservice.HLArequestAttributeTransportationTypeChange",
       {L"HLAobjectInstance", L"HLAattributeList", L"HLAtransportation"}},
      {L"HLAservice.HLArequestInteractionTransportationTypeChange", {L"HLAinteractionClass", L"HLAtransportation"}},
      {L"HLAservice.HLAunconditionalAttributeOwnershipDivestiture", {L"HLAobjectInstance", L"HLAattributeList"}},
      {L"HLAservice.HLAenableTimeRegulation", {L"HLAlookahead"}},
      {L"HLAservice.HLAdisableTimeRegulation", {}},
      {L"HLAservice.HLAenableTimeConstrained", {}},
      {L"HLAservice.HLAdisableTimeConstrained", {}},
      {L"HLAservice.HLAtimeAdvanceRequest", {L"HLAtimeStamp"}},
      {L"HLAservice.HLAtimeAdvanceRequestAvailable", {L"HLAtimeStamp"}},
      {L"HLAservice.HLAnextMessageRequest", {L"HLAtimeStamp"}},
      {L"HLAservice.HLAnextMessageRequestAvailable", {L"HLAtimeStamp"}},
      {L"HLAservice.HLAflushQueueRequest", {L"HLAtimeStamp"}},
      {L"HLAservice.HLAenableAsynchronousDelivery", {}},
      {L"HLAservice.HLAdisableAsynchronousDelivery", {}},
      {L"HLAservice.HLAmodifyLookahead", {L"HLAlookahead"}},
      {L"HLAservice.HLAchangeAttributeOrderType", {L"HLAobjectInstance", L"HLAattributeList", L"HLAsendOrder"}},
      {L"HLAservice.HLAchangeInteractionOrderType", {L"HLAinteractionClass", L"HLAsendOrder"}},
  };
  // These names are written without their branch, which is added just below.
  std::vector<Interaction> reports = {
      {L"HLAreportObjectClassPublication", {L"HLAnumberOfClasses", L"HLAobjectClass", L"HLAattributeList"}},
      {L"HLAreportInteractionPublication", {L"HLAinteractionClassList"}},
      {L"HLAreportObjectClassSubscription",
       {L"HLAnumberOfClasses", L"HLAobjectClass", L"HLAactive", L"HLAmaxUpdateRate", L"HLAattributeList"}},
      {L"HLAreportInteractionSubscription", {L"HLAinteractionClassList"}},
      {L"HLAreportObjectInstancesThatCanBeDeleted", {L"HLAobjectInstanceCounts"}},
      {L"HLAreportObjectInstancesUpdated", {L"HLAobjectInstanceCounts"}},
      {L"HLAreportObjectInstancesReflected", {L"HLAobjectInstanceCounts"}},
      {L"HLAreportUpdatesSent", {L"HLAtransportation", L"HLAupdateCounts"}},
      {L"HLAreportReflectionsReceived", {L"HLAtransportation", L"HLAreflectCounts"}},
      {L"HLAreportInteractionsSent", {L"HLAtransportation", L"HLAinteractionCounts"}},
      {L"HLAreportInteractionsReceived", {L"HLAtransportation", L"HLAinteractionCounts"}},
      {L"HLAreportObjectInstanceInformation",
       {L"HLAobjectInstance", L"HLAownedInstanceAttributeList", L"HLAregisteredClass", L"HLAknownClass"}},
      {L"HLAreportException", {L"HLAservice", L"HLAexception"}},
      {L"HLAreportServiceInvocation",
       {L"HLAservice", L"HLAsuccessIndicator", L"HLAsuppliedArguments", L"HLAreturnedArguments", L"HLAexception",
        L"HLAserialNumber"}},
      {L"HLAreportMOMexception", {L"HLAservice", L"HLAexception", L"HLAparameterError"}},
      {L"HLAreportFederateLost", {L"HLAfederateName", L"HLAtimeStamp", L"HLAfaultDescription"}},
      {L"HLAreportFOMmoduleData", {L"HLAFOMmoduleIndicator", L"HLAFOMmoduleData"}},
  };
  // Must come before the insert, which copies the entries. "HLAreportException" becomes
  // "HLAreport.HLAreportException", and the special case in the loop compares against this
  // prefixed form.
  for (Interaction& r : reports) r.name = L"HLAreport." + r.name;
  served.insert(served.end(), reports.begin(), reports.end());
  // Guards the tables themselves: 5 adjust, 11 request and 32 service entries make 48, and the
  // reports add 17. Adding or dropping an entry means changing these numbers too.
  ASSERT_EQ(served.size(), 48u + 17u);
  for (const Interaction& i : served) {
    const std::wstring name = base + i.name;
    const std::uint32_t cls = fdd.getInteractionClassId(name);
    // Fatal, since the parameter and dimension checks that follow mean nothing for class 0.
    ASSERT_NE(cls, 0u) << fomtest::narrow(std::u16string(name.begin(), name.end()));
    // Every one of them carries the federate parameter of HLAmanager.HLAfederate.
    EXPECT_NE(fdd.getParameterId(cls, L"HLAfederate"), 0u);
    for (const std::wstring& p : i.parameters)
      EXPECT_NE(fdd.getParameterId(cls, p), 0u) << fomtest::narrow(std::u16string(p.begin(), p.end()));
    std::vector<std::uint32_t> dims;
    fdd.getAvailableDimensionsForInteraction(cls, dims);
    // This report alone has the service group as a second dimension. The vectors are compared in
    // order, so the federate dimension has to come first.
    if (i.name == L"HLAreport.HLAreportServiceInvocation")
      EXPECT_EQ(dims, (std::vector<std::uint32_t>{federateDim, groupDim}));
    else
      EXPECT_EQ(dims, (std::vector<std::uint32_t>{federateDim}));
  }
  // The report class the manager gives directly has to be the very class found by its full name,
  // not merely some nonzero handle.
  EXPECT_EQ(fdd.getReportClass(), fdd.getInteractionClassId(base + L"HLAreport.HLAreportServiceInvocation"));
  for (const wchar_t* i : {L"HLAmanager.HLAfederation.HLAadjust.HLAsetSwitches",
                           L"HLAmanager.HLAfederation.HLArequest.HLArequestSynchronizationPoints",
                           L"HLAmanager.HLAfederation.HLArequest.HLArequestSynchronizationPointStatus",
                           L"HLAmanager.HLAfederation.HLArequest.HLArequestFOMmoduleData",
                           L"HLAmanager.HLAfederation.HLArequest.HLArequestMIMdata",
                           L"HLAmanager.HLAfederation.HLAreport.HLAreportSynchronizationPoints",
                           L"HLAmanager.HLAfederation.HLAreport.HLAreportSynchronizationPointStatus",
                           L"HLAmanager.HLAfederation.HLAreport.HLAreportFOMmoduleData",
                           L"HLAmanager.HLAfederation.HLAreport.HLAreportMIMdata"})
    EXPECT_NE(fdd.getInteractionClassId(i), 0u);
}

// Modules written against the standard MIM merge with ours only if our classes declare exactly
// its parameters: the status request names no synchronization point, the report does.
TEST_F(StandardMimTest, RequestSynchronizationPointStatusHasNoParameter) {
  auto module = read(homePath(kMim), true, fomtest::homeSchemaLocation());
  ASSERT_EQ(module->getStatus(), 0u) << log();
  FDDfragment built(*module, &logger, &texts);
  ASSERT_TRUE(built.isValid());
  auto mim = cached();
  ASSERT_TRUE(mim->isValid());
  const std::wstring request = L"HLAmanager.HLAfederation.HLArequest.HLArequestSynchronizationPointStatus";
  const std::wstring report = L"HLAmanager.HLAfederation.HLAreport.HLAreportSynchronizationPointStatus";
  // Both forms go through the same checks, so an error present in only one of them is still found.
  for (const FDDfragment* fragment : {&built, mim.get()}) {
    // Adds to each failure in this pass which of the two fragments was being checked.
    SCOPED_TRACE(fragment == &built ? "built from the module" : "the cache");
    FDDmanager fdd(true, fragment);
    const std::uint32_t cls = fdd.getInteractionClassId(request);
    ASSERT_NE(cls, 0u);
    // Neither its own nor one inherited from a superclass.
    for (std::uint32_t c = cls; c != 0; c = fdd.getSuperclassForInteractionClass(c)) {
      // The walk goes up from the request class and ends when the superclass call answers 0. This
      // branch lies under HLAfederation, so the HLAfederate parameter carried by the classes under
      // HLAmanager.HLAfederate must not turn up on the way.
      const std::wstring name = fdd.getInteractionClassName(c);
      EXPECT_EQ(fdd.getParameterCount(c), 0u) << fomtest::narrow(std::u16string(name.begin(), name.end()));
    }
    EXPECT_EQ(fdd.getParameterId(cls, L"HLAsyncPointName"), 0u);
    // Asks by number as well as by name. The number has the class in its upper 16 bits and 1 in
    // the lower ones: for class 5 it would be 0x50001.
    EXPECT_FALSE(fdd.isParameterInClass(cls, (cls << 16) | 1u));

    const std::uint32_t answer = fdd.getInteractionClassId(report);
    ASSERT_NE(answer, 0u);
    // The counterpart of the 0 expected above: the same parameter name is found on the report, so
    // the request's 0 can't come from a misspelt name.
    EXPECT_NE(fdd.getParameterId(answer, L"HLAsyncPointName"), 0u);
  }
}

// The Restaurant FOM module (ours, or the one written elsewhere: they name the third parameter
// of MainCourseServed differently) with the cached standard MIM.
void makesACompleteFdd(StandardMimTest& t, const std::string& module, const wchar_t* timeliness) {
  // This is a free function, not a test body, so it binds the fixture's members to the names the
  // tests use. A failed ASSERT returns from this function only; both tests call it as their last
  // statement, so nothing runs on after a failure.
  zorv::ResourceManager& texts = t.texts;
  Logger& logger = t.logger;
  const auto log = [&t] { return t.log(); };
  // Held in named strings because the list is given their c_str() pointers; declared before the
  // list, they outlive it.
  const std::string location = fomtest::homeSchemaLocation();
  const std::string cache = homePath(kCache);
  FOMmoduleList list(2, true, false, true, location.c_str(), true, L"", cache.c_str(), &logger, &texts);
  // Checked before the module is added, so that trouble in setting up the list isn't blamed on the
  // Restaurant module.
  ASSERT_EQ(list.getStatus(), FOMmoduleList::kGood);
  ASSERT_TRUE(list.addModule(fomtest::wide(module))) << log();
  EXPECT_EQ(list.getStatus(), FOMmoduleList::kGood);
  // The MIM counts as a module too, so a single added module makes 2.
  ASSERT_EQ(list.getModuleCount(), 2u);
  EXPECT_FALSE(list.getXMLcontent(1)->empty());
  FDDfragment* merged = list.getManagedFragment();
  ASSERT_NE(merged, nullptr);
  ASSERT_TRUE(merged->isCompleteFDD(true));

  // The federation FDD made from it, through its serialised form as a join receives it.
  FDDmanager made(true, merged);
  // The buffer is sized from the manager's own figure, and the call must then return exactly that
  // many bytes.
  std::vector<unsigned char> bytes(made.getSerializedSize());
  ASSERT_EQ(made.getSerialized(bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  // The new manager is owned here. Every check below runs on it rather than on made, so anything
  // lost in serialising or reading back shows up as a failed lookup.
  std::unique_ptr<FDDmanager> fdd(
      FDDmanager::createFromSerialized(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &logger, &texts));
  ASSERT_NE(fdd, nullptr);

  const std::uint32_t soda = fdd->getObjectClassId(L"Food.Drink.Soda");
  ASSERT_NE(soda, 0u);
  EXPECT_EQ(fdd->getObjectClassId(L"HLAobjectRoot.Food.Drink.Soda"), soda);
  EXPECT_NE(fdd->getAttributeId(soda, L"Flavor"), 0u);
  EXPECT_NE(fdd->getAttributeId(soda, L"NumberCups"), 0u);  // declared by Food.Drink
  EXPECT_EQ(fdd->getAttributeId(soda, L"HLAprivilegeToDeleteObject"), FDDmanager::attributePrivToDeleteId);
  std::vector<std::uint32_t> dims;
  fdd->getAvailableDimensionsForAttribute(fdd->getAttributeId(soda, L"Flavor"), dims);
  // The order matters here as well: SodaFlavor first, then BarQuantity.
  EXPECT_EQ(dims, (std::vector<std::uint32_t>{fdd->getDimensionId(L"SodaFlavor"), fdd->getDimensionId(L"BarQuantity")}));
  const std::uint32_t waiter = fdd->getObjectClassId(L"Employee.Waiter");
  ASSERT_NE(waiter, 0u);
  EXPECT_NE(fdd->getAttributeId(waiter, L"Efficiency"), 0u);
  EXPECT_NE(fdd->getAttributeId(waiter, L"PayRate"), 0u);
  // Attribute lookup must not reach across to an unrelated class: Flavor was found on Soda above,
  // but a Waiter has no such attribute and gets 0.
  EXPECT_EQ(fdd->getAttributeId(waiter, L"Flavor"), 0u);
  const std::uint32_t served = fdd->getInteractionClassId(L"CustomerTransactions.FoodServed.MainCourseServed");
  ASSERT_NE(served, 0u);
  // The caller supplies the third name, since it depends on which module was loaded.
  for (const wchar_t* p : {L"TemperatureOk", L"AccuracyOk", timeliness}) EXPECT_NE(fdd->getParameterId(served, p), 0u);
  EXPECT_NE(fdd->getInteractionClassId(L"CustomerTransactions.CustomerPays.ByCash"), 0u);
  EXPECT_NE(fdd->getTransportationType(L"LowLatency"), 0u);
  // The MIM is still all there, its classes first.
  EXPECT_EQ(fdd->getObjectClassId(L"HLAmanager"), 1u);
  EXPECT_NE(fdd->getReportClass(), 0u);
  EXPECT_TRUE(fdd->isAutoProvideRequired());
}

TEST_F(StandardMimTest, WithTheRestaurantFomMakesACompleteFdd) {
  makesACompleteFdd(*this, zorv::test::kRestaurantFom, L"TimelinessOk");
}

TEST_F(StandardMimTest, WithTheRestaurantFomWrittenElsewhereMakesACompleteFdd) {
  const std::string dir = fomtest::sharedFomDir();
  // Without the outside module the test is reported as skipped, not failed, and the skip returns
  // before the path is used.
  if (dir.empty()) GTEST_SKIP() << zorv::test::kNoOutsideFom;
  // The parameter is looked up by its exact name, so this spelling has to stay as the outside
  // module declares it.
  makesACompleteFdd(*this, dir + "/RestaurantFOMmodule.xml", L"TimlinessOk");
}

}  // namespace
