// Federation save and restore between two federates of the Restaurant FOM (float time).
//
//   save_restore_federate <alpha|beta> <federation> <fom> <full|failures>
//
// full: both regulate (lookahead 1) and are constrained, publish and subscribe the waiter's
// PayRate and MainCourseServed, register a waiter each and advance in steps of 10 to 40. Each
// sends a time-stamped MainCourseServed at 55. alpha asks for a save at 50; both are initiated
// right after their grant to 50 ("initiated at T"). While alpha saves, beta sends a
// receive-order interaction, which alpha is given only after federationSaved ("held until
// saved" or "not held"). Then things change: alpha unsubscribes the interaction, gives its
// waiter's PayRate away and beta takes it; both advance to 80 and are given the other's 55.
// alpha asks for the restore of the save; after federationRestored both are at 50 again, alpha
// owns its PayRate again, beta does not, and at the grant to 60 each is given the other's 55
// once more. Lines: "initiated at T", "held until saved", "changed: owner beta", "received 55
// before restore", "restored at T owner alpha|beta|none", "received 55 after restore", "done".
//
// failures: no time management. A save beta reports not complete ("not saved 1"), a save alpha
// aborts ("not saved 5"), a save that succeeds, a restore alpha aborts ("not restored 4") and a
// restore of an unknown label ("restore request failed nope"); then "done".
// A failure writes "failed: ..." and ends with exit code 1.
#include "FederateSupport.h"

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace support;

class Federate : public rti1516e::NullFederateAmbassador {
 public:
  rti1516e::ParameterHandle plate;

  void timeRegulationEnabled(rti1516e::LogicalTime const&) override { regulating = true; }
  void timeConstrainedEnabled(rti1516e::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(rti1516e::LogicalTime const& time) override { granted = timeOf(time); }
  void announceSynchronizationPoint(std::wstring const& label, rti1516e::VariableLengthData const&) override {
    announced.insert(label);
  }
  void federationSynchronized(std::wstring const& label, rti1516e::FederateHandleSet const&) override {
    synchronized.insert(label);
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::ObjectClassHandle,
                              std::wstring const&) override {
    ++discovered;
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::ObjectClassHandle, std::wstring const&,
                              rti1516e::FederateHandle) override {
    ++discovered;
  }

  void initiateFederateSave(std::wstring const& label) override {
    saveLabel = label;
    initiatedAt = -1;
    initiated = true;
  }
  void initiateFederateSave(std::wstring const& label, rti1516e::LogicalTime const& time) override {
    saveLabel = label;
    initiatedAt = timeOf(time);
    initiated = true;
  }
  void federationSaved() override { saved = true; }
  void federationNotSaved(rti1516e::SaveFailureReason reason) override { notSaved = static_cast<int>(reason); }
  void federationSaveStatusResponse(rti1516e::FederateHandleSaveStatusPairVector const& statuses) override {
    for (const auto& entry : statuses)
      if (entry.first == other && entry.second == rti1516e::FEDERATE_SAVING) otherSaving = true;
    statusAnswers++;
  }
  void requestFederationRestoreSucceeded(std::wstring const&) override { requestSucceeded = true; }
  void requestFederationRestoreFailed(std::wstring const& label) override { requestFailed = narrow(label); }
  void federationRestoreBegun() override { restoreBegun = true; }
  void initiateFederateRestore(std::wstring const&, std::wstring const&, rti1516e::FederateHandle) override {
    restoreInitiated = true;
  }
  void federationRestored() override { restored = true; }
  void federationNotRestored(rti1516e::RestoreFailureReason reason) override {
    notRestored = static_cast<int>(reason);
  }

  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    const std::string value = valueOf(values);
    if (value == "during-save") duringSaveAfterSaved = saved ? 1 : 0;
  }
  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::LogicalTime const& time, rti1516e::OrderType,
                          rti1516e::SupplementalReceiveInfo) override {
    timed(values, time);
  }
  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::LogicalTime const& time, rti1516e::OrderType, rti1516e::MessageRetractionHandle,
                          rti1516e::SupplementalReceiveInfo) override {
    timed(values, time);
  }

  std::atomic<bool> regulating{false}, constrained{false};
  std::atomic<double> granted{0};
  std::set<std::wstring> announced, synchronized;
  int discovered = 0;
  bool initiated = false, saved = false, requestSucceeded = false, restoreBegun = false, restoreInitiated = false,
       restored = false, otherSaving = false;
  int notSaved = -1, notRestored = -1, duringSaveAfterSaved = -1, statusAnswers = 0;
  double initiatedAt = 0;
  std::wstring saveLabel;
  std::string requestFailed;
  std::vector<std::string> timedValues;
  rti1516e::FederateHandle other;

 private:
  std::string valueOf(rti1516e::ParameterHandleValueMap const& values) const {
    auto it = values.find(plate);
    return it == values.end() ? std::string() : textOf(it->second);
  }
  void timed(rti1516e::ParameterHandleValueMap const& values, rti1516e::LogicalTime const& time) {
    timedValues.push_back(valueOf(values) + "@" + number(timeOf(time)));
  }
};

using Run = support::Runner<Federate>;

void full(rti1516e::RTIambassador& rti, Federate& federate, Run& run, bool alpha) {
  const rti1516e::ObjectClassHandle waiter = rti.getObjectClassHandle(L"Employee.Waiter");
  const rti1516e::AttributeHandle payRate = rti.getAttributeHandle(waiter, L"PayRate");
  const rti1516e::InteractionClassHandle mainCourse =
      rti.getInteractionClassHandle(L"CustomerTransactions.FoodServed.MainCourseServed");
  federate.plate = rti.getParameterHandle(mainCourse, L"TemperatureOk");
  const rti1516e::AttributeHandleSet attributes{payRate};
  rti.publishObjectClassAttributes(waiter, attributes);
  rti.subscribeObjectClassAttributes(waiter, attributes);
  rti.publishInteractionClass(mainCourse);
  rti.subscribeInteractionClass(mainCourse);
  rti.enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0));
  run.until([&] { return federate.regulating.load(); }, "regulation");
  rti.enableAsynchronousDelivery();
  rti.enableTimeConstrained();
  run.until([&] { return federate.constrained.load(); }, "constraint");
  const rti1516e::ObjectInstanceHandle mine = rti.registerObjectInstance(waiter);
  run.until([&] { return federate.discovered >= 1; }, "the other waiter");
  run.synchronize(L"ready", alpha);
  for (double t = 10; t <= 40; t += 10) run.advance(t);
  const std::string role = alpha ? "alpha" : "beta";
  rti1516e::ParameterHandleValueMap at55{{federate.plate, data("55-" + role)}};
  rti.sendInteraction(mainCourse, at55, data("tso"), rti1516e::HLAfloat64Time(55));
  run.synchronize(L"sent", alpha);
  if (alpha) rti.requestFederationSave(L"at50", rti1516e::HLAfloat64Time(50));
  run.advance(50);
  run.until([&] { return federate.initiated; }, "the save's initiation");
  // The logical time cannot be asked during a save: the last grant tells it.
  say("initiated at " + number(federate.initiatedAt) + " now " + number(federate.granted.load()));
  if (!alpha) {
    // alpha hears this only once the federation is saved: it is saving by now.
    run.until(
        [&] {
          if (federate.otherSaving) return true;
          const int before = federate.statusAnswers;
          rti.queryFederationSaveStatus();
          run.until([&] { return federate.statusAnswers > before; }, "the save status");
          return federate.otherSaving;
        },
        "alpha saving");
    rti1516e::ParameterHandleValueMap during{{federate.plate, data("during-save")}};
    rti.sendInteraction(mainCourse, during, data("ro"));
  }
  rti.federateSaveBegun();
  rti.federateSaveComplete();
  run.until([&] { return federate.saved; }, "federationSaved");
  if (alpha) {
    run.until([&] { return federate.duringSaveAfterSaved >= 0; }, "the interaction sent during the save");
    say(federate.duringSaveAfterSaved == 1 ? "held until saved" : "not held");
  }

  // Things change after the save.
  if (alpha) {
    rti.unsubscribeInteractionClass(mainCourse);
    rti.unconditionalAttributeOwnershipDivestiture(mine, attributes);
    say(std::string("changed: owner ") + (rti.isAttributeOwnedByFederate(mine, payRate) ? "self" : "other"));
  }
  run.synchronize(L"changed", alpha);
  const std::size_t before = federate.timedValues.size();
  for (double t = 60; t <= 80; t += 10) run.advance(t);
  say("received 55 before restore " + std::to_string(federate.timedValues.size() - before));
  run.synchronize(L"at80", alpha);
  if (alpha) {
    rti.requestFederationRestore(L"at50");
    run.until([&] { return federate.requestSucceeded; }, "the restore request's success");
  }
  run.until([&] { return federate.restoreBegun; }, "federationRestoreBegun");
  run.until([&] { return federate.restoreInitiated; }, "initiateFederateRestore");
  rti.federateRestoreComplete();
  run.until([&] { return federate.restored; }, "federationRestored");
  say("restored at " + number(run.now()) + " owner " +
      (rti.isAttributeOwnedByFederate(mine, payRate) ? "self" : "other"));
  federate.granted = 50;
  const std::size_t kept = federate.timedValues.size();
  run.advance(60);
  std::string again;
  for (std::size_t k = kept; k < federate.timedValues.size(); ++k) again += " " + federate.timedValues[k];
  say("received after restore" + again);
  run.synchronize(L"done", alpha);
}

void failures(rti1516e::RTIambassador& rti, Federate& federate, Run& run, bool alpha) {
  run.synchronize(L"ready", alpha);
  auto saveRound = [&](const std::wstring& label, bool complete, bool abort) {
    federate.initiated = federate.saved = false;
    federate.notSaved = -1;
    if (alpha) rti.requestFederationSave(label);
    run.until([&] { return federate.initiated; }, "the save's initiation");
    if (abort && alpha) rti.abortFederationSave();
    if (!abort) {
      // In "nc" beta's failure may end the save before alpha reports.
      try {
        rti.federateSaveBegun();
        if (complete)
          rti.federateSaveComplete();
        else
          rti.federateSaveNotComplete();
      } catch (const rti1516e::SaveNotInitiated&) {
        if (label != L"nc") throw;
      } catch (const rti1516e::FederateHasNotBegunSave&) {
        if (label != L"nc") throw;
      }
    }
    run.until([&] { return federate.saved || federate.notSaved >= 0; }, "the save's end");
    say(federate.saved ? "saved" : "not saved " + std::to_string(federate.notSaved));
    run.synchronize(L"after " + label, alpha);
  };
  // beta reports not complete.
  if (alpha) {
    saveRound(L"nc", true, false);
  } else {
    saveRound(L"nc", false, false);
  }
  saveRound(L"ab", true, true);
  saveRound(L"ok", true, false);
  if (alpha) {
    rti.requestFederationRestore(L"ok");
    run.until([&] { return federate.requestSucceeded; }, "the restore request's success");
  }
  run.until([&] { return federate.restoreBegun; }, "federationRestoreBegun");
  if (alpha) rti.abortFederationRestore();
  run.until([&] { return federate.notRestored >= 0; }, "the restore's end");
  say("not restored " + std::to_string(federate.notRestored));
  run.synchronize(L"aborted", alpha);
  if (alpha) {
    rti.requestFederationRestore(L"nope");
    run.until([&] { return !federate.requestFailed.empty(); }, "the restore request's failure");
    say("restore request failed " + federate.requestFailed);
  }
  run.synchronize(L"done", alpha);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: save_restore_federate <alpha|beta> <federation> <fom> <full|failures>\n");
    return 2;
  }
  const bool alpha = std::strcmp(argv[1], "alpha") == 0;
  const std::wstring federation(argv[2], argv[2] + std::strlen(argv[2]));
  const std::wstring fom(argv[3], argv[3] + std::strlen(argv[3]));
  const bool isFull = std::strcmp(argv[4], "full") == 0;
  Federate federate;
  try {
    rti1516e::RTIambassadorFactory factory;
    std::unique_ptr<rti1516e::RTIambassador> rti = factory.createRTIambassador();
    rti->connect(federate, rti1516e::HLA_EVOKED);
    Run run(*rti, federate);
    if (alpha) {
      try {
        rti->createFederationExecution(federation, std::vector<std::wstring>{fom}, L"HLAfloat64Time");
      } catch (const rti1516e::FederationExecutionAlreadyExists&) {
      }
    }
    run.until(
        [&] {
          try {
            rti->joinFederationExecution(alpha ? L"alpha" : L"beta", L"saver", federation);
            return true;
          } catch (const rti1516e::FederationExecutionDoesNotExist&) {
            return false;
          }
        },
        "the federation");
    run.until(
        [&] {
          try {
            federate.other = rti->getFederateHandle(alpha ? L"beta" : L"alpha");
            return true;
          } catch (const rti1516e::NameNotFound&) {
            return false;
          }
        },
        "the other federate");
    if (isFull)
      full(*rti, federate, run, alpha);
    else
      failures(*rti, federate, run, alpha);
    rti->resignFederationExecution(rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST);
    if (alpha)
      run.destroyOnceAlone(federation, "the other's resignation");
    rti->disconnect();
    say("done");
  } catch (const rti1516e::Exception& e) {
    say("failed: " + exceptionName(e) + " " + narrow(e.what()));
    return 1;
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
    return 1;
  }
  return 0;
}
