// A federate program of the 2000 interface, written as users write one: the standard headers
// only, built with strict warnings and linked with libzorvlink.so alone. It implements every
// callback of the federate ambassador and drives a federation through the RTI ambassador's
// services; until the library makes ambassadors, the run exercises what the library already
// holds (value types, exceptions, the ambassador classes) and calls its own callbacks.
#include <RTI/RTI1516.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shared by the whole program: check() adds to it and main turns it into the exit status at the
// end. Nothing resets it, so one failure early on decides the result however many checks pass
// later.
int g_failures = 0;

// A failed check is printed and counted but doesn't stop the run, so one run can report several
// failures. Code after a check therefore can't rely on its condition having held.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    ++g_failures;
  }
}

// Records what reached it: each callback adds one under a key of its own, and some also keep a
// single argument in the last* fields. Overloads of one name have different keys, so a caller can
// tell which of them the virtual call picked. No callback calls back into the RTI. The `override`
// on each makes a signature that differs from the interface a compile error instead of a callback
// that is silently never reached.
class Federate : public rti1516::FederateAmbassador {
 public:
  // operator[] creates a missing key with 0, so the first ++ leaves 1. Reading a callback that
  // never ran gives 0 the same way, and adds the key.
  std::map<std::string, int> calls;
  // Written by the four synchronization point callbacks; the labels of saves and restores are not
  // kept here.
  std::wstring lastLabel;
  // Shared by callbacks of several kinds: restore, federation list, discovery and the three time
  // callbacks, which store a time as text. Each overwrites the last, so read it straight after the
  // call of interest.
  std::wstring lastName;
  // A size whose unit depends on the callback that wrote it last: bytes for a synchronization tag,
  // elements for maps, sets and status vectors. Callbacks that don't write it leave the earlier
  // size standing.
  std::size_t lastValues = 0;

  void synchronizationPointRegistrationSucceeded(std::wstring const & label) override {
    ++calls["registrationSucceeded"];
    lastLabel = label;
  }
  void synchronizationPointRegistrationFailed(std::wstring const & label,
                                              rti1516::SynchronizationFailureReason) override {
    ++calls["registrationFailed"];
    lastLabel = label;
  }
  // The tag's length stands in for its content: a tag made from "tag" with size 3 leaves 3 in
  // lastValues.
  void announceSynchronizationPoint(std::wstring const & label, rti1516::VariableLengthData const & tag) override {
    ++calls["announce"];
    lastLabel = label;
    lastValues = tag.size();
  }
  void federationSynchronized(std::wstring const & label) override {
    ++calls["synchronized"];
    lastLabel = label;
  }
  void initiateFederateSave(std::wstring const &) override { ++calls["initiateSave"]; }
  void initiateFederateSave(std::wstring const &, rti1516::LogicalTime const &) override { ++calls["initiateSaveAt"]; }
  void federationSaved() override { ++calls["saved"]; }
  void federationNotSaved(rti1516::SaveFailureReason) override { ++calls["notSaved"]; }
  void federationSaveStatusResponse(rti1516::FederateHandleSaveStatusPairVector const & statuses) override {
    ++calls["saveStatus"];
    lastValues = statuses.size();
  }
  void requestFederationRestoreSucceeded(std::wstring const &) override { ++calls["restoreSucceeded"]; }
  void requestFederationRestoreFailed(std::wstring const &) override { ++calls["restoreFailed"]; }
  void federationRestoreBegun() override { ++calls["restoreBegun"]; }
  // Of the two strings the first, the label, is dropped and the last is kept: called with "save"
  // and "Me", it leaves "Me" in lastName.
  void initiateFederateRestore(std::wstring const &, rti1516::FederateHandle,
                               std::wstring const & federateName) override {
    ++calls["initiateRestore"];
    lastName = federateName;
  }
  void federationRestored() override { ++calls["restored"]; }
  void federationNotRestored(rti1516::RestoreFailureReason) override { ++calls["notRestored"]; }
  void federationRestoreStatusResponse(rti1516::FederateRestoreStatusVector const & statuses) override {
    ++calls["restoreStatus"];
    lastValues = statuses.size();
  }
  void connectionLost() override { ++calls["connectionLost"]; }
  void reportFederationExecutions(std::set<std::wstring> const & executions) override {
    ++calls["executions"];
    lastValues = executions.size();
    // A std::set is ordered, so this is the smallest name, whatever order they were added in. The
    // test for empty is needed because begin() of an empty set must not be dereferenced; in that
    // case lastValues becomes 0 and lastName keeps its earlier text.
    if (!executions.empty()) lastName = *executions.begin();
  }
  void startRegistrationForObjectClass(rti1516::ObjectClassHandle) override { ++calls["startRegistration"]; }
  void stopRegistrationForObjectClass(rti1516::ObjectClassHandle) override { ++calls["stopRegistration"]; }
  void turnInteractionsOn(rti1516::InteractionClassHandle) override { ++calls["interactionsOn"]; }
  void turnInteractionsOff(rti1516::InteractionClassHandle) override { ++calls["interactionsOff"]; }
  void objectInstanceNameReservationSucceeded(std::wstring const &) override { ++calls["reserved"]; }
  void objectInstanceNameReservationFailed(std::wstring const &) override { ++calls["notReserved"]; }
  void discoverObjectInstance(rti1516::ObjectInstanceHandle, rti1516::ObjectClassHandle,
                              std::wstring const & name) override {
    ++calls["discover"];
    lastName = name;
  }
  // The shortest of the six reflect overloads, and the one among them that records how many
  // attributes came. The others count their call alone, so lastValues says nothing about them.
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const & values,
                              rti1516::VariableLengthData const &, rti1516::OrderType,
                              rti1516::TransportationType) override {
    ++calls["reflect"];
    lastValues = values.size();
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const &,
                              rti1516::VariableLengthData const &, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::RegionHandleSet const &) override {
    ++calls["reflectRegions"];
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const &,
                              rti1516::VariableLengthData const &, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const &, rti1516::OrderType) override {
    ++calls["reflectTime"];
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const &,
                              rti1516::VariableLengthData const &, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const &, rti1516::OrderType,
                              rti1516::RegionHandleSet const &) override {
    ++calls["reflectTimeRegions"];
  }
  // Differs from the overload above in its last argument alone, a retraction handle in place of a
  // region set; the argument's type decides which one a call reaches.
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const &,
                              rti1516::VariableLengthData const &, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const &, rti1516::OrderType,
                              rti1516::MessageRetractionHandle) override {
    ++calls["reflectRetractable"];
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const &,
                              rti1516::VariableLengthData const &, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const &, rti1516::OrderType, rti1516::MessageRetractionHandle,
                              rti1516::RegionHandleSet const &) override {
    ++calls["reflectRetractableRegions"];
  }
  // Follows the reflect callbacks: six overloads, six keys, and the number of parameters kept in
  // this one alone.
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const & values,
                          rti1516::VariableLengthData const &, rti1516::OrderType,
                          rti1516::TransportationType) override {
    ++calls["receive"];
    lastValues = values.size();
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const &,
                          rti1516::VariableLengthData const &, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::RegionHandleSet const &) override {
    ++calls["receiveRegions"];
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const &,
                          rti1516::VariableLengthData const &, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const &, rti1516::OrderType) override {
    ++calls["receiveTime"];
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const &,
                          rti1516::VariableLengthData const &, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const &, rti1516::OrderType,
                          rti1516::RegionHandleSet const &) override {
    ++calls["receiveTimeRegions"];
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const &,
                          rti1516::VariableLengthData const &, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const &, rti1516::OrderType,
                          rti1516::MessageRetractionHandle) override {
    ++calls["receiveRetractable"];
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const &,
                          rti1516::VariableLengthData const &, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const &, rti1516::OrderType, rti1516::MessageRetractionHandle,
                          rti1516::RegionHandleSet const &) override {
    ++calls["receiveRetractableRegions"];
  }
  // The three removals differ in what follows the sent order: nothing, a time with the received
  // order, or these and a retraction handle.
  void removeObjectInstance(rti1516::ObjectInstanceHandle, rti1516::VariableLengthData const &,
                            rti1516::OrderType) override {
    ++calls["remove"];
  }
  void removeObjectInstance(rti1516::ObjectInstanceHandle, rti1516::VariableLengthData const &, rti1516::OrderType,
                            rti1516::LogicalTime const &, rti1516::OrderType) override {
    ++calls["removeTime"];
  }
  void removeObjectInstance(rti1516::ObjectInstanceHandle, rti1516::VariableLengthData const &, rti1516::OrderType,
                            rti1516::LogicalTime const &, rti1516::OrderType,
                            rti1516::MessageRetractionHandle) override {
    ++calls["removeRetractable"];
  }
  void attributesInScope(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const &) override {
    ++calls["inScope"];
  }
  void attributesOutOfScope(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const &) override {
    ++calls["outOfScope"];
  }
  void provideAttributeValueUpdate(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const &,
                                   rti1516::VariableLengthData const &) override {
    ++calls["provide"];
  }
  void turnUpdatesOnForObjectInstance(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const &,
                                      std::wstring const &) override {
    ++calls["updatesOn"];
  }
  void turnUpdatesOffForObjectInstance(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const &) override {
    ++calls["updatesOff"];
  }
  void requestAttributeOwnershipAssumption(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const &,
                                           rti1516::VariableLengthData const &) override {
    ++calls["assumption"];
  }
  void requestDivestitureConfirmation(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const &) override {
    ++calls["divestitureConfirmation"];
  }
  void attributeOwnershipAcquisitionNotification(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const &,
                                                 rti1516::VariableLengthData const &) override {
    ++calls["acquired"];
  }
  void attributeOwnershipUnavailable(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const &) override {
    ++calls["unavailable"];
  }
  void requestAttributeOwnershipRelease(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const &,
                                        rti1516::VariableLengthData const &) override {
    ++calls["release"];
  }
  void confirmAttributeOwnershipAcquisitionCancellation(rti1516::ObjectInstanceHandle,
                                                        rti1516::AttributeHandleSet const &) override {
    ++calls["cancellation"];
  }
  void informAttributeOwnership(rti1516::ObjectInstanceHandle, rti1516::AttributeHandle,
                                rti1516::FederateHandle) override {
    ++calls["inform"];
  }
  void attributeIsNotOwned(rti1516::ObjectInstanceHandle, rti1516::AttributeHandle) override { ++calls["notOwned"]; }
  void attributeIsOwnedByRTI(rti1516::ObjectInstanceHandle, rti1516::AttributeHandle) override {
    ++calls["ownedByRTI"];
  }
  // Stores the time's text and not a reference to the argument, so nothing here depends on the
  // time object living on after the callback. The two callbacks below do the same.
  void timeRegulationEnabled(rti1516::LogicalTime const & time) override {
    ++calls["regulation"];
    lastName = time.toString();
  }
  void timeConstrainedEnabled(rti1516::LogicalTime const & time) override {
    ++calls["constrained"];
    lastName = time.toString();
  }
  void timeAdvanceGrant(rti1516::LogicalTime const & time) override {
    ++calls["grant"];
    lastName = time.toString();
  }
  void requestRetraction(rti1516::MessageRetractionHandle) override { ++calls["retraction"]; }
};

}  // namespace

// A federation as a federate of the 2000 interface runs one: connect with a callback model,
// create from a 2000 document, join by type, federation and name, publish, subscribe, update,
// interact, advance time, resign and disconnect.
void runFederation(rti1516::RTIambassador & rti, Federate & federate, rti1516::LogicalTimeFactory & times) {
  // Connecting comes first, as the services below need the connection. With HLA_EVOKED the
  // callbacks run inside the evoke call further down, on this thread, which suits a Federate whose
  // map and fields have no lock.
  rti.connect(federate, L"", rti1516::HLA_EVOKED);
  try {
    // An execution that already exists counts as success, so whichever federate comes first
    // creates it and the others go on to join. Other exceptions leave the function.
    rti.createFederationExecution(L"Demo", L"fdd2000-sample.xml");
  } catch (rti1516::FederationExecutionAlreadyExists const &) {
  }
  // Type, federation and name are all wide strings, so swapping two of them would still compile.
  rti1516::FederateHandle self = rti.joinFederationExecution(L"Type", L"Demo", L"Me");
  std::wstring name = rti.getFederateName(self);
  rti1516::ObjectClassHandle objectClass = rti.getObjectClassHandle(L"TestObjectClass");
  // An attribute is looked up within its class, so the class handle must be had first.
  rti1516::AttributeHandle data = rti.getAttributeHandle(objectClass, L"Data");
  rti1516::AttributeHandleSet attributes;
  attributes.insert(data);
  // Publishing has to come before registerObjectInstance: a federate can register instances only
  // of a class it publishes.
  rti.publishObjectClassAttributes(objectClass, attributes);
  rti.subscribeObjectClassAttributes(objectClass, attributes);
  rti1516::InteractionClassHandle message = rti.getInteractionClassHandle(L"MsgR");
  rti.publishInteractionClass(message);
  rti.subscribeInteractionClass(message, true);
  rti1516::ObjectInstanceHandle object = rti.registerObjectInstance(objectClass);
  rti1516::AttributeHandleValueMap values;
  // The size is given by hand: one byte, without the literal's closing zero.
  values[data] = rti1516::VariableLengthData("x", 1);
  // The factory picks the concrete time type, which this code knows only by its abstract base. The
  // object is made first because queryLogicalTime fills in an existing time instead of returning
  // one.
  std::unique_ptr<rti1516::LogicalTime> when = times.makeLogicalTime();
  rti.queryLogicalTime(*when);
  // The overload that takes a time is the one that hands back a retraction handle; the interaction
  // sent below has no time and gives none.
  rti1516::MessageRetractionHandle retraction =
      rti.updateAttributeValues(object, values, rti1516::VariableLengthData(), *when);
  rti1516::ParameterHandleValueMap parameters;
  parameters[rti.getParameterHandle(message, L"MsgDataR")] = rti1516::VariableLengthData("y", 1);
  rti.sendInteraction(message, parameters, rti1516::VariableLengthData());
  // Comes after the send, so it bears on later interactions of this class and not on the one just
  // sent.
  rti.changeInteractionTransportationType(message, rti.getTransportationType(L"HLAbestEffort"));
  std::unique_ptr<rti1516::LogicalTimeInterval> lookahead = times.makeLogicalTimeInterval();
  // Gives the lookahead the smallest step its time type can express, without naming that type,
  // before regulation is asked for with it.
  lookahead->setEpsilon();
  rti.enableTimeRegulation(*lookahead);
  rti.timeAdvanceRequest(*when);
  // A true result means that more callbacks are waiting, so the empty body is enough to drain
  // them; the first false ends the loop. The arguments are the shortest and longest time in
  // seconds that one call spends.
  while (rti.evokeMultipleCallbacks(0.1, 1.0)) {
  }
  // Decoding goes through the ambassador, so it is done while the federate is still joined. The
  // casts below keep strict warnings quiet about results that are not used.
  rti1516::FederateHandle decoded = rti.decodeFederateHandle(self.encode());
  (void)decoded;
  (void)retraction;
  (void)name;
  rti.deleteObjectInstance(object, rti1516::VariableLengthData());
  // Resigning before disconnecting lets the federate name the action itself: delete the objects it
  // may delete, then give up what it still owns. The execution is not destroyed here, which is one
  // way a later run can meet the exception caught at the top.
  rti.resignFederationExecution(rti1516::DELETE_OBJECTS_THEN_DIVEST);
  rti.disconnect();
}

// Runs its checks in sequence on shared objects: `none`, `values` and `federate` are used again
// further down, so the order of the blocks matters. An exception of a type not caught here ends
// the program before the summary.
int main() {
  // Values of the interface, made and read by the library.
  char* bytes = new char[3]{'a', 'b', 'c'};
  rti1516::VariableLengthData taken;
  // Hands the array over to `taken`, so main must not delete it.
  taken.takeDataPointer(bytes, 3);
  rti1516::VariableLengthData shared(taken);
  // Compares addresses, not contents: both objects must point at the very same three bytes.
  check(shared.data() == taken.data() && shared.size() == 3, "a copy shares the bytes");
  char lent[] = "lent";
  rti1516::VariableLengthData borrowed;
  // Lends the array without giving it up, so `lent` has to outlive `borrowed`. The size 4 leaves
  // out the closing zero of the five-character array.
  borrowed.setDataPointer(lent, 4);
  rti1516::VariableLengthData copied(borrowed);
  // The opposite of the check above: a copy of lent bytes must have another address, since it may
  // outlive the array that was lent.
  check(copied.data() != borrowed.data() && copied.size() == 4, "a copy of lent bytes has its own");

  rti1516::FederateHandle none;
  check(!none.isValid(), "a default handle is invalid");
  // Holds for an invalid handle too: encoding one is expected to work and to give as many bytes as
  // encodedLength() promises.
  check(none.encode().size() == none.encodedLength(), "an encoded handle has its length");
  unsigned char small[4];
  try {
    none.encode(small, sizeof small);
    // Reached only when encode() returns normally; the expected path jumps from the call to the
    // handler, which then checks the text.
    check(false, "encoding into 4 bytes is refused");
  } catch (rti1516::CouldNotEncode const & e) {
    check(!e.what().empty(), "the library's exception has its text");
  }
  try {
    throw rti1516::FederateInternalError(L"from the federate");
  } catch (rti1516::Exception const & e) {
    // Thrown as the derived class and caught by reference to the base, so the object isn't sliced
    // and its text must come through unchanged.
    check(e.what() == L"from the federate", "the federate's own exception");
  }
  rti1516::RangeBounds bounds(1, 5);
  check(bounds.getUpperBound() == 5, "range bounds");

  // The federate's callbacks, called through the interface as the library calls them.
  std::unique_ptr<Federate> federate(new Federate());
  // Calls go in through the base class, so they take the virtual route, while the results are read
  // through `federate`, the same object.
  rti1516::FederateAmbassador & callbacks = *federate;
  callbacks.announceSynchronizationPoint(L"ReadyToRun", rti1516::VariableLengthData("tag", 3));
  check(federate->calls["announce"] == 1 && federate->lastLabel == L"ReadyToRun" && federate->lastValues == 3,
        "announceSynchronizationPoint");
  rti1516::AttributeHandleValueMap values;
  // A default handle serves as the key; one entry is all that the size check below needs.
  values[rti1516::AttributeHandle()] = rti1516::VariableLengthData("v", 1);
  callbacks.reflectAttributeValues(rti1516::ObjectInstanceHandle(), values, rti1516::VariableLengthData(),
                                   rti1516::RECEIVE, rti1516::RELIABLE);
  check(federate->calls["reflect"] == 1 && federate->lastValues == 1, "reflectAttributeValues");
  // The region set as sixth argument selects another overload, hence the separate key. The cast
  // passes a number in place of a named transportation type; the callback ignores that argument.
  callbacks.reflectAttributeValues(rti1516::ObjectInstanceHandle(), values, rti1516::VariableLengthData(),
                                   rti1516::RECEIVE, static_cast<rti1516::TransportationType>(7),
                                   rti1516::RegionHandleSet());
  check(federate->calls["reflectRegions"] == 1, "reflectAttributeValues with regions");
  std::set<std::wstring> executions{L"Demo"};
  callbacks.reportFederationExecutions(executions);
  check(federate->calls["executions"] == 1 && federate->lastName == L"Demo", "reportFederationExecutions");
  rti1516::FederateRestoreStatusVector restores;
  // The invalid handle fills both handle places, as the callback looks at the length of the vector
  // and not at its entries.
  restores.push_back(rti1516::FederateRestoreStatus(none, none, rti1516::FEDERATE_RESTORING));
  callbacks.federationRestoreStatusResponse(restores);
  check(federate->calls["restoreStatus"] == 1 && federate->lastValues == 1, "federationRestoreStatusResponse");
  callbacks.initiateFederateRestore(L"save", none, L"Me");
  // The name must have changed from the "Demo" left by the federation list, which shows that the
  // last string was taken and not the label.
  check(federate->calls["initiateRestore"] == 1 && federate->lastName == L"Me", "initiateFederateRestore");
  callbacks.connectionLost();
  check(federate->calls["connectionLost"] == 1, "connectionLost");
  std::unique_ptr<rti1516::FederateAmbassador> quiet(new rti1516::NullFederateAmbassador());
  // Nothing to compare here: the call has to link and return. It goes to another object, so
  // federate->calls stays as it was.
  quiet->federationSaved();

  // The services are reached through the ambassador's interface; a federate obtains one from
  // rti1516::RTIambassadorFactory.
  void (*drive)(rti1516::RTIambassador &, Federate &, rti1516::LogicalTimeFactory &) = runFederation;
  // Taking the address makes the compiler and linker resolve each service that runFederation uses,
  // though it is never called through `drive`, so no ambassador is needed.
  check(drive != nullptr, "the federation run is built");

  if (g_failures == 0) std::printf("federate program: ok\n");
  // Returns 1 and not the count, because a process status commonly keeps just the low eight bits:
  // 256 failures would read as 0.
  return g_failures == 0 ? 0 : 1;
}
