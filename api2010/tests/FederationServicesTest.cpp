// The federation-management and support services of the 2010 interface, called by a federate
// of this test process (through hlalink and the standard headers) against crc: create, list
// and destroy with each refusal, resign with each action, and the support services as tables
// against the joined Restaurant FDD.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>
#include <RTI/time/HLAfloat64Time.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ios>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

// Each wide character is cut down to one char, so this suits the ASCII names, paths and exception
// texts compared here; a character beyond that range would not survive.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
// Widens byte by byte without decoding, so a multi-byte character in a path or name would become
// several wide ones.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The class name of the interface exception a call throws; "" when it throws none.
std::string thrown(const std::function<void()>& call, std::string* text = nullptr) {
  // An exception from outside the rti1516e::Exception hierarchy is not caught here and goes on to
  // the test, which then fails with it.
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    // The text is written only when something was thrown; otherwise the caller's string keeps what
    // it held.
    if (text) *text = narrow(e.what());
    // Catching by reference keeps the dynamic type, so typeid names the class actually thrown
    // rather than the base. The parsing relies on the Itanium mangling, in which each part of a
    // qualified name is preceded by its length: NameNotFound is "N8rti1516e12NameNotFoundE".
    const std::string mangled = typeid(e).name();
    const std::size_t at = mangled.find("rti1516e");
    // The eight characters of "rti1516e" are stepped over, which leaves i on the length of the
    // class name. In "N8rti1516e12NameNotFoundE" at is 2, i starts at 10, the loop reads 12 and
    // moves i to 12, and the twelve characters from there are "NameNotFound".
    std::size_t i = at + 8, length = 0;
    while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
    return mangled.substr(i, length);
  }
  return "";
}

// The encoded form of a handle of a kind (1 federate ... 9 region): the tag, then the id, both
// least significant byte first.
rti1516e::VariableLengthData encoded(unsigned kind, unsigned long long id, bool wide = false) {
  unsigned char bytes[12] = {};
  // The kind sits in the low byte of the tag. Kind 1 gives 0x16AE0001, which the next loop lays
  // out as 01 00 AE 16.
  const unsigned tag = 0x16AE0000u + kind;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(tag >> (8 * i));
  // The short form carries 4 id bytes (8 bytes in all) and the wide one 8 (12 in all). An id above
  // 32 bits needs the wide form, since the short one drops its upper half.
  for (int i = 0; i < (wide ? 8 : 4); ++i) bytes[4 + i] = static_cast<unsigned char>(id >> (8 * i));
  return rti1516e::VariableLengthData(bytes, wide ? 12 : 8);
}

// Lower-case digits without a prefix, so 26 becomes "1a"; the federate lookup by its HLA_FDNAME_
// name is built from this.
std::wstring hex(unsigned long value) {
  std::wstringstream text;
  text << std::hex << value;
  return text.str();
}

// The LRC log files of the working folder, where this process's federates write theirs.
std::string lrcLogs() {
  // The files are joined in whatever order readdir gives them, so callers may search the result
  // for a piece of text but not rely on the order between files.
  std::string all;
  // A folder that cannot be opened gives an empty string, which a polling caller sees as "not
  // there yet".
  if (DIR* d = ::opendir(".")) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "lrc_", 4) == 0) all += zorv::test::readTextFile(e->d_name);
    ::closedir(d);
  }
  return all;
}

// The null ambassador supplies empty bodies for the other callbacks, so this class records just
// the federation lists, one text line for each report. Tests compare those lines as plain strings.
class Listener : public rti1516e::NullFederateAmbassador {
 public:
  void reportFederationExecutions(rti1516e::FederationExecutionInformationVector const& list) override {
    // An empty report stays "list"; each federation adds a space, its name, "=" and its time
    // implementation, as in "list WithMIM=HLAinteger64Time". With no implementation name the entry
    // ends at the "=".
    std::string line = "list";
    for (const auto& e : list)
      line += " " + narrow(e.federationExecutionName) + "=" + narrow(e.logicalTimeImplementationName);
    // The line is finished before the lock is taken, so the lock covers just the append.
    std::lock_guard<std::mutex> lock(m_lock);
    m_lists.push_back(line);
  }
  std::vector<std::string> lists() {
    // The caller gets a copy made under the lock and can count or read it while further reports
    // arrive.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lists;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lists;
};

// Every test gets its own Federation with a running crc and one ambassador that is connected but
// not joined. Creating, joining, resigning and destroying are left to the test body.
class FederationServices : public ::testing::Test {
 protected:
  void SetUp() override {
    restaurant = wide(zorv::test::kRestaurantFom);
    som = wide(zorv::test::kRestaurantSom);
    // The update rate and DDM groups are switched on because the support service test asks for
    // rates and dimensions; with those groups off, the calls are refused with RTIinternalError
    // before they look at anything.
    FederationConfig config;
    config.lrc =
        "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_UPDATE_RATES=ДА\nRTI_SERVICES.USE_DDM=ДА\n";
    federation = std::make_unique<Federation>(config);
    // A fatal failure here leaves SetUp before the connect, and gtest then skips the test body;
    // TearDown still runs, and its resets do no harm on a null rti.
    ASSERT_TRUE(federation->startCrc(crcOptions()));
    rti = connected(listener);
  }

  // Extra command line options for crc. SetUp calls this through the virtual table, so a derived
  // fixture can change how crc runs without repeating the set-up.
  virtual std::vector<std::string> crcOptions() const { return {}; }

  void TearDown() override {
    // The ambassador goes first, while the Federation that runs its crc still exists.
    rti.reset();
    federation.reset();
  }

  // The ambassador calls back into the object passed here, so that object must outlive the
  // returned pointer.
  std::unique_ptr<rti1516e::RTIambassador> connected(rti1516e::FederateAmbassador& ambassador) {
    rti1516e::RTIambassadorFactory factory;
    auto ambassadorOf = factory.createRTIambassador();
    // In the evoked model callbacks are delivered inside the evoke calls, so a test that waits for
    // one has to keep evoking.
    ambassadorOf->connect(ambassador, rti1516e::HLA_EVOKED);
    return ambassadorOf;
  }

  // The next list the federate is told.
  std::string nextList() {
    // The count is taken before the request, so a list from an earlier call cannot be mistaken for
    // the answer: with two lists stored, the wait ends when a third arrives.
    const std::size_t before = listener.lists().size();
    rti->listFederationExecutions();
    if (!waitUntil(
            [&] {
              // Evoking is part of the condition, because without it the report would never reach
              // the listener.
              rti->evokeMultipleCallbacks(0.02, 0.05);
              return listener.lists().size() > before;
            },
            10000))
      return "no list";
    return listener.lists().back();
  }

  std::wstring restaurant, som;
  std::unique_ptr<Federation> federation;
  // Declared before rti and therefore destroyed after it, which keeps the callback target alive as
  // long as the ambassador.
  Listener listener;
  std::unique_ptr<rti1516e::RTIambassador> rti;
};

// Goes from an empty list through one federation to an empty list again. In between, the refusals
// run as a table while a second federate holds the federation, and the list is read again to show
// that they changed nothing.
TEST_F(FederationServices, CreateListAndDestroyWithEachRefusal) {
  EXPECT_EQ("list", nextList());
  rti->createFederationExecution(L"Restaurant", restaurant);
  // The federation was created without naming a time implementation, and the list reports that as
  // nothing after the "=".
  EXPECT_EQ("list Restaurant=", nextList());
  // A start tag cut off before its end is not well-formed XML. This file exists and fails in the
  // reading, while missing.xml in the rows below is never written and fails in the opening.
  zorv::test::writeTextFile(federation->file("broken.xml"), "<objectModel");

  // A second federate is a member while the refusals are tried.
  rti1516e::NullFederateAmbassador memberCallbacks;
  auto member = connected(memberCallbacks);
  // The membership serves two rows: Restaurant cannot be destroyed while a federate is joined, and
  // the name "member" cannot be taken by another.
  member->joinFederationExecution(L"member", L"Waiter", L"Restaurant");

  // exception is the exact class name, while text need only occur somewhere in the message, so
  // paths and other detail around it may vary.
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* exception;
    const char* text;
  };
  // The lambdas capture by reference and run in the loop below, so building the table calls no
  // service. The create rows use the unused name "Other", apart from the one that must meet an
  // existing federation, so that a duplicate name cannot hide the refusal meant.
  const Row rows[] = {
      {"exists", [&] { rti->createFederationExecution(L"Restaurant", restaurant); },
       "FederationExecutionAlreadyExists", "Restaurant exists"},
      {"does not exist", [&] { rti->destroyFederationExecution(L"Nowhere"); }, "FederationExecutionDoesNotExist",
       "Nowhere does not exist"},
      {"federates joined", [&] { rti->destroyFederationExecution(L"Restaurant"); }, "FederatesCurrentlyJoined",
       "Restaurant"},
      {"module missing",
       [&] { rti->createFederationExecution(L"Other", wide(federation->file("missing.xml"))); }, "CouldNotOpenFDD",
       "cannot be opened"},
      {"module invalid", [&] { rti->createFederationExecution(L"Other", wide(federation->file("broken.xml"))); },
       "ErrorReadingFDD", "cannot be read"},
      // A document of the 2000 form is told as such, and which form this interface reads.
      {"module of the 2000 form",
       [&] {
         rti->createFederationExecution(L"Other", wide(ZORV_TEST_SOURCE_DIR "/examples/first/Greetings2000.xml"));
       },
       "ErrorReadingFDD", "is an IEEE 1516-2000 document (every value an XML attribute, objectModel carrying name "
       "and version); the IEEE 1516-2010 interface reads the IEEE 1516-2010 form"},
      {"inconsistent module",
       [&] { rti->createFederationExecution(L"Other", std::vector<std::wstring>{restaurant, som}); },
       "InconsistentFDD", "RestaurantTestSOM.xml"},
      {"no time implementation", [&] { rti->createFederationExecution(L"Other", restaurant, L"Sundial"); },
       "CouldNotCreateLogicalTimeFactory", "Sundial"},
      {"MIM named as the standard MIM",
       [&] { rti->createFederationExecutionWithMIM(L"Other", {restaurant}, L"HLAstandardMIM.xml"); },
       "DesignatorIsHLAstandardMIM", "standard MIM"},
      {"inconsistent module at the join",
       [&] { rti->joinFederationExecution(L"late", L"Cook", L"Restaurant", std::vector<std::wstring>{som}); },
       "InconsistentFDD", "RestaurantTestSOM.xml"},
      {"name in use", [&] { rti->joinFederationExecution(L"member", L"Cook", L"Restaurant"); },
       "FederateNameAlreadyInUse", "\"member\" is in use"},
      {"join to none", [&] { rti->joinFederationExecution(L"late", L"Cook", L"Nowhere"); },
       "FederationExecutionDoesNotExist", "Nowhere does not exist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text;
    // If the call throws nothing, thrown gives "" and text stays empty, so both expectations fail
    // and the trace names the row.
    EXPECT_EQ(row.exception, thrown(row.call, &text));
    EXPECT_NE(std::string::npos, text.find(row.text)) << text;
  }
  // A refused create that had still left "Other" behind would show up here as a second entry.
  EXPECT_EQ("list Restaurant=", nextList());

  // The destroy on the next line would be refused with FederatesCurrentlyJoined if the member
  // stayed.
  member->resignFederationExecution(rti1516e::NO_ACTION);
  rti->destroyFederationExecution(L"Restaurant");
  EXPECT_EQ("list", nextList());
  // A MIM module given by the federate (the standard one under another name) takes the place
  // of the cached standard MIM.
  ASSERT_TRUE(zorv::test::writeTextFile(
      federation->file("mim.xml"), zorv::test::readTextFile(std::string(ZORV_TEST_HOME) + "/resources/xml/HLAstandardMIM.xml")));
  rti->createFederationExecutionWithMIM(L"WithMIM", {restaurant}, wide(federation->file("mim.xml")),
                                        L"HLAinteger64Time");
  // Here the time implementation was named at the creation, so it follows the "=", unlike in the
  // Restaurant entry above.
  EXPECT_EQ("list WithMIM=HLAinteger64Time", nextList());
  rti->destroyFederationExecution(L"WithMIM");
}

// One federate joins and resigns once for each action under the same name. A resign that did not
// free the name would make the next join fail with FederateNameAlreadyInUse.
TEST_F(FederationServices, ResignWithEachActionReachesTheCrc) {
  rti->createFederationExecution(L"Restaurant", restaurant);
  const rti1516e::ResignAction actions[] = {
      rti1516e::UNCONDITIONALLY_DIVEST_ATTRIBUTES, rti1516e::DELETE_OBJECTS,
      rti1516e::CANCEL_PENDING_OWNERSHIP_ACQUISITIONS, rti1516e::DELETE_OBJECTS_THEN_DIVEST,
      rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST, rti1516e::NO_ACTION};
  for (rti1516e::ResignAction action : actions) {
    SCOPED_TRACE(static_cast<int>(action));
    const rti1516e::FederateHandle me = rti->joinFederationExecution(L"resigner", L"Waiter", L"Restaurant");
    rti->resignFederationExecution(action);
    const std::string line = "Federate " + narrow(me.toString()) + " left federation execution \"Restaurant\"";
    // The closing ";" ends the number, so action 1 could not be matched by a longer number that
    // begins with 1.
    const std::string tail = "with resign action " + std::to_string(static_cast<int>(action)) + ";";
    // crc is a process of its own and may write its line after the resign has returned, hence the
    // polling instead of a single look.
    EXPECT_TRUE(waitUntil(
        [&] {
          const std::string log = federation->crcLog();
          // The action is searched from the place where this federate's line begins, so an action
          // logged earlier for another round does not count.
          const std::size_t at = log.find(line);
          return at != std::string::npos && log.find(tail, at) != std::string::npos;
        },
        10000))
        << federation->crcLog();
    // The federate's own side must have left too: a support service now refuses it, even for its
    // former handle.
    EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getFederateName(me); }));
  }
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->resignFederationExecution(rti1516e::NO_ACTION); }));
  // Joined again so that the next refusal is about the action; without a membership the answer is
  // the one checked just above.
  rti->joinFederationExecution(L"resigner", L"Waiter", L"Restaurant");
  // The value 6 is not among the actions tried above. The refused call leaves the federate joined,
  // which is why a proper resign must follow before the destroy.
  EXPECT_EQ("InvalidResignAction", thrown([&] { rti->resignFederationExecution(static_cast<rti1516e::ResignAction>(6)); }));
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  rti->destroyFederationExecution(L"Restaurant");
}

// Runs as one long session: refusals before the join, then lookups, refusals, ranges, decoding,
// time factory and switches as a member, then a refusal after the resign. Handles fetched early
// are used again further down, so the order of the blocks matters.
TEST_F(FederationServices, SupportServicesAnswerFromTheJoinedRestaurantFdd) {
  // Before the join nothing answers.
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getObjectClassHandle(L"Customer"); }));
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getOrderType(L"Receive"); }));
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getTimeFactory(); }));
  // Even the bytes of a default handle bring the membership refusal, not a decoding error, so
  // membership is looked at first.
  EXPECT_EQ("FederateNotExecutionMember",
            thrown([&] { rti->decodeFederateHandle(rti1516e::FederateHandle().encode()); }));
  rti->createFederationExecution(L"Restaurant", restaurant);
  const rti1516e::FederateHandle me = rti->joinFederationExecution(L"looker", L"Waiter", L"Restaurant");

  // Names and handles, both ways.
  const rti1516e::ObjectClassHandle employee = rti->getObjectClassHandle(L"Employee");
  const rti1516e::ObjectClassHandle waiter = rti->getObjectClassHandle(L"HLAobjectRoot.Employee.Waiter");
  // The root may be left out of a class name, but the parents below it may not: "Employee.Waiter"
  // is found, while the table below has "Waiter" alone refused.
  EXPECT_EQ(waiter, rti->getObjectClassHandle(L"Employee.Waiter"));
  EXPECT_EQ(L"HLAobjectRoot.Employee.Waiter", rti->getObjectClassName(waiter));
  // The round trip compares handles, not names, so it holds whatever spelling the name service
  // gives the root class.
  EXPECT_EQ(rti->getObjectClassHandle(L"HLAobjectRoot"), rti->getObjectClassHandle(rti->getObjectClassName(rti->getObjectClassHandle(L"HLAobjectRoot"))));
  const rti1516e::AttributeHandle payRate = rti->getAttributeHandle(employee, L"PayRate");
  // An inherited attribute has one handle, whether it is asked for through the class that declares
  // it or through a subclass.
  EXPECT_EQ(payRate, rti->getAttributeHandle(waiter, L"PayRate"));
  EXPECT_EQ(L"PayRate", rti->getAttributeName(waiter, payRate));
  // Efficiency belongs to Waiter and not to Employee; the refusals below use it to show that a
  // parent does not know its subclass's attributes.
  const rti1516e::AttributeHandle efficiency = rti->getAttributeHandle(waiter, L"Efficiency");
  const rti1516e::InteractionClassHandle served =
      rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed.MainCourseServed");
  // The ancestor of the served class lacks TemperatureOk, which the two parameter refusals below
  // depend on.
  const rti1516e::InteractionClassHandle transactions = rti->getInteractionClassHandle(L"CustomerTransactions");
  EXPECT_EQ(L"HLAinteractionRoot.CustomerTransactions.FoodServed.MainCourseServed",
            rti->getInteractionClassName(served));
  const rti1516e::ParameterHandle temperature = rti->getParameterHandle(served, L"TemperatureOk");
  EXPECT_EQ(L"TemperatureOk", rti->getParameterName(served, temperature));
  const rti1516e::DimensionHandle waiterId = rti->getDimensionHandle(L"WaiterId");
  EXPECT_EQ(L"WaiterId", rti->getDimensionName(waiterId));
  EXPECT_EQ(20ul, rti->getDimensionUpperBound(waiterId));
  EXPECT_EQ(rti1516e::DimensionHandleSet{waiterId}, rti->getAvailableDimensionsForInteractionClass(served));
  const rti1516e::ObjectClassHandle soda = rti->getObjectClassHandle(L"Food.Drink.Soda");
  // Both sides are sets, so the order in which the dimensions are named does not matter.
  EXPECT_EQ((rti1516e::DimensionHandleSet{rti->getDimensionHandle(L"SodaFlavor"), rti->getDimensionHandle(L"BarQuantity")}),
            rti->getAvailableDimensionsForClassAttribute(soda, rti->getAttributeHandle(soda, L"Flavor")));
  EXPECT_DOUBLE_EQ(10.56, rti->getUpdateRateValue(L"Low"));
  EXPECT_DOUBLE_EQ(60.0, rti->getUpdateRateValue(L"Hi"));
  const wchar_t* transports[] = {L"HLAreliable", L"HLAbestEffort", L"HLAlowLatencyReliable",
                                 L"HLAlowLatencyBestEffort", L"HLABulkVolumeReliable", L"HLABulkVolumeBestEffort",
                                 L"LowLatency"};
  // Transportation types count from 1 and the array from 0, so type 7 is transports[6],
  // "LowLatency". The casts are needed because the loop runs over plain numbers.
  for (int t = 1; t <= 7; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(transports[t - 1], rti->getTransportationName(static_cast<rti1516e::TransportationType>(t)));
    EXPECT_EQ(t, static_cast<int>(rti->getTransportationType(transports[t - 1])));
  }
  EXPECT_EQ(L"looker", rti->getFederateName(me));
  EXPECT_EQ(me, rti->getFederateHandle(L"looker"));
  // A federate also answers to a name made of a fixed prefix and its normalised handle in hex; a
  // handle normalised to 26 would be "HLA_FDNAME_1a".
  EXPECT_EQ(me, rti->getFederateHandle(L"HLA_FDNAME_" + hex(rti->normalizeFederateHandle(me))));

  // Refusals.
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* exception;
  };
  // Decoding checks the form of the bytes, not whether the class exists. The handle 1000 is
  // therefore made without complaint, and the refusal comes when its name is asked for.
  const rti1516e::ObjectClassHandle noClass = rti->decodeObjectClassHandle(encoded(2, 1000));
  // The near misses matter most here: another letter case, a missing parent, a member known only
  // further down the tree, and the transportation values 0 and 8 on either side of the valid 1 to
  // 7. A well-formed but unknown federate handle and a default one are refused with different
  // exceptions.
  const Row rows[] = {
      {"class name in another case", [&] { rti->getObjectClassHandle(L"employee"); }, "NameNotFound"},
      {"class name without its parent", [&] { rti->getObjectClassHandle(L"Waiter"); }, "NameNotFound"},
      {"unknown class handle", [&] { rti->getObjectClassName(noClass); }, "InvalidObjectClassHandle"},
      {"attribute of a subclass", [&] { rti->getAttributeName(employee, efficiency); }, "AttributeNotDefined"},
      {"attribute name unknown", [&] { rti->getAttributeHandle(employee, L"Efficiency"); }, "NameNotFound"},
      {"interaction name unknown", [&] { rti->getInteractionClassHandle(L"FoodServed"); }, "NameNotFound"},
      {"parameter of a subclass", [&] { rti->getParameterName(transactions, temperature); },
       "InteractionParameterNotDefined"},
      {"parameter name unknown", [&] { rti->getParameterHandle(transactions, L"TemperatureOk"); }, "NameNotFound"},
      {"dimension name unknown", [&] { rti->getDimensionHandle(L"Flavor"); }, "NameNotFound"},
      {"update rate unknown", [&] { rti->getUpdateRateValue(L"Medium"); }, "InvalidUpdateRateDesignator"},
      {"transportation name unknown", [&] { rti->getTransportationType(L"Reliable"); }, "InvalidTransportationName"},
      {"transportation 0", [&] { rti->getTransportationName(static_cast<rti1516e::TransportationType>(0)); },
       "InvalidTransportationType"},
      {"transportation 8", [&] { rti->getTransportationName(static_cast<rti1516e::TransportationType>(8)); },
       "InvalidTransportationType"},
      {"federate name unknown", [&] { rti->getFederateHandle(L"nobody"); }, "NameNotFound"},
      {"federate handle unknown",
       [&] { rti->getFederateName(rti->decodeFederateHandle(encoded(1, 1000))); },
       "FederateHandleNotKnown"},
      {"federate handle default", [&] { rti->getFederateName(rti1516e::FederateHandle()); }, "InvalidFederateHandle"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.exception, thrown(row.call));
  }

  // Order types: the two names exactly, any other spelling refused.
  EXPECT_EQ(rti1516e::TIMESTAMP, rti->getOrderType(L"TimeStamp"));
  EXPECT_EQ(rti1516e::RECEIVE, rti->getOrderType(L"Receive"));
  EXPECT_EQ(L"Receive", rti->getOrderName(rti1516e::RECEIVE));
  EXPECT_EQ(L"TimeStamp", rti->getOrderName(rti1516e::TIMESTAMP));
  // Case, leading and trailing blanks and the empty name are each tried, so a lookup that trims or
  // ignores case would fail here.
  for (const wchar_t* name : {L"timestamp", L"TIMESTAMP", L"receive", L" Receive", L"Receive ", L""}) {
    SCOPED_TRACE(narrow(name));
    std::string text;
    EXPECT_EQ("InvalidOrderName", thrown([&] { rti->getOrderType(name); }, &text));
    // The message must quote the name as given, which makes a stray blank visible; for the empty
    // name the text looked for is two quotes in a row.
    EXPECT_NE(std::string::npos, text.find("\"" + narrow(name) + "\"")) << text;
  }
  for (int type : {0, 3}) EXPECT_EQ("InvalidOrderType", thrown([&] { rti->getOrderName(static_cast<rti1516e::OrderType>(type)); }));

  // Normalisation ranges.
  auto federateHandle = [&](unsigned id) { return rti->decodeFederateHandle(encoded(1, id)); };
  EXPECT_EQ(1ul, rti->normalizeFederateHandle(federateHandle(1)));
  // 1000 is the top of the range and is normalised by its number alone; the table above has the
  // same handle refused by getFederateName as not known.
  EXPECT_EQ(1000ul, rti->normalizeFederateHandle(federateHandle(1000)));
  for (unsigned id : {0u, 1001u}) {
    SCOPED_TRACE(id);
    // Decoding accepts 0 and 1001, and the refusal is the normalisation's own; a failed decode
    // would show as CouldNotDecode instead.
    EXPECT_EQ("InvalidFederateHandle", thrown([&] { rti->normalizeFederateHandle(federateHandle(id)); }));
  }
  EXPECT_EQ("InvalidFederateHandle", thrown([&] { rti->normalizeFederateHandle(rti1516e::FederateHandle()); }));
  for (int group = 0; group <= 6; ++group)
    EXPECT_EQ(static_cast<unsigned long>(group), rti->normalizeServiceGroup(static_cast<rti1516e::ServiceGroup>(group)));
  std::string text;
  EXPECT_EQ("InvalidServiceGroup", thrown([&] { rti->normalizeServiceGroup(static_cast<rti1516e::ServiceGroup>(7)); }, &text));
  EXPECT_NE(std::string::npos, text.find("7")) << text;

  // Decoding: each service takes its own kind exactly; a wrong size or tag is refused.
  const rti1516e::VariableLengthData federateBytes = federateHandle(5000).encode();
  // An id of 5000 lies beyond what can be normalised and still survives encoding and decoding, so
  // the two limits are separate.
  EXPECT_EQ(federateHandle(5000), rti->decodeFederateHandle(federateBytes));
  EXPECT_EQ(employee, rti->decodeObjectClassHandle(employee.encode()));
  EXPECT_EQ(served, rti->decodeInteractionClassHandle(served.encode()));
  EXPECT_EQ(payRate, rti->decodeAttributeHandle(payRate.encode()));
  EXPECT_EQ(temperature, rti->decodeParameterHandle(temperature.encode()));
  EXPECT_EQ(waiterId, rti->decodeDimensionHandle(waiterId.encode()));
  // An id above 32 bits shows that both halves are kept: 2 * 4294967296 + 7 is 8589934599, the
  // number expected in the next two checks.
  const rti1516e::VariableLengthData regionBytes = encoded(9, (2ull << 32) | 7, true);
  EXPECT_EQ(L"8589934599", rti->decodeRegionHandle(regionBytes).toString());
  EXPECT_EQ(L"8589934599", rti->decodeMessageRetractionHandle(encoded(8, (2ull << 32) | 7, true)).toString());
  // 0x20001 is 2 * 65536 + 1, or 131073, and fits the short form.
  EXPECT_EQ(L"131073", rti->decodeObjectInstanceHandle(encoded(4, 0x20001)).toString());
  struct Bad {
    const char* name;
    std::function<void()> call;
  };
  const std::string shortBytes(federateBytes.size() - 1, '\0');
  // Size and tag are both tried. Region bytes are 12 long with kind 9 and federate bytes 8 long
  // with kind 1, the next rows miss the size by one byte either way, and the last has no bytes at
  // all.
  const Bad bad[] = {
      {"region bytes as a federate", [&] { rti->decodeFederateHandle(regionBytes); }},
      {"federate bytes as a region", [&] { rti->decodeRegionHandle(federateBytes); }},
      {"one byte short", [&] { rti->decodeFederateHandle(rti1516e::VariableLengthData(federateBytes.data(), 7)); }},
      {"one byte long",
       [&] {
         // The eight real bytes are copied before one is appended, so the decoder gets nine
         // readable bytes whose first eight are valid.
         std::string longer(static_cast<const char*>(federateBytes.data()), 8);
         longer += '\0';
         rti->decodeFederateHandle(rti1516e::VariableLengthData(longer.data(), 9));
       }},
      {"class bytes as an attribute", [&] { rti->decodeAttributeHandle(employee.encode()); }},
      {"nothing", [&] { rti->decodeDimensionHandle(rti1516e::VariableLengthData()); }},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ("CouldNotDecode", thrown(row.call));
  }

  // The time factory of the federation, a new one each call.
  std::unique_ptr<rti1516e::LogicalTimeFactory> one = rti->getTimeFactory();
  std::unique_ptr<rti1516e::LogicalTimeFactory> two = rti->getTimeFactory();
  // Fatal, because the lines below use the factories.
  ASSERT_TRUE(one && two);
  // Both factories are alive at this point, so different addresses prove different objects.
  EXPECT_NE(one.get(), two.get());
  // The federation was created without a time implementation, and this is the one its members get.
  EXPECT_EQ(L"HLAfloat64Time", one->getName());

  // The directive of the FOM (CancelThenDeleteThenDivest), changed by the federate.
  EXPECT_EQ(rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST, rti->getAutomaticResignDirective());
  rti->setAutomaticResignDirective(rti1516e::DELETE_OBJECTS);
  EXPECT_EQ(rti1516e::DELETE_OBJECTS, rti->getAutomaticResignDirective());
  EXPECT_EQ("InvalidResignAction",
            thrown([&] { rti->setAutomaticResignDirective(static_cast<rti1516e::ResignAction>(6)); }));
  // The change must reach crc as well, which logs the directive by number; DELETE_OBJECTS is 1.
  EXPECT_TRUE(waitUntil(
      [&] { return federation->crcLog().find("sets its automatic resign directive to 1") != std::string::npos; },
      10000))
      << federation->crcLog();

  // The switches the FOM turned on refuse to be turned on again.
  EXPECT_EQ("ObjectClassRelevanceAdvisorySwitchIsOn", thrown([&] { rti->enableObjectClassRelevanceAdvisorySwitch(); }));
  EXPECT_EQ("InteractionRelevanceAdvisorySwitchIsOn", thrown([&] { rti->enableInteractionRelevanceAdvisorySwitch(); }));
  // This switch starts off, so the first call must pass and the second be refused; the disable
  // then puts it back.
  rti->enableAttributeScopeAdvisorySwitch();
  EXPECT_EQ("AttributeScopeAdvisorySwitchIsOn", thrown([&] { rti->enableAttributeScopeAdvisorySwitch(); }));
  rti->disableAttributeScopeAdvisorySwitch();
  EXPECT_EQ("AttributeRelevanceAdvisorySwitchIsOff", thrown([&] { rti->disableAttributeRelevanceAdvisorySwitch(); }));

  rti->resignFederationExecution(rti1516e::NO_ACTION);
  // Even a name the federate could look up a moment ago is refused once it has resigned.
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getTransportationType(L"HLAreliable"); }));
  rti->destroyFederationExecution(L"Restaurant");
}

// The same requests are sent before and after the join, and the answers are then counted in crc's
// log. One answer too many would mean that an earlier request had been answered after all.
TEST_F(FederationServices, MonitoringRequestsAreAnsweredOnlyByAJoinedFederate) {
  // The abonent of this test's federate, as crc logged its connect.
  const std::string log = federation->crcLog();
  // The comma belongs to the search text: it keeps type 1 from matching types such as 181 or 152.
  const std::size_t connect = log.find("Message type 1,");
  ASSERT_NE(std::string::npos, connect) << log;
  // Adding 5 steps over "from " itself, and the value runs up to the next blank: "from 12 " would
  // give "12".
  const std::size_t from = log.find("from ", connect) + 5;
  const std::string abonent = log.substr(from, log.find(' ', from) - from);
  // Asked before the join: no answer (each dropped as the federate's log says), and none
  // comes later.
  ASSERT_TRUE(federation->control("monitor " + abonent + " 187"));
  ASSERT_TRUE(federation->control("monitor " + abonent + " 180"));
  // 180 is the later of the two requests, so its line in the federate's log is the one to wait for
  // before joining.
  ASSERT_TRUE(waitUntil([] { return lrcLogs().find("Message 180 arrives while the federate is not joined") !=
                                    std::string::npos; },
                        10000))
      << federation->crcLog();
  rti->createFederationExecution(L"Restaurant", restaurant);
  const rti1516e::FederateHandle me = rti->joinFederationExecution(L"watched", L"Cook", L"Restaurant");
  // The trailing blank lets each request append its message number directly.
  const std::string member = "monitor federate 1 " + narrow(me.toString()) + " ";
  // Gives the answer to request 187 something to carry: "lunch" is looked for in the log after
  // message 188.
  rti->registerFederationSynchronizationPoint(L"lunch", rti1516e::VariableLengthData());
  ASSERT_TRUE(waitUntil(
      [&] {
        rti->evokeMultipleCallbacks(0.02, 0.05);
        return federation->crcLog().find("registered by federate") != std::string::npos;
      },
      10000));
  // One more round of callbacks after crc has logged the registration, so that what follows from
  // it can be delivered before the state is asked for.
  rti->evokeMultipleCallbacks(0.2, 0.2);
  ASSERT_TRUE(federation->control(member + "187"));
  ASSERT_TRUE(waitUntil([&] { return federation->crcLog().find("Message type 188,") != std::string::npos; }, 10000))
      << federation->crcLog();
  ASSERT_TRUE(federation->control(member + "180"));
  ASSERT_TRUE(federation->control(member + "151"));
  ASSERT_TRUE(waitUntil([&] { return federation->crcLog().find("Message type 152,") != std::string::npos; }, 10000))
      << federation->crcLog();
  // One copy of the log, taken after the last answer awaited, serves the counts below, so they all
  // judge the same text.
  const std::string answers = federation->crcLog();
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after each hit and ends at npos; text that does not occur
    // counts 0.
    for (std::size_t at = answers.find(what); at != std::string::npos; at = answers.find(what, at + 1)) ++n;
    return n;
  };
  // Exactly one each: 188 answers 187, 181 answers 180 and 152 answers 151. The first two were
  // also asked for before the join, and a late answer would make them 2.
  EXPECT_EQ(1u, count("Message type 188,")) << answers;
  EXPECT_EQ(1u, count("Message type 181,")) << answers;
  EXPECT_EQ(1u, count("Message type 152,")) << answers;
  // If message 188 were absent, the inner search would give npos, the outer one would start there
  // and find nothing, and the check would fail.
  EXPECT_NE(std::string::npos, answers.find("lunch", answers.find("Message type 188,"))) << answers;
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  rti->destroyFederationExecution(L"Restaurant");
}

// crc damages the FDD of every join answer: the federate cannot complete its joins.
class DamagedJoins : public FederationServices {
 protected:
  // SetUp reads this before it starts crc, so the damage is in force from the first join.
  std::vector<std::string> crcOptions() const override { return {"--damage-join-fdd"}; }
};

TEST_F(DamagedJoins, AJoinThatCannotBeCompletedLeavesNoMemberBehind) {
  rti->createFederationExecution(L"Restaurant", restaurant);
  // The second attempt uses the same name, so a first one that left its member behind at crc would
  // be refused for the name instead of failing the same way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ("RTIinternalError", thrown([&] { rti->joinFederationExecution(L"ghost", L"Waiter", L"Restaurant"); }));
    // On the federate's side a failed join counts as no join at all.
    EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getFederateHandle(L"ghost"); }));
  }
  // The CRC was told each time: the name was free for the second attempt, and nobody is
  // left to keep the federation from being destroyed.
  EXPECT_EQ(std::string::npos, federation->crcLog().find("the name is in use")) << federation->crcLog();
  // A ghost member would make this throw FederatesCurrentlyJoined, and the uncaught exception
  // would fail the test.
  rti->destroyFederationExecution(L"Restaurant");
  EXPECT_EQ("list", nextList());
}

}  // namespace
