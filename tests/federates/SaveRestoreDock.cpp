// Federation save and restore between two federates of the Dock model, built for either
// interface (ZORV_FEDERATE_2000 chooses the 2000 one), so that a federation may mix the two.
//
//   save_restore_dock <alpha|beta> <federation> <fdd|-> <plain|damaged>
//
// The federate given a document creates the federation (from the 2000 form, by the 2000
// program); "-" joins only. alpha destroys the federation at the end.
//
// Both regulate (lookahead 1) and are constrained, publish and subscribe Boat (Mark, Load) and
// Bell, register a boat each and advance in steps of 10 to 40; each rings the Bell at 55
// (time-stamp order). alpha asks for a save at 50; both are initiated after their grant to 50
// ("initiated at T now G") and save ("saved"). Then things change: alpha gives its boat's Load
// away ("changed: owner other") and registers a second boat, which beta discovers; both
// advance to 80 and are given the other's Bell of 55 ("received 55 before restore N").
// damaged: alpha writes "ready to restore" and waits for the file "go-restore" in its working
// folder (the test has told crc to damage an image meanwhile); alpha asks for the restore, the
// federation is not restored ("not restored R") and each federate is where it was
// ("unchanged at 80 owner ... late known"); then the restore is asked again.
// Restore: "initiate restore <label> as <name> with the same handle|another handle", and after
// federationRestored "restored at 50 owner self late gone"; at the grant to 60 each is given the
// other's Bell of 55 once more ("received after restore 55-beta@55"). Then "done".
// After joining: "joined as <handle>". A failure writes "failed: ..." and ends with exit code 1.
#include "FederateSupport.h"

#ifdef ZORV_FEDERATE_2000
#define ZORV_RECEIVE_INFO
#else
#define ZORV_RECEIVE_INFO , rti1516e::SupplementalReceiveInfo
#endif

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace support;

class Federate : public hla::NullFederateAmbassador {
 public:
  hla::ParameterHandle ring;

  void timeRegulationEnabled(hla::LogicalTime const&) override { regulating = true; }
  void timeConstrainedEnabled(hla::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(hla::LogicalTime const& time) override { granted = timeOf(time); }
  void announceSynchronizationPoint(std::wstring const& label, hla::VariableLengthData const&) override {
    announced.insert(label);
  }
#ifdef ZORV_FEDERATE_2000
  void federationSynchronized(std::wstring const& label) override { synchronized.insert(label); }
#else
  void federationSynchronized(std::wstring const& label, hla::FederateHandleSet const&) override {
    synchronized.insert(label);
  }
  void discoverObjectInstance(hla::ObjectInstanceHandle object, hla::ObjectClassHandle, std::wstring const&,
                              hla::FederateHandle) override {
    discovered.push_back(object);
  }
#endif
  void discoverObjectInstance(hla::ObjectInstanceHandle object, hla::ObjectClassHandle, std::wstring const&) override {
    discovered.push_back(object);
  }

  void initiateFederateSave(std::wstring const& label) override {
    saveLabel = label;
    initiatedAt = -1;
    initiated = true;
  }
  void initiateFederateSave(std::wstring const& label, hla::LogicalTime const& time) override {
    saveLabel = label;
    initiatedAt = timeOf(time);
    initiated = true;
  }
  void federationSaved() override { saved = true; }
  void federationNotSaved(hla::SaveFailureReason reason) override { notSaved = static_cast<int>(reason); }
  void requestFederationRestoreSucceeded(std::wstring const&) override { requestSucceeded = true; }
  void requestFederationRestoreFailed(std::wstring const& label) override { requestFailed = narrow(label); }
  void federationRestoreBegun() override { restoreBegun = true; }
#ifdef ZORV_FEDERATE_2000
  void initiateFederateRestore(std::wstring const& label, hla::FederateHandle handle,
                               std::wstring const& name) override {
    restoreCalled(label, handle, name);
  }
#else
  void initiateFederateRestore(std::wstring const& label, std::wstring const& name,
                               hla::FederateHandle handle) override {
    restoreCalled(label, handle, name);
  }
#endif
  void federationRestored() override { restored = true; }
  void federationNotRestored(hla::RestoreFailureReason reason) override { notRestored = static_cast<int>(reason); }

  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                          hla::LogicalTime const& time, hla::OrderType ZORV_RECEIVE_INFO) override {
    timed(values, time);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                          hla::LogicalTime const& time, hla::OrderType, hla::MessageRetractionHandle
                          ZORV_RECEIVE_INFO) override {
    timed(values, time);
  }

  bool regulating = false, constrained = false;
  double granted = 0;
  std::set<std::wstring> announced, synchronized;
  std::vector<hla::ObjectInstanceHandle> discovered;
  bool initiated = false, saved = false, requestSucceeded = false, restoreBegun = false, restoreInitiated = false,
       restored = false;
  int notSaved = -1, notRestored = -1;
  double initiatedAt = 0;
  std::wstring saveLabel, restoreLabel, restoreName;
  hla::FederateHandle restoreHandle;
  std::string requestFailed;
  std::vector<std::string> timedValues;

 private:
  void restoreCalled(std::wstring const& label, hla::FederateHandle handle, std::wstring const& name) {
    restoreLabel = label;
    restoreHandle = handle;
    restoreName = name;
    restoreInitiated = true;
  }
  void timed(hla::ParameterHandleValueMap const& values, hla::LogicalTime const& time) {
    auto it = values.find(ring);
    timedValues.push_back((it == values.end() ? std::string() : textOf(it->second)) + "@" + number(timeOf(time)));
  }
};

using Run = support::Runner<Federate>;

bool knows(hla::RTIambassador& rti, hla::ObjectInstanceHandle object) {
  try {
    rti.getObjectInstanceName(object);
    return true;
  } catch (const hla::ObjectInstanceNotKnown&) {
    return false;
  }
}

struct Scenario {
  hla::RTIambassador& rti;
  Federate& federate;
  Run& run;
  bool alpha;
  bool damaged;
  hla::FederateHandle self;
  hla::ObjectInstanceHandle mine, late;
  hla::AttributeHandle load;

  std::string where() {
    return number(run.now()) + " owner " + (rti.isAttributeOwnedByFederate(mine, load) ? "self" : "other") +
           " late " + (knows(rti, late) ? "known" : "gone");
  }

  void play() {
    const hla::ObjectClassHandle boat = rti.getObjectClassHandle(L"Boat");
    const hla::AttributeHandle mark = rti.getAttributeHandle(boat, L"Mark");
    load = rti.getAttributeHandle(boat, L"Load");
    const hla::InteractionClassHandle bell = rti.getInteractionClassHandle(L"Bell");
    federate.ring = rti.getParameterHandle(bell, L"Ring");
    const hla::AttributeHandleSet attributes{mark, load};
    rti.publishObjectClassAttributes(boat, attributes);
    rti.subscribeObjectClassAttributes(boat, attributes);
    rti.publishInteractionClass(bell);
    rti.subscribeInteractionClass(bell);
    rti.enableTimeRegulation(*makeInterval(1.0));
    run.until([&] { return federate.regulating; }, "regulation");
    rti.enableAsynchronousDelivery();
    rti.enableTimeConstrained();
    run.until([&] { return federate.constrained; }, "constraint");
    mine = rti.registerObjectInstance(boat);
    run.until([&] { return federate.discovered.size() >= 1; }, "the other boat");
    run.synchronize(L"ready", alpha);
    for (double t = 10; t <= 40; t += 10) run.advance(t);
    const std::string role = alpha ? "alpha" : "beta";
    const hla::ParameterHandleValueMap at55{{federate.ring, data("55-" + role)}};
    rti.sendInteraction(bell, at55, data("tso"), *makeTime(55));
    run.synchronize(L"sent", alpha);

    if (alpha) rti.requestFederationSave(L"at50", *makeTime(50));
    run.advance(50);
    run.until([&] { return federate.initiated; }, "the save's initiation");
    // The logical time cannot be asked during a save: the last grant tells it.
    say("initiated at " + number(federate.initiatedAt) + " now " + number(federate.granted));
    rti.federateSaveBegun();
    rti.federateSaveComplete();
    run.until([&] { return federate.saved; }, "federationSaved");
    say("saved");

    // Things change after the save.
    if (alpha) {
      rti.unconditionalAttributeOwnershipDivestiture(mine, hla::AttributeHandleSet{load});
      late = rti.registerObjectInstance(boat);
      say(std::string("changed: owner ") + (rti.isAttributeOwnedByFederate(mine, load) ? "self" : "other"));
    } else {
      run.until([&] { return federate.discovered.size() >= 2; }, "the late boat");
      late = federate.discovered.back();
    }
    run.synchronize(L"changed", alpha);
    const std::size_t before = federate.timedValues.size();
    for (double t = 60; t <= 80; t += 10) run.advance(t);
    say("received 55 before restore " + std::to_string(federate.timedValues.size() - before));
    run.synchronize(L"at80", alpha);

    if (damaged) {
      if (alpha) {
        say("ready to restore");
        run.until([] { return std::ifstream("go-restore").good(); }, "the file go-restore");
        rti.requestFederationRestore(L"at50");
        run.until([&] { return federate.requestSucceeded; }, "the restore request's success");
      }
      run.until([&] { return federate.restoreBegun; }, "federationRestoreBegun");
      run.until([&] { return federate.restoreInitiated || federate.notRestored >= 0; }, "the damaged restore");
      if (federate.restoreInitiated) {
        // The other's refusal may have ended the restore already.
        try {
          rti.federateRestoreComplete();
        } catch (const hla::RestoreNotRequested&) {
        }
      }
      run.until([&] { return federate.notRestored >= 0; }, "federationNotRestored");
      say("not restored " + std::to_string(federate.notRestored));
      say("unchanged at " + where());
      federate.requestSucceeded = federate.restoreBegun = federate.restoreInitiated = false;
      run.synchronize(L"retry", alpha);
    }
    if (alpha) {
      rti.requestFederationRestore(L"at50");
      run.until([&] { return federate.requestSucceeded; }, "the restore request's success");
    }
    run.until([&] { return federate.restoreBegun; }, "federationRestoreBegun");
    run.until([&] { return federate.restoreInitiated; }, "initiateFederateRestore");
    say("initiate restore " + narrow(federate.restoreLabel) + " as " + narrow(federate.restoreName) + " with " +
        (federate.restoreHandle == self ? "the same handle" : "another handle"));
    rti.federateRestoreComplete();
    run.until([&] { return federate.restored; }, "federationRestored");
    say("restored at " + where());
    federate.granted = 50;
    const std::size_t kept = federate.timedValues.size();
    run.advance(60);
    std::string again;
    for (std::size_t k = kept; k < federate.timedValues.size(); ++k) again += " " + federate.timedValues[k];
    say("received after restore" + again);
    run.synchronize(L"done", alpha);
  }
};

int play(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: save_restore_dock <alpha|beta> <federation> <fdd|-> <plain|damaged>\n");
    return 2;
  }
  const bool alpha = std::strcmp(argv[1], "alpha") == 0;
  const std::wstring federation = wide(argv[2]);
  const std::string fdd = argv[3];
  const bool damaged = std::strcmp(argv[4], "damaged") == 0;
  Federate federate;
  std::unique_ptr<hla::RTIambassador> rti;
#ifdef ZORV_FEDERATE_2000
  std::vector<std::wstring> arguments;
  rti = hla::RTIambassadorFactory().createRTIambassador(arguments);
  rti->connect(federate, L"", hla::HLA_EVOKED);
  if (fdd != "-") try {
      rti->createFederationExecution(federation, wide(fdd), L"");
    } catch (const hla::FederationExecutionAlreadyExists&) {
    }
#else
  rti = hla::RTIambassadorFactory().createRTIambassador();
  rti->connect(federate, hla::HLA_EVOKED);
  if (fdd != "-") try {
      rti->createFederationExecution(federation, std::vector<std::wstring>{wide(fdd)}, L"HLAfloat64Time");
    } catch (const hla::FederationExecutionAlreadyExists&) {
    }
#endif
  Run run(*rti, federate);
  const std::wstring name = alpha ? L"alpha" : L"beta";
  hla::FederateHandle self;
  run.until(
      [&] {
        try {
#ifdef ZORV_FEDERATE_2000
          self = rti->joinFederationExecution(L"saver", federation, name);
#else
          self = rti->joinFederationExecution(name, L"saver", federation);
#endif
          return true;
        } catch (const hla::FederationExecutionDoesNotExist&) {
          return false;
        }
      },
      "the federation");
  say("joined as " + std::to_string(rti->normalizeFederateHandle(self)));
  Scenario scenario{*rti, federate, run, alpha, damaged, self, {}, {}, {}};
  scenario.play();
  rti->resignFederationExecution(hla::DELETE_OBJECTS_THEN_DIVEST);
  if (alpha)
    run.destroyOnceAlone(federation, "the other's resignation");
  rti->disconnect();
  say("done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return play(argc, argv);
  } catch (const hla::Exception& e) {
    say("failed: " + narrow(e.what()));
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
  }
  return 1;
}
