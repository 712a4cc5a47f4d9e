// The save and restore services of the 2000 interface, from two federates of this process
// (zorvlink, zorvclock and the standard headers) against crc: each service's refusals in each
// state with their exceptions and texts, the time form's checks at their limit, and the 2000
// callback forms of a save, a failed save, a restore and a failed restore, and callbacks of the
// federate that throw.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using a2000::at;
using a2000::check;
using a2000::interval;
using a2000::narrow;
using a2000::Refusal;
using a2000::thrown;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

const std::string kNotConnected = "The federate is not connected";
const std::string kNotJoined = "The federate is not joined to a federation execution";
const std::string kSaving = "A federation save is in progress";
const std::string kRestoring = "A federation restore is in progress";
const std::string kWrongState = "The federation save or restore is not in the state this needs";
const std::string kPending = "A federation restore requested earlier has not been answered yet";

// Writes down the save and restore callbacks, one line each.
class Saver : public rti1516::NullFederateAmbassador {
 public:
  void timeRegulationEnabled(rti1516::LogicalTime const&) override { note("regulating"); }
  void initiateFederateSave(std::wstring const& label) override { note("initiate save " + narrow(label)); }
  void initiateFederateSave(std::wstring const& label, rti1516::LogicalTime const& time) override {
    note("initiate save " + narrow(label) + " at " + narrow(time.toString()));
  }
  void federationSaved() override { note("saved"); }
  void federationNotSaved(rti1516::SaveFailureReason reason) override {
    note("not saved " + std::to_string(static_cast<int>(reason)));
  }
  void federationSaveStatusResponse(rti1516::FederateHandleSaveStatusPairVector const& statuses) override {
    std::string line = "save status";
    for (const auto& s : statuses) line += " " + narrow(s.first.toString()) + "=" + std::to_string(s.second);
    note(line);
  }
  void requestFederationRestoreSucceeded(std::wstring const& label) override {
    note("restore request succeeded " + narrow(label));
  }
  void requestFederationRestoreFailed(std::wstring const& label) override {
    note("restore request failed " + narrow(label));
  }
  void federationRestoreBegun() override { note("restore begun"); }
  void initiateFederateRestore(std::wstring const& label, rti1516::FederateHandle handle,
                               std::wstring const& name) override {
    note("initiate restore " + narrow(label) + " " + narrow(handle.toString()) + " " + narrow(name));
  }
  void federationRestored() override { note("restored"); }
  void federationNotRestored(rti1516::RestoreFailureReason reason) override {
    note("not restored " + std::to_string(static_cast<int>(reason)));
  }
  void federationRestoreStatusResponse(rti1516::FederateRestoreStatusVector const& statuses) override {
    std::string line = "restore status";
    for (const auto& s : statuses)
      line += " " + narrow(s.preRestoreHandle.toString()) + ">" + narrow(s.postRestoreHandle.toString()) + "=" +
              std::to_string(s.status);
    note(line);
  }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }
  // The next callback whose line starts with this throws, after its line is written: 1 a
  // FederateInternalError, 2 a std::runtime_error.
  void throwOnce(const std::string& prefix, int kind) {
    std::lock_guard<std::mutex> lock(m_lock);
    throwIn = prefix;
    throwKind = kind;
  }

 private:
  void note(const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_lines.push_back(line);
      if (throwIn.empty() || line.rfind(throwIn, 0) != 0) return;
      throwIn.clear();
    }
    if (throwKind == 1) throw rti1516::FederateInternalError(L"the federate fails");
    throw std::runtime_error("the federate fails otherwise");
  }
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
  std::string throwIn;
  int throwKind = 0;
};

struct Member {
  Saver saver;
  std::unique_ptr<rti1516::RTIambassador> rti;
  rti1516::FederateHandle handle;
  std::size_t seen = 0;
  // What a callback threw that came out of the evoke.
  std::string passedOn;

  // Evokes callbacks until a line starting with the prefix comes; that line ("" when none).
  std::string hears(const std::string& prefix) {
    const std::size_t i = a2000::evokeUntilLine(*rti, [this] { return saver.lines(); }, seen, prefix, &passedOn);
    const std::vector<std::string> all = saver.lines();
    if (i == std::string::npos) {
      seen = all.size();
      return "";
    }
    seen = i + 1;
    return all[i];
  }
};

// The ten services, each refused the same way.
std::vector<Refusal> allTen(rti1516::RTIambassador& rti, const std::string& exception, const std::string& text) {
  return {
      {"requestFederationSave", [&rti] { rti.requestFederationSave(L"s"); }, exception, text},
      {"requestFederationSave with time", [&rti] { rti.requestFederationSave(L"s", *at(5)); }, exception, text},
      {"federateSaveBegun", [&rti] { rti.federateSaveBegun(); }, exception, text},
      {"federateSaveComplete", [&rti] { rti.federateSaveComplete(); }, exception, text},
      {"federateSaveNotComplete", [&rti] { rti.federateSaveNotComplete(); }, exception, text},
      {"queryFederationSaveStatus", [&rti] { rti.queryFederationSaveStatus(); }, exception, text},
      {"requestFederationRestore", [&rti] { rti.requestFederationRestore(L"s"); }, exception, text},
      {"federateRestoreComplete", [&rti] { rti.federateRestoreComplete(); }, exception, text},
      {"federateRestoreNotComplete", [&rti] { rti.federateRestoreNotComplete(); }, exception, text},
      {"queryFederationRestoreStatus", [&rti] { rti.queryFederationRestoreStatus(); }, exception, text},
  };
}

class SaveRestore2000 : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n"
                 "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nRTI_SERVICES.USE_SAVE_RESTORE=ДА\n"
                 "RTI_SERVICES.USE_DDM=ДА\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    harbour = a2000::wide(federation->file("harbour.xml"));
    ASSERT_TRUE(zorv::test::writeTextFile(federation->file("harbour.xml"), a2000::kHarbourDocument));
  }

  void TearDown() override {
    a2000::leaveAll(members, rti1516::NO_ACTION, L"Harbour");
    for (auto& m : members) thrown([&] { m->rti->disconnect(); });
    members.clear();
    federation.reset();
  }

  Member& connect() {
    members.push_back(std::make_unique<Member>());
    Member& m = *members.back();
    m.rti = a2000::connectedAmbassador(m.saver, rti1516::HLA_EVOKED);
    return m;
  }
  void join(Member& m, const std::wstring& name) {
    ASSERT_EQ("", a2000::createAndJoin(*m.rti, &m == members.front().get(), L"Harbour", harbour, L"Keeper", name,
                                        &m.handle));
  }

  std::unique_ptr<Federation> federation;
  std::wstring harbour;
  std::vector<std::unique_ptr<Member>> members;
};

TEST_F(SaveRestore2000, EachRefusalInEachStateCarriesItsExceptionAndText) {
  auto outside = a2000::makeAmbassador();
  check(allTen(*outside, "NotConnected", kNotConnected));
  Member& a = connect();
  check(allTen(*a.rti, "FederateNotExecutionMember", kNotJoined));
  ASSERT_NO_FATAL_FAILURE(join(a, L"a"));
  Member& b = connect();
  ASSERT_NO_FATAL_FAILURE(join(b, L"b"));
  rti1516::RTIambassador& ra = *a.rti;
  rti1516::RTIambassador& rb = *b.rti;

  // Joined, nothing under way.
  check({
      {"save begun without a save", [&] { ra.federateSaveBegun(); }, "SaveNotInitiated", kWrongState},
      {"save complete without a save", [&] { ra.federateSaveComplete(); }, "FederateHasNotBegunSave", kWrongState},
      {"save not complete without a save", [&] { ra.federateSaveNotComplete(); }, "FederateHasNotBegunSave",
       kWrongState},
      {"restore complete without a restore", [&] { ra.federateRestoreComplete(); }, "RestoreNotRequested",
       kWrongState},
      {"restore not complete without a restore", [&] { ra.federateRestoreNotComplete(); }, "RestoreNotRequested",
       kWrongState},
      // Neither regulating nor constrained: no time of its own to save at.
      {"save at a time without time management", [&] { ra.requestFederationSave(L"s", *at(5)); },
       "FederateUnableToUseTime",
       "The federate is neither time-regulating nor has a defined GALT, so it cannot use a logical time"},
  });
  // An interaction class it publishes and a committed region, for the interactions a save or a
  // restore holds back.
  const rti1516::InteractionClassHandle signal = ra.getInteractionClassHandle(L"Signal");
  ra.publishInteractionClass(signal);
  const rti1516::DimensionHandle quay = ra.getDimensionHandle(L"Quay");
  const rti1516::RegionHandle region = ra.createRegion(rti1516::DimensionHandleSet{quay});
  ra.setRangeBounds(region, quay, rti1516::RangeBounds(0, 10));
  ra.commitRegionModifications(rti1516::RegionHandleSet{region});
  const rti1516::VariableLengthData tag("t", 1);
  const auto interactions = [&](const std::string& exception, const std::string& text) {
    return std::vector<Refusal>{
        {"an interaction", [&] { ra.sendInteraction(signal, rti1516::ParameterHandleValueMap(), tag); }, exception,
         text},
        {"an interaction with regions",
         [&] {
           ra.sendInteractionWithRegions(signal, rti1516::ParameterHandleValueMap(), rti1516::RegionHandleSet{region},
                                         tag);
         },
         exception, text},
        {"an interaction with regions and time",
         [&] {
           ra.sendInteractionWithRegions(signal, rti1516::ParameterHandleValueMap(), rti1516::RegionHandleSet{region},
                                         tag, *at(5));
         },
         exception, text},
    };
  };

  // Regulating with lookahead 1 at 0: the least time it may send is 1.
  ra.enableTimeRegulation(*interval(1.0));
  EXPECT_EQ("regulating", a.hears("regulating"));
  check({{"save just before the least sendable time", [&] { ra.requestFederationSave(L"s", *at(0.999)); },
          "LogicalTimeAlreadyPassed", "The logical time " + narrow(at(0.999)->toString()) + " has already passed"}});
  // Exactly at it: the save is asked for, and each member is initiated with the time.
  ra.requestFederationSave(L"s1", *at(1.0));
  const std::string atOne = narrow(at(1.0)->toString());
  EXPECT_EQ("initiate save s1 at " + atOne, a.hears("initiate save"));
  EXPECT_EQ("initiate save s1 at " + atOne, b.hears("initiate save"));

  // Saving: a has begun, b not yet.
  ra.federateSaveBegun();
  check({
      {"a second save", [&] { rb.requestFederationSave(L"x"); }, "SaveInProgress", kSaving},
      {"a second save with time", [&] { ra.requestFederationSave(L"x", *at(5)); }, "SaveInProgress", kSaving},
      {"a restore", [&] { rb.requestFederationRestore(L"x"); }, "SaveInProgress", kSaving},
      {"restore complete", [&] { ra.federateRestoreComplete(); }, "SaveInProgress", kSaving},
      {"restore not complete", [&] { rb.federateRestoreNotComplete(); }, "SaveInProgress", kSaving},
      {"restore status", [&] { ra.queryFederationRestoreStatus(); }, "SaveInProgress", kSaving},
      {"begun twice", [&] { ra.federateSaveBegun(); }, "RTIinternalError", kWrongState},
      {"complete before begun", [&] { rb.federateSaveComplete(); }, "FederateHasNotBegunSave", kWrongState},
  });
  check(interactions("SaveInProgress", kSaving));
  rb.queryFederationSaveStatus();
  EXPECT_NE("", b.hears("save status "));
  ra.federateSaveComplete();
  rb.federateSaveBegun();
  rb.federateSaveComplete();
  EXPECT_EQ("saved", a.hears("saved"));
  EXPECT_EQ("saved", b.hears("saved"));

  // A save that b cannot complete fails for both.
  ra.requestFederationSave(L"s2");
  EXPECT_EQ("initiate save s2", a.hears("initiate save"));
  EXPECT_EQ("initiate save s2", b.hears("initiate save"));
  rb.federateSaveBegun();
  rb.federateSaveNotComplete();
  EXPECT_EQ("not saved 1", a.hears("not saved"));
  EXPECT_EQ("not saved 1", b.hears("not saved"));

  // Restores: an unknown label fails; while a request awaits its answer, no other goes.
  ra.requestFederationRestore(L"nope");
  EXPECT_EQ("restore request failed nope", a.hears("restore request"));
  ra.requestFederationRestore(L"s1");
  check({{"a second restore request", [&] { ra.requestFederationRestore(L"s1"); }, "RTIinternalError", kPending}});
  EXPECT_EQ("restore request succeeded s1", a.hears("restore request"));
  EXPECT_EQ("restore begun", a.hears("restore begun"));
  EXPECT_EQ("restore begun", b.hears("restore begun"));
  check({
      {"a save", [&] { ra.requestFederationSave(L"x"); }, "RestoreInProgress", kRestoring},
      {"a save with time", [&] { rb.requestFederationSave(L"x", *at(5)); }, "RestoreInProgress", kRestoring},
      {"save begun", [&] { ra.federateSaveBegun(); }, "RestoreInProgress", kRestoring},
      {"save complete", [&] { rb.federateSaveComplete(); }, "RestoreInProgress", kRestoring},
      {"save not complete", [&] { ra.federateSaveNotComplete(); }, "RestoreInProgress", kRestoring},
      {"save status", [&] { rb.queryFederationSaveStatus(); }, "RestoreInProgress", kRestoring},
      {"another restore", [&] { rb.requestFederationRestore(L"s1"); }, "RestoreInProgress", kRestoring},
  });
  check(interactions("RestoreInProgress", kRestoring));
  // The 2000 form names the handle before the name.
  EXPECT_EQ("initiate restore s1 " + narrow(a.handle.toString()) + " a", a.hears("initiate restore"));
  EXPECT_EQ("initiate restore s1 " + narrow(b.handle.toString()) + " b", b.hears("initiate restore"));
  ra.queryFederationRestoreStatus();
  EXPECT_NE("", a.hears("restore status "));
  ra.federateRestoreComplete();
  rb.federateRestoreComplete();
  EXPECT_EQ("restored", a.hears("restored"));
  EXPECT_EQ("restored", b.hears("restored"));

  // A restore that b cannot complete fails for both.
  rb.requestFederationRestore(L"s1");
  EXPECT_EQ("restore request succeeded s1", b.hears("restore request"));
  EXPECT_EQ("initiate restore s1 " + narrow(a.handle.toString()) + " a", a.hears("initiate restore"));
  EXPECT_EQ("initiate restore s1 " + narrow(b.handle.toString()) + " b", b.hears("initiate restore"));
  rb.federateRestoreNotComplete();
  EXPECT_EQ("not restored 1", a.hears("not restored"));
  EXPECT_EQ("not restored 1", b.hears("not restored"));
}

// A FederateInternalError of the federate ends the save or restore for the federation (the LRC
// tells crc that it cannot go on); any other exception comes out of the evoke, and the
// federate's save still ends.
TEST_F(SaveRestore2000, CallbacksThatThrowEndTheSaveOrRestoreSoundly) {
  Member& a = connect();
  ASSERT_NO_FATAL_FAILURE(join(a, L"a"));
  Member& b = connect();
  ASSERT_NO_FATAL_FAILURE(join(b, L"b"));
  rti1516::RTIambassador& ra = *a.rti;
  rti1516::RTIambassador& rb = *b.rti;

  b.saver.throwOnce("initiate save", 1);
  ra.requestFederationSave(L"t1");
  EXPECT_EQ("initiate save t1", a.hears("initiate save"));
  EXPECT_EQ("not saved 1", b.hears("not saved"));
  EXPECT_EQ("not saved 1", a.hears("not saved"));
  EXPECT_EQ("", b.passedOn);

  b.saver.throwOnce("saved", 2);
  ra.requestFederationSave(L"t2");
  for (Member* m : {&a, &b}) {
    EXPECT_EQ("initiate save t2", m->hears("initiate save"));
    m->rti->federateSaveBegun();
    m->rti->federateSaveComplete();
  }
  EXPECT_EQ("saved", a.hears("saved"));
  EXPECT_EQ("saved", b.hears("saved"));
  EXPECT_EQ("the federate fails otherwise", b.passedOn);
  // The save has ended for b too: it may ask for the next one.
  rb.requestFederationSave(L"t3");
  EXPECT_EQ("initiate save t3", a.hears("initiate save"));
  EXPECT_EQ("initiate save t3", b.hears("initiate save"));
  rb.federateSaveBegun();
  rb.federateSaveNotComplete();
  EXPECT_EQ("not saved 1", a.hears("not saved"));
  EXPECT_EQ("not saved 1", b.hears("not saved"));

  // The restore's initiation fails in b: b goes back to where it was, nobody is restored.
  b.saver.throwOnce("initiate restore", 1);
  ra.requestFederationRestore(L"t2");
  // Each tells crc that it has begun when it is told so itself.
  EXPECT_EQ("restore begun", a.hears("restore begun"));
  EXPECT_EQ("initiate restore t2 " + narrow(b.handle.toString()) + " b", b.hears("initiate restore"));
  EXPECT_EQ("not restored 1", a.hears("not restored"));
  EXPECT_EQ("not restored 1", b.hears("not restored"));

  // The restore's beginning fails in b: b is never told to restore.
  b.saver.throwOnce("restore begun", 1);
  ra.requestFederationRestore(L"t2");
  EXPECT_EQ("restore begun", a.hears("restore begun"));
  EXPECT_EQ("restore begun", b.hears("restore begun"));
  EXPECT_EQ("not restored 1", a.hears("not restored"));
  EXPECT_EQ("not restored 1", b.hears("not restored"));
  unsigned initiations = 0;
  for (const std::string& line : b.saver.lines()) initiations += line.rfind("initiate restore", 0) == 0 ? 1 : 0;
  EXPECT_EQ(1u, initiations);
}

}  // namespace
