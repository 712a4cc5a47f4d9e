// The slot order of the 2000 interface's two abstract classes. Federates and the library call
// the services and callbacks by slot, so each is located here through a pointer to member:
// on the Itanium C++ ABI a pointer to a virtual member function holds 1 plus the byte offset
// of its slot in the vtable, slots 0 and 1 being the two destructors. Every pointer is cast to
// the exact signature of the table, so a changed argument or result type fails to compile.
#include <RTI/FederateAmbassador.h>
#include <RTI/NullFederateAmbassador.h>
#include <RTI/RTIambassador.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace rti1516;

namespace {

// The slot of a virtual member function; -1 for anything else.
template <typename Member>
long slotOf(Member member) {
  // A pointer to member function under the Itanium ABI is a pair of pointer-sized words, so 16
  // bytes with 8-byte pointers. An ABI that represents it in one word, as Microsoft's does for
  // simple classes, stops here at compile time instead of giving numbers that mean nothing. The
  // assertion also makes the copy below exact: the source and the array have the same size.
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "Itanium pointer to member function");
  // words[0] takes the function word, which is either an address or the encoded vtable offset;
  // words[1] takes the adjustment to add to the object pointer before the call.
  std::ptrdiff_t words[2];
  // The bytes are copied because the language offers no conversion from a member pointer to
  // integers, and reading it through a cast pointer would break the aliasing rules. A member
  // pointer is trivially copyable, so memcpy is well defined here.
  std::memcpy(words, &member, sizeof words);
  // A clear low bit means that words[0] is a plain function address, which is even, or zero for a
  // null member pointer. A nonzero adjustment means that the function belongs to a base lying at
  // another offset, whose slots are counted in a different vtable, so its number could not be
  // compared with the tables. Both cases give -1, which matches no row because the tables start at
  // 2. The test relies on the form of the ABI that keeps the virtual flag in the first word.
  if ((words[0] & 1) == 0 || words[1] != 0) return -1;
  // Taking off the flag leaves the byte offset, and dividing by the pointer size gives the slot.
  // With 8-byte pointers the first service has 17, and (17 - 1) / 8 is 2; the last one has 1121,
  // and 1120 / 8 is 140. The size is cast to a signed type so that the division stays signed.
  return static_cast<long>((words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// One row of a table. The rows are written as aggregates, {2, "createFederationExecution",
// slotOf(...)}, so the order of the three fields is part of how the tables are read: expected
// comes before actual, and swapping two long fields would still compile.
struct Slot {
  // The slot written by hand in the row. It is the reference value and must not be derived from
  // the headers, or the comparison would prove nothing.
  long expected;
  // Used in failure messages alone and not compared with anything. Overloads carry the same text,
  // so the slot numbers in the message tell them apart. It points to a string literal, which
  // outlives the table.
  const char* name;
  // What slotOf found in the compiled class when the row was built, or -1 if the member turned out
  // not to be virtual at a zero adjustment.
  long actual;
};

// Checks that a table covers the slots first to last, both included, with no gap, no repeated row
// and no member out of place. It makes three separate checks on purpose: the row's own number
// against its position, the compiled slot against the row's number, and the distinctness of the
// compiled slots. The first guards the table against editing mistakes, the second guards the
// headers.
void expectTable(const std::vector<Slot>& table, long first, long last) {
  // The range includes both ends, hence the + 1: 2 to 140 needs 139 rows and 2 to 59 needs 58.
  // ASSERT_EQ returns from this function on failure, which is why the function has to be void; it
  // does not stop the calling test, so the callers make this call their last statement.
  ASSERT_EQ(table.size(), static_cast<std::size_t>(last - first + 1));
  // Collects the compiled slots without repeats. Its size is compared with the row count after the
  // loop.
  std::set<long> seen;
  // The checks in the loop are EXPECT, not ASSERT, so one run reports each row that is off. A
  // virtual function inserted in the middle of an interface shows up as a run of rows that are all
  // one too high, and the first of them points at the place.
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Row 0 must say first, row 1 first + 1, and so on: with first at 2, row 10 must say 12. A row
    // that was skipped, doubled or misnumbered while editing is caught here by its index, even if
    // its expected and actual values agree.
    EXPECT_EQ(table[i].expected, first + static_cast<long>(i)) << "table row " << i;
    // The check the tests exist for. If two neighbours with the same signature trade places in a
    // header, everything still compiles and just this comparison fails, once for each of the two.
    EXPECT_EQ(table[i].actual, table[i].expected) << table[i].name;
    // The compiled slot is stored, not the expected one, because the expected numbers are already
    // known to be distinct once the position check holds.
    seen.insert(table[i].actual);
  }
  // Names a copied row directly: if a row was duplicated and only its number changed, both entries
  // yield the same slot and the set is one smaller than the table. Several rows at -1 also
  // collapse into a single element and fail here.
  EXPECT_EQ(seen.size(), table.size()) << "two entries share a slot";
}

// Implements every service; instantiating it proves the 139 are all the interface has pure.
class EveryService final : public RTIambassador {
 public:
  // The stubs stand in the same order as the rows of the service table, from slot 2 here to slot
  // 140 at the end. That order is for reading alone: an overrider takes over the slot of the
  // function it overrides, wherever it is declared. What matters is override, which makes the
  // compiler reject a stub whose signature matches no virtual function of the interface. Parameter
  // names are commented out because the empty bodies use none of them.
  void createFederationExecution(std::wstring const & /*a0*/, std::wstring const & /*a1*/, std::wstring const & /*a2*/) override {}
  void destroyFederationExecution(std::wstring const & /*a0*/) override {}
  // Stubs with a result return {}, so each result type has to be constructible from empty braces.
  // For the handle types the value has no meaning here; it only lets the class compile.
  FederateHandle joinFederationExecution(std::wstring const & /*a0*/, std::wstring const & /*a1*/, std::wstring const & /*a2*/) override { return {}; }
  void resignFederationExecution(ResignAction /*a0*/) override {}
  // Two overloads follow each other here. The Itanium ABI gives virtual functions their slots in
  // order of declaration, overloads included, so the form without a federate set must be declared
  // first in the interface: slot 6, then 7. Were they swapped, both would still compile and still
  // be distinct, and only the comparison of expected and actual would fail.
  void registerFederationSynchronizationPoint(std::wstring const & /*a0*/, VariableLengthData const & /*a1*/) override {}
  void registerFederationSynchronizationPoint(std::wstring const & /*a0*/, VariableLengthData const & /*a1*/, FederateHandleSet const & /*a2*/) override {}
  void synchronizationPointAchieved(std::wstring const & /*a0*/) override {}
  // The untimed save comes before the timed one, slots 9 and 10. Both return void, so the
  // LogicalTime argument is the only thing that tells the two types apart.
  void requestFederationSave(std::wstring const & /*a0*/) override {}
  void requestFederationSave(std::wstring const & /*a0*/, LogicalTime const & /*a1*/) override {}
  // Four services in a row take nothing and return nothing, at slots 11 to 14. The compiler cannot
  // notice if two of them change places in the interface; their rows in the table can.
  void federateSaveBegun() override {}
  void federateSaveComplete() override {}
  void federateSaveNotComplete() override {}
  void queryFederationSaveStatus() override {}
  // Takes a label alone. Unlike the save request there is no timed overload, so this name has a
  // single slot, 15.
  void requestFederationRestore(std::wstring const & /*a0*/) override {}
  void federateRestoreComplete() override {}
  void federateRestoreNotComplete() override {}
  void queryFederationRestoreStatus() override {}
  // The ambassador is taken by non-const reference, and the table's cast repeats that exactly. The
  // stub does not keep the reference, so no callback ever comes out of an EveryService. The
  // connection services sit at slots 19 to 21, after the restore services and not at the head of
  // the interface; the order follows the vtable, not the order in which a federate calls them.
  void connect(FederateAmbassador & /*a0*/, std::wstring const & /*a1*/, CallbackModel /*a2*/) override {}
  void disconnect() override {}
  // Returns nothing, since in HLA the list arrives through a callback. The matching
  // reportFederationExecutions is checked in the other table, at slot 19.
  void listFederationExecutions() override {}
  void publishObjectClassAttributes(ObjectClassHandle /*a0*/, AttributeHandleSet const & /*a1*/) override {}
  // Withdrawing a whole class and withdrawing some attributes are two names, not two overloads, so
  // each can be looked up without help from the argument list.
  void unpublishObjectClass(ObjectClassHandle /*a0*/) override {}
  void unpublishObjectClassAttributes(ObjectClassHandle /*a0*/, AttributeHandleSet const & /*a1*/) override {}
  void publishInteractionClass(InteractionClassHandle /*a0*/) override {}
  void unpublishInteractionClass(InteractionClassHandle /*a0*/) override {}
  // All four arguments belong to the function type. Default arguments do not, so if the interface
  // declares any, the stub and the cast in the table must still spell out the bool and the string.
  void subscribeObjectClassAttributes(ObjectClassHandle /*a0*/, AttributeHandleSet const & /*a1*/, bool /*a2*/, std::wstring const & /*a3*/) override {}
  void unsubscribeObjectClass(ObjectClassHandle /*a0*/) override {}
  void unsubscribeObjectClassAttributes(ObjectClassHandle /*a0*/, AttributeHandleSet const & /*a1*/) override {}
  // Here the bool is the last argument; the string that ends the object class version has no
  // counterpart for interactions.
  void subscribeInteractionClass(InteractionClassHandle /*a0*/, bool /*a1*/) override {}
  void unsubscribeInteractionClass(InteractionClassHandle /*a0*/) override {}
  void reserveObjectInstanceName(std::wstring const & /*a0*/) override {}
  // Registration without and with a name, slots 33 and 34. Both return a handle, so the overloads
  // differ in the arguments alone.
  ObjectInstanceHandle registerObjectInstance(ObjectClassHandle /*a0*/) override { return {}; }
  ObjectInstanceHandle registerObjectInstance(ObjectClassHandle /*a0*/, std::wstring const & /*a1*/) override { return {}; }
  // The form without a time returns void and the form with one returns a MessageRetractionHandle.
  // The cast in the table names the result type too, so changing just the result in the interface
  // breaks the build in two places, at this override and at the cast.
  void updateAttributeValues(ObjectInstanceHandle /*a0*/, AttributeHandleValueMap const & /*a1*/, VariableLengthData const & /*a2*/) override {}
  MessageRetractionHandle updateAttributeValues(ObjectInstanceHandle /*a0*/, AttributeHandleValueMap const & /*a1*/, VariableLengthData const & /*a2*/, LogicalTime const & /*a3*/) override { return {}; }
  // The same pairing as for updates: untimed first at slot 37, timed second at 38, with encoded
  // values 297 and 305 when pointers have 8 bytes.
  void sendInteraction(InteractionClassHandle /*a0*/, ParameterHandleValueMap const & /*a1*/, VariableLengthData const & /*a2*/) override {}
  MessageRetractionHandle sendInteraction(InteractionClassHandle /*a0*/, ParameterHandleValueMap const & /*a1*/, VariableLengthData const & /*a2*/, LogicalTime const & /*a3*/) override { return {}; }
  // The third pair of this kind, slots 39 and 40. The timed form differs from the untimed one by
  // its last argument and its result.
  void deleteObjectInstance(ObjectInstanceHandle /*a0*/, VariableLengthData const & /*a1*/) override {}
  MessageRetractionHandle deleteObjectInstance(ObjectInstanceHandle /*a0*/, VariableLengthData const & /*a1*/, LogicalTime const & /*a2*/) override { return {}; }
  // Has no timed partner and no tag, so it closes the group of object services with one slot, 41.
  void localDeleteObjectInstance(ObjectInstanceHandle /*a0*/) override {}
  // The transportation type is passed by value, while the attribute set is passed by const
  // reference. Changing either way of passing alters the function type, and then neither this stub
  // nor the cast compiles.
  void changeAttributeTransportationType(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/, TransportationType /*a2*/) override {}
  void changeInteractionTransportationType(InteractionClassHandle /*a0*/, TransportationType /*a1*/) override {}
  // These overloads differ only in the type of the first handle, instance at slot 44 and class at
  // 45. That works because the two handles are distinct types; if they became aliases of one type,
  // the second stub would be a redefinition and the class would not compile.
  void requestAttributeValueUpdate(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/, VariableLengthData const & /*a2*/) override {}
  void requestAttributeValueUpdate(ObjectClassHandle /*a0*/, AttributeHandleSet const & /*a1*/, VariableLengthData const & /*a2*/) override {}
  // Stands at slot 46, well away from reserveObjectInstanceName at 32. The position is the
  // vtable's; moving the declaration next to its partner in the interface would shift the services
  // in between by one.
  void releaseObjectInstanceName(std::wstring const & /*a0*/) override {}
  void unconditionalAttributeOwnershipDivestiture(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/) override {}
  // This service and the next two have the same signature, so their types cannot tell them apart.
  // Exchanging any of them in the interface would compile without complaint, and only the rows for
  // slots 48 to 50 would show it.
  void negotiatedAttributeOwnershipDivestiture(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/, VariableLengthData const & /*a2*/) override {}
  void confirmDivestiture(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/, VariableLengthData const & /*a2*/) override {}
  void attributeOwnershipAcquisition(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/, VariableLengthData const & /*a2*/) override {}
  // Unlike the plain acquisition this one takes no tag, so the two have different types as well as
  // different names.
  void attributeOwnershipAcquisitionIfAvailable(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/) override {}
  void attributeOwnershipReleaseDenied(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/) override {}
  // The last parameter is a non-const reference, meant for a result; the stub leaves the caller's
  // set untouched. If const were added or dropped in the interface, the function would have
  // another type and the build would stop.
  void attributeOwnershipDivestitureIfWanted(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/, AttributeHandleSet & /*a2*/) override {}
  void cancelNegotiatedAttributeOwnershipDivestiture(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/) override {}
  void cancelAttributeOwnershipAcquisition(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/) override {}
  void queryAttributeOwnership(ObjectInstanceHandle /*a0*/, AttributeHandle /*a1*/) override {}
  // The braces give false. This is the one ownership service that answers through its result; the
  // query before it returns void.
  bool isAttributeOwnedByFederate(ObjectInstanceHandle /*a0*/, AttributeHandle /*a1*/) override { return {}; }
  void enableTimeRegulation(LogicalTimeInterval const & /*a0*/) override {}
  // Three switches of type void() follow one another at slots 59 to 61, where a swap would go
  // unseen by the compiler.
  void disableTimeRegulation() override {}
  void enableTimeConstrained() override {}
  void disableTimeConstrained() override {}
  // Five requests with one identical signature occupy slots 62 to 66. If timeAdvanceRequest and
  // timeAdvanceRequestAvailable were exchanged in the interface, a program built against the old
  // order would call the wrong one with a perfectly valid argument. The table reports that as row
  // 62 reading 63 and row 63 reading 62.
  void timeAdvanceRequest(LogicalTime const & /*a0*/) override {}
  void timeAdvanceRequestAvailable(LogicalTime const & /*a0*/) override {}
  void nextMessageRequest(LogicalTime const & /*a0*/) override {}
  void nextMessageRequestAvailable(LogicalTime const & /*a0*/) override {}
  void flushQueueRequest(LogicalTime const & /*a0*/) override {}
  void enableAsynchronousDelivery() override {}
  void disableAsynchronousDelivery() override {}
  // The time is an output by non-const reference and the bool tells whether there is one. The stub
  // returns false and does not write to the argument, which fits that reading.
  bool queryGALT(LogicalTime & /*a0*/) override { return {}; }
  // Returns void where its neighbours queryGALT and queryLITS return bool. The argument lists are
  // the same, so the result type is what the cast adds to the check here.
  void queryLogicalTime(LogicalTime & /*a0*/) override {}
  bool queryLITS(LogicalTime & /*a0*/) override { return {}; }
  // Takes the interval by const reference, while queryLookahead next to it takes a non-const one
  // to fill in. The const is the only difference between the two types.
  void modifyLookahead(LogicalTimeInterval const & /*a0*/) override {}
  void queryLookahead(LogicalTimeInterval & /*a0*/) override {}
  // The handle is passed by value. It is of the type that the timed forms of update, send and
  // delete return.
  void retract(MessageRetractionHandle /*a0*/) override {}
  void changeAttributeOrderType(ObjectInstanceHandle /*a0*/, AttributeHandleSet const & /*a1*/, OrderType /*a2*/) override {}
  void changeInteractionOrderType(InteractionClassHandle /*a0*/, OrderType /*a1*/) override {}
  // The first of the region services. It returns a handle, and the services after it take regions
  // either as a set of such handles or as pairs of attribute set and region set.
  RegionHandle createRegion(DimensionHandleSet const & /*a0*/) override { return {}; }
  void commitRegionModifications(RegionHandleSet const & /*a0*/) override {}
  void deleteRegion(RegionHandle /*a0*/) override {}
  // Another overloaded pair, without and with a name, at slots 80 and 81. The vector of pairs is a
  // single parameter type, so the arguments are written out in full only once in its own
  // definition.
  ObjectInstanceHandle registerObjectInstanceWithRegions(ObjectClassHandle /*a0*/, AttributeHandleSetRegionHandleSetPairVector const & /*a1*/) override { return {}; }
  ObjectInstanceHandle registerObjectInstanceWithRegions(ObjectClassHandle /*a0*/, AttributeHandleSetRegionHandleSetPairVector const & /*a1*/, std::wstring const & /*a2*/) override { return {}; }
  void associateRegionsForUpdates(ObjectInstanceHandle /*a0*/, AttributeHandleSetRegionHandleSetPairVector const & /*a1*/) override {}
  void unassociateRegionsForUpdates(ObjectInstanceHandle /*a0*/, AttributeHandleSetRegionHandleSetPairVector const & /*a1*/) override {}
  // Carries the same trailing bool and string as the version without regions, placed after the
  // vector of pairs.
  void subscribeObjectClassAttributesWithRegions(ObjectClassHandle /*a0*/, AttributeHandleSetRegionHandleSetPairVector const & /*a1*/, bool /*a2*/, std::wstring const & /*a3*/) override {}
  void unsubscribeObjectClassAttributesWithRegions(ObjectClassHandle /*a0*/, AttributeHandleSetRegionHandleSetPairVector const & /*a1*/) override {}
  void subscribeInteractionClassWithRegions(InteractionClassHandle /*a0*/, RegionHandleSet const & /*a1*/, bool /*a2*/) override {}
  void unsubscribeInteractionClassWithRegions(InteractionClassHandle /*a0*/, RegionHandleSet const & /*a1*/) override {}
  // The region set goes between the parameters and the tag. Its position is part of the type, so
  // moving it in the interface would break this override. The timed form follows at slot 89 and
  // again returns a retraction handle.
  void sendInteractionWithRegions(InteractionClassHandle /*a0*/, ParameterHandleValueMap const & /*a1*/, RegionHandleSet const & /*a2*/, VariableLengthData const & /*a3*/) override {}
  MessageRetractionHandle sendInteractionWithRegions(InteractionClassHandle /*a0*/, ParameterHandleValueMap const & /*a1*/, RegionHandleSet const & /*a2*/, VariableLengthData const & /*a3*/, LogicalTime const & /*a4*/) override { return {}; }
  // The region form exists for an object class alone, so unlike requestAttributeValueUpdate it is
  // not overloaded and has just slot 90.
  void requestAttributeValueUpdateWithRegions(ObjectClassHandle /*a0*/, AttributeHandleSetRegionHandleSetPairVector const & /*a1*/, VariableLengthData const & /*a2*/) override {}
  // From here the names and handles are looked up in both directions. The pairs have different
  // argument and result types, so a swap within a pair would already fail to compile at the cast
  // if the names were exchanged with it.
  ObjectClassHandle getObjectClassHandle(std::wstring const & /*a0*/) override { return {}; }
  // The braces give an empty wstring, as they do in the other name lookups.
  std::wstring getObjectClassName(ObjectClassHandle /*a0*/) override { return {}; }
  AttributeHandle getAttributeHandle(ObjectClassHandle /*a0*/, std::wstring const & /*a1*/) override { return {}; }
  std::wstring getAttributeName(ObjectClassHandle /*a0*/, AttributeHandle /*a1*/) override { return {}; }
  InteractionClassHandle getInteractionClassHandle(std::wstring const & /*a0*/) override { return {}; }
  std::wstring getInteractionClassName(InteractionClassHandle /*a0*/) override { return {}; }
  ParameterHandle getParameterHandle(InteractionClassHandle /*a0*/, std::wstring const & /*a1*/) override { return {}; }
  std::wstring getParameterName(InteractionClassHandle /*a0*/, ParameterHandle /*a1*/) override { return {}; }
  ObjectInstanceHandle getObjectInstanceHandle(std::wstring const & /*a0*/) override { return {}; }
  std::wstring getObjectInstanceName(ObjectInstanceHandle /*a0*/) override { return {}; }
  DimensionHandle getDimensionHandle(std::wstring const & /*a0*/) override { return {}; }
  std::wstring getDimensionName(DimensionHandle /*a0*/) override { return {}; }
  // The braces give 0 here. The type is unsigned long and not a fixed-width integer, and the cast
  // in the table insists on exactly that.
  unsigned long getDimensionUpperBound(DimensionHandle /*a0*/) override { return {}; }
  DimensionHandleSet getAvailableDimensionsForClassAttribute(ObjectClassHandle /*a0*/, AttributeHandle /*a1*/) override { return {}; }
  // Sits between the two services for available dimensions, at slot 105. Grouping those two
  // together in the interface would move this one and break the table.
  ObjectClassHandle getKnownObjectClassHandle(ObjectInstanceHandle /*a0*/) override { return {}; }
  DimensionHandleSet getAvailableDimensionsForInteractionClass(InteractionClassHandle /*a0*/) override { return {}; }
  // Four conversions between names and enumerated types end the lookups, slots 107 to 110. The
  // value that the braces yield here has no meaning for the tests.
  TransportationType getTransportationType(std::wstring const & /*a0*/) override { return {}; }
  std::wstring getTransportationName(TransportationType /*a0*/) override { return {}; }
  OrderType getOrderType(std::wstring const & /*a0*/) override { return {}; }
  // Called by the instantiation test, which expects the empty string this stub returns.
  std::wstring getOrderName(OrderType /*a0*/) override { return {}; }
  // Eight switches with the signature void() fill slots 111 to 118, in pairs of enable and
  // disable. No cast can tell any of them from another, so the table is the only guard of their
  // order: encoded, they run from 889 to 945 in steps of 8 with 8-byte pointers.
  void enableObjectClassRelevanceAdvisorySwitch() override {}
  void disableObjectClassRelevanceAdvisorySwitch() override {}
  void enableAttributeRelevanceAdvisorySwitch() override {}
  void disableAttributeRelevanceAdvisorySwitch() override {}
  void enableAttributeScopeAdvisorySwitch() override {}
  void disableAttributeScopeAdvisorySwitch() override {}
  void enableInteractionRelevanceAdvisorySwitch() override {}
  void disableInteractionRelevanceAdvisorySwitch() override {}
  // More region services, at slots 119 to 121, apart from createRegion and its neighbours at 77 to
  // 79. Both groups have to stay where they are.
  DimensionHandleSet getDimensionHandleSet(RegionHandle /*a0*/) override { return {}; }
  RangeBounds getRangeBounds(RegionHandle /*a0*/, DimensionHandle /*a1*/) override { return {}; }
  // The bounds come in by const reference, whereas getRangeBounds returns them by value.
  void setRangeBounds(RegionHandle /*a0*/, DimensionHandle /*a1*/, RangeBounds const & /*a2*/) override {}
  unsigned long normalizeFederateHandle(FederateHandle /*a0*/) override { return {}; }
  unsigned long normalizeServiceGroup(ServiceGroupIndicator /*a0*/) override { return {}; }
  // Returns false, which the instantiation test checks through the interface.
  bool evokeCallback(double /*a0*/) override { return {}; }
  // Takes two doubles where evokeCallback takes one, so the pair is told apart by the number of
  // arguments as well as by name.
  bool evokeMultipleCallbacks(double /*a0*/, double /*a1*/) override { return {}; }
  // The last two services of type void(), at slots 126 and 127.
  void enableCallbacks() override {}
  void disableCallbacks() override {}
  // The braces give 0.0. The variant for one attribute, at slot 129, is a separate name and not an
  // overload.
  double getUpdateRateValue(std::wstring const & /*a0*/) override { return {}; }
  double getUpdateRateValueForAttribute(ObjectInstanceHandle /*a0*/, AttributeHandle /*a1*/) override { return {}; }
  FederateHandle getFederateHandle(std::wstring const & /*a0*/) override { return {}; }
  std::wstring getFederateName(FederateHandle /*a0*/) override { return {}; }
  // The nine decoders are the only const services. The const after the parameter list is part of
  // the function type: without it this stub would override nothing and the compiler would refuse
  // it, and the casts in the table carry the same const. All nine take the same argument and
  // differ in the result type.
  FederateHandle decodeFederateHandle(VariableLengthData const & /*a0*/) const override { return {}; }
  ObjectClassHandle decodeObjectClassHandle(VariableLengthData const & /*a0*/) const override { return {}; }
  InteractionClassHandle decodeInteractionClassHandle(VariableLengthData const & /*a0*/) const override { return {}; }
  ObjectInstanceHandle decodeObjectInstanceHandle(VariableLengthData const & /*a0*/) const override { return {}; }
  AttributeHandle decodeAttributeHandle(VariableLengthData const & /*a0*/) const override { return {}; }
  ParameterHandle decodeParameterHandle(VariableLengthData const & /*a0*/) const override { return {}; }
  DimensionHandle decodeDimensionHandle(VariableLengthData const & /*a0*/) const override { return {}; }
  MessageRetractionHandle decodeMessageRetractionHandle(VariableLengthData const & /*a0*/) const override { return {}; }
  // The last service, slot 140. A pure service appended to the interface after this one would not
  // disturb any row of the table, but it would leave this class abstract, and the test that
  // creates an EveryService would no longer compile.
  RegionHandle decodeRegionHandle(VariableLengthData const & /*a0*/) const override { return {}; }
};

}  // namespace

// Compares the compiled order of the services with the written one. No object is needed and no
// service is called: taking the address of a pure virtual member is allowed, and the slot is
// already encoded in the pointer.
TEST(SlotOrder, RTIambassadorServices) {
  // Each row needs the static_cast for two reasons. It picks one function where a name has two
  // overloads, since a bare address would leave slotOf unable to deduce its type, and it fixes
  // arguments, result and constness. Nine names appear twice, so the 139 rows cover 130 names. The
  // compiler checks the types; the slot numbers are compared when the test runs.
  const std::vector<Slot> table = {
      {2, "createFederationExecution", slotOf(static_cast<void (RTIambassador::*)(std::wstring const &, std::wstring const &, std::wstring const &)>(&RTIambassador::createFederationExecution))},
      {3, "destroyFederationExecution", slotOf(static_cast<void (RTIambassador::*)(std::wstring const &)>(&RTIambassador::destroyFederationExecution))},
      {4, "joinFederationExecution", slotOf(static_cast<FederateHandle (RTIambassador::*)(std::wstring const &, std::wstring const &, std::wstring const &)>(&RTIambassador::joinFederationExecution))},
      {5, "resignFederationExecution", slotOf(static_cast<void (RTIambassador::*)(ResignAction)>(&RTIambassador::resignFederationExecution))},
      {6, "registerFederationSynchronizationPoint", slotOf(static_cast<void (RTIambassador::*)(std::wstring const &, VariableLengthData const &)>(&RTIambassador::registerFederationSynchronizationPoint))},
      {7, "registerFederationSynchronizationPoint", slotOf(static_cast<void (RTIambassador::*)(std::wstring const &, VariableLengthData const &, FederateHandleSet const &)>(&RTIambassador::registerFederationSynchronizationPoint))},
      {8, "synchronizationPointAchieved", slotOf(static_cast<void (RTIambassador::*)(std::wstring const &)>(&RTIambassador::synchronizationPointAchieved))},
      {9, "requestFederationSave", slotOf(static_cast<void (RTIambassador::*)(std::wstring const &)>(&RTIambassador::requestFederationSave))},
      {10, "requestFederationSave", slotOf(static_cast<void (RTIambassador::*)(std::wstring const &, LogicalTime const &)>(&RTIambassador::requestFederationSave))},
      {11, "federateSaveBegun", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::federateSaveBegun))},
      {12, "federateSaveComplete", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::federateSaveComplete))},
      {13, "federateSaveNotComplete", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::federateSaveNotComplete))},
      {14, "queryFederationSaveStatus", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::queryFederationSaveStatus))},
      {15, "requestFederationRestore", slotOf(static_cast<void (RTIambassador::*)(std::wstring const &)>(&RTIambassador::requestFederationRestore))},
      {16, "federateRestoreComplete", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::federateRestoreComplete))},
      {17, "federateRestoreNotComplete", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::federateRestoreNotComplete))},
      {18, "queryFederationRestoreStatus", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::queryFederationRestoreStatus))},
      {19, "connect", slotOf(static_cast<void (RTIambassador::*)(FederateAmbassador &, std::wstring const &, CallbackModel)>(&RTIambassador::connect))},
      {20, "disconnect", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::disconnect))},
      {21, "listFederationExecutions", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::listFederationExecutions))},
      {22, "publishObjectClassAttributes", slotOf(static_cast<void (RTIambassador::*)(ObjectClassHandle, AttributeHandleSet const &)>(&RTIambassador::publishObjectClassAttributes))},
      {23, "unpublishObjectClass", slotOf(static_cast<void (RTIambassador::*)(ObjectClassHandle)>(&RTIambassador::unpublishObjectClass))},
      {24, "unpublishObjectClassAttributes", slotOf(static_cast<void (RTIambassador::*)(ObjectClassHandle, AttributeHandleSet const &)>(&RTIambassador::unpublishObjectClassAttributes))},
      {25, "publishInteractionClass", slotOf(static_cast<void (RTIambassador::*)(InteractionClassHandle)>(&RTIambassador::publishInteractionClass))},
      {26, "unpublishInteractionClass", slotOf(static_cast<void (RTIambassador::*)(InteractionClassHandle)>(&RTIambassador::unpublishInteractionClass))},
      {27, "subscribeObjectClassAttributes", slotOf(static_cast<void (RTIambassador::*)(ObjectClassHandle, AttributeHandleSet const &, bool, std::wstring const &)>(&RTIambassador::subscribeObjectClassAttributes))},
      {28, "unsubscribeObjectClass", slotOf(static_cast<void (RTIambassador::*)(ObjectClassHandle)>(&RTIambassador::unsubscribeObjectClass))},
      {29, "unsubscribeObjectClassAttributes", slotOf(static_cast<void (RTIambassador::*)(ObjectClassHandle, AttributeHandleSet const &)>(&RTIambassador::unsubscribeObjectClassAttributes))},
      {30, "subscribeInteractionClass", slotOf(static_cast<void (RTIambassador::*)(InteractionClassHandle, bool)>(&RTIambassador::subscribeInteractionClass))},
      {31, "unsubscribeInteractionClass", slotOf(static_cast<void (RTIambassador::*)(InteractionClassHandle)>(&RTIambassador::unsubscribeInteractionClass))},
      {32, "reserveObjectInstanceName", slotOf(static_cast<void (RTIambassador::*)(std::wstring const &)>(&RTIambassador::reserveObjectInstanceName))},
      {33, "registerObjectInstance", slotOf(static_cast<ObjectInstanceHandle (RTIambassador::*)(ObjectClassHandle)>(&RTIambassador::registerObjectInstance))},
      {34, "registerObjectInstance", slotOf(static_cast<ObjectInstanceHandle (RTIambassador::*)(ObjectClassHandle, std::wstring const &)>(&RTIambassador::registerObjectInstance))},
      {35, "updateAttributeValues", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleValueMap const &, VariableLengthData const &)>(&RTIambassador::updateAttributeValues))},
      {36, "updateAttributeValues", slotOf(static_cast<MessageRetractionHandle (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleValueMap const &, VariableLengthData const &, LogicalTime const &)>(&RTIambassador::updateAttributeValues))},
      {37, "sendInteraction", slotOf(static_cast<void (RTIambassador::*)(InteractionClassHandle, ParameterHandleValueMap const &, VariableLengthData const &)>(&RTIambassador::sendInteraction))},
      {38, "sendInteraction", slotOf(static_cast<MessageRetractionHandle (RTIambassador::*)(InteractionClassHandle, ParameterHandleValueMap const &, VariableLengthData const &, LogicalTime const &)>(&RTIambassador::sendInteraction))},
      {39, "deleteObjectInstance", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, VariableLengthData const &)>(&RTIambassador::deleteObjectInstance))},
      {40, "deleteObjectInstance", slotOf(static_cast<MessageRetractionHandle (RTIambassador::*)(ObjectInstanceHandle, VariableLengthData const &, LogicalTime const &)>(&RTIambassador::deleteObjectInstance))},
      {41, "localDeleteObjectInstance", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle)>(&RTIambassador::localDeleteObjectInstance))},
      {42, "changeAttributeTransportationType", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &, TransportationType)>(&RTIambassador::changeAttributeTransportationType))},
      {43, "changeInteractionTransportationType", slotOf(static_cast<void (RTIambassador::*)(InteractionClassHandle, TransportationType)>(&RTIambassador::changeInteractionTransportationType))},
      {44, "requestAttributeValueUpdate", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &, VariableLengthData const &)>(&RTIambassador::requestAttributeValueUpdate))},
      {45, "requestAttributeValueUpdate", slotOf(static_cast<void (RTIambassador::*)(ObjectClassHandle, AttributeHandleSet const &, VariableLengthData const &)>(&RTIambassador::requestAttributeValueUpdate))},
      {46, "releaseObjectInstanceName", slotOf(static_cast<void (RTIambassador::*)(std::wstring const &)>(&RTIambassador::releaseObjectInstanceName))},
      {47, "unconditionalAttributeOwnershipDivestiture", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &)>(&RTIambassador::unconditionalAttributeOwnershipDivestiture))},
      {48, "negotiatedAttributeOwnershipDivestiture", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &, VariableLengthData const &)>(&RTIambassador::negotiatedAttributeOwnershipDivestiture))},
      {49, "confirmDivestiture", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &, VariableLengthData const &)>(&RTIambassador::confirmDivestiture))},
      {50, "attributeOwnershipAcquisition", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &, VariableLengthData const &)>(&RTIambassador::attributeOwnershipAcquisition))},
      {51, "attributeOwnershipAcquisitionIfAvailable", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &)>(&RTIambassador::attributeOwnershipAcquisitionIfAvailable))},
      {52, "attributeOwnershipReleaseDenied", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &)>(&RTIambassador::attributeOwnershipReleaseDenied))},
      {53, "attributeOwnershipDivestitureIfWanted", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &, AttributeHandleSet &)>(&RTIambassador::attributeOwnershipDivestitureIfWanted))},
      {54, "cancelNegotiatedAttributeOwnershipDivestiture", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &)>(&RTIambassador::cancelNegotiatedAttributeOwnershipDivestiture))},
      {55, "cancelAttributeOwnershipAcquisition", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &)>(&RTIambassador::cancelAttributeOwnershipAcquisition))},
      {56, "queryAttributeOwnership", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandle)>(&RTIambassador::queryAttributeOwnership))},
      {57, "isAttributeOwnedByFederate", slotOf(static_cast<bool (RTIambassador::*)(ObjectInstanceHandle, AttributeHandle)>(&RTIambassador::isAttributeOwnedByFederate))},
      {58, "enableTimeRegulation", slotOf(static_cast<void (RTIambassador::*)(LogicalTimeInterval const &)>(&RTIambassador::enableTimeRegulation))},
      {59, "disableTimeRegulation", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::disableTimeRegulation))},
      {60, "enableTimeConstrained", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::enableTimeConstrained))},
      {61, "disableTimeConstrained", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::disableTimeConstrained))},
      {62, "timeAdvanceRequest", slotOf(static_cast<void (RTIambassador::*)(LogicalTime const &)>(&RTIambassador::timeAdvanceRequest))},
      {63, "timeAdvanceRequestAvailable", slotOf(static_cast<void (RTIambassador::*)(LogicalTime const &)>(&RTIambassador::timeAdvanceRequestAvailable))},
      {64, "nextMessageRequest", slotOf(static_cast<void (RTIambassador::*)(LogicalTime const &)>(&RTIambassador::nextMessageRequest))},
      {65, "nextMessageRequestAvailable", slotOf(static_cast<void (RTIambassador::*)(LogicalTime const &)>(&RTIambassador::nextMessageRequestAvailable))},
      {66, "flushQueueRequest", slotOf(static_cast<void (RTIambassador::*)(LogicalTime const &)>(&RTIambassador::flushQueueRequest))},
      {67, "enableAsynchronousDelivery", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::enableAsynchronousDelivery))},
      {68, "disableAsynchronousDelivery", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::disableAsynchronousDelivery))},
      {69, "queryGALT", slotOf(static_cast<bool (RTIambassador::*)(LogicalTime &)>(&RTIambassador::queryGALT))},
      {70, "queryLogicalTime", slotOf(static_cast<void (RTIambassador::*)(LogicalTime &)>(&RTIambassador::queryLogicalTime))},
      {71, "queryLITS", slotOf(static_cast<bool (RTIambassador::*)(LogicalTime &)>(&RTIambassador::queryLITS))},
      {72, "modifyLookahead", slotOf(static_cast<void (RTIambassador::*)(LogicalTimeInterval const &)>(&RTIambassador::modifyLookahead))},
      {73, "queryLookahead", slotOf(static_cast<void (RTIambassador::*)(LogicalTimeInterval &)>(&RTIambassador::queryLookahead))},
      {74, "retract", slotOf(static_cast<void (RTIambassador::*)(MessageRetractionHandle)>(&RTIambassador::retract))},
      {75, "changeAttributeOrderType", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSet const &, OrderType)>(&RTIambassador::changeAttributeOrderType))},
      {76, "changeInteractionOrderType", slotOf(static_cast<void (RTIambassador::*)(InteractionClassHandle, OrderType)>(&RTIambassador::changeInteractionOrderType))},
      {77, "createRegion", slotOf(static_cast<RegionHandle (RTIambassador::*)(DimensionHandleSet const &)>(&RTIambassador::createRegion))},
      {78, "commitRegionModifications", slotOf(static_cast<void (RTIambassador::*)(RegionHandleSet const &)>(&RTIambassador::commitRegionModifications))},
      {79, "deleteRegion", slotOf(static_cast<void (RTIambassador::*)(RegionHandle)>(&RTIambassador::deleteRegion))},
      {80, "registerObjectInstanceWithRegions", slotOf(static_cast<ObjectInstanceHandle (RTIambassador::*)(ObjectClassHandle, AttributeHandleSetRegionHandleSetPairVector const &)>(&RTIambassador::registerObjectInstanceWithRegions))},
      {81, "registerObjectInstanceWithRegions", slotOf(static_cast<ObjectInstanceHandle (RTIambassador::*)(ObjectClassHandle, AttributeHandleSetRegionHandleSetPairVector const &, std::wstring const &)>(&RTIambassador::registerObjectInstanceWithRegions))},
      {82, "associateRegionsForUpdates", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSetRegionHandleSetPairVector const &)>(&RTIambassador::associateRegionsForUpdates))},
      {83, "unassociateRegionsForUpdates", slotOf(static_cast<void (RTIambassador::*)(ObjectInstanceHandle, AttributeHandleSetRegionHandleSetPairVector const &)>(&RTIambassador::unassociateRegionsForUpdates))},
      {84, "subscribeObjectClassAttributesWithRegions", slotOf(static_cast<void (RTIambassador::*)(ObjectClassHandle, AttributeHandleSetRegionHandleSetPairVector const &, bool, std::wstring const &)>(&RTIambassador::subscribeObjectClassAttributesWithRegions))},
      {85, "unsubscribeObjectClassAttributesWithRegions", slotOf(static_cast<void (RTIambassador::*)(ObjectClassHandle, AttributeHandleSetRegionHandleSetPairVector const &)>(&RTIambassador::unsubscribeObjectClassAttributesWithRegions))},
      {86, "subscribeInteractionClassWithRegions", slotOf(static_cast<void (RTIambassador::*)(InteractionClassHandle, RegionHandleSet const &, bool)>(&RTIambassador::subscribeInteractionClassWithRegions))},
      {87, "unsubscribeInteractionClassWithRegions", slotOf(static_cast<void (RTIambassador::*)(InteractionClassHandle, RegionHandleSet const &)>(&RTIambassador::unsubscribeInteractionClassWithRegions))},
      {88, "sendInteractionWithRegions", slotOf(static_cast<void (RTIambassador::*)(InteractionClassHandle, ParameterHandleValueMap const &, RegionHandleSet const &, VariableLengthData const &)>(&RTIambassador::sendInteractionWithRegions))},
      {89, "sendInteractionWithRegions", slotOf(static_cast<MessageRetractionHandle (RTIambassador::*)(InteractionClassHandle, ParameterHandleValueMap const &, RegionHandleSet const &, VariableLengthData const &, LogicalTime const &)>(&RTIambassador::sendInteractionWithRegions))},
      {90, "requestAttributeValueUpdateWithRegions", slotOf(static_cast<void (RTIambassador::*)(ObjectClassHandle, AttributeHandleSetRegionHandleSetPairVector const &, VariableLengthData const &)>(&RTIambassador::requestAttributeValueUpdateWithRegions))},
      {91, "getObjectClassHandle", slotOf(static_cast<ObjectClassHandle (RTIambassador::*)(std::wstring const &)>(&RTIambassador::getObjectClassHandle))},
      {92, "getObjectClassName", slotOf(static_cast<std::wstring (RTIambassador::*)(ObjectClassHandle)>(&RTIambassador::getObjectClassName))},
      {93, "getAttributeHandle", slotOf(static_cast<AttributeHandle (RTIambassador::*)(ObjectClassHandle, std::wstring const &)>(&RTIambassador::getAttributeHandle))},
      {94, "getAttributeName", slotOf(static_cast<std::wstring (RTIambassador::*)(ObjectClassHandle, AttributeHandle)>(&RTIambassador::getAttributeName))},
      {95, "getInteractionClassHandle", slotOf(static_cast<InteractionClassHandle (RTIambassador::*)(std::wstring const &)>(&RTIambassador::getInteractionClassHandle))},
      {96, "getInteractionClassName", slotOf(static_cast<std::wstring (RTIambassador::*)(InteractionClassHandle)>(&RTIambassador::getInteractionClassName))},
      {97, "getParameterHandle", slotOf(static_cast<ParameterHandle (RTIambassador::*)(InteractionClassHandle, std::wstring const &)>(&RTIambassador::getParameterHandle))},
      {98, "getParameterName", slotOf(static_cast<std::wstring (RTIambassador::*)(InteractionClassHandle, ParameterHandle)>(&RTIambassador::getParameterName))},
      {99, "getObjectInstanceHandle", slotOf(static_cast<ObjectInstanceHandle (RTIambassador::*)(std::wstring const &)>(&RTIambassador::getObjectInstanceHandle))},
      {100, "getObjectInstanceName", slotOf(static_cast<std::wstring (RTIambassador::*)(ObjectInstanceHandle)>(&RTIambassador::getObjectInstanceName))},
      {101, "getDimensionHandle", slotOf(static_cast<DimensionHandle (RTIambassador::*)(std::wstring const &)>(&RTIambassador::getDimensionHandle))},
      {102, "getDimensionName", slotOf(static_cast<std::wstring (RTIambassador::*)(DimensionHandle)>(&RTIambassador::getDimensionName))},
      {103, "getDimensionUpperBound", slotOf(static_cast<unsigned long (RTIambassador::*)(DimensionHandle)>(&RTIambassador::getDimensionUpperBound))},
      {104, "getAvailableDimensionsForClassAttribute", slotOf(static_cast<DimensionHandleSet (RTIambassador::*)(ObjectClassHandle, AttributeHandle)>(&RTIambassador::getAvailableDimensionsForClassAttribute))},
      {105, "getKnownObjectClassHandle", slotOf(static_cast<ObjectClassHandle (RTIambassador::*)(ObjectInstanceHandle)>(&RTIambassador::getKnownObjectClassHandle))},
      {106, "getAvailableDimensionsForInteractionClass", slotOf(static_cast<DimensionHandleSet (RTIambassador::*)(InteractionClassHandle)>(&RTIambassador::getAvailableDimensionsForInteractionClass))},
      {107, "getTransportationType", slotOf(static_cast<TransportationType (RTIambassador::*)(std::wstring const &)>(&RTIambassador::getTransportationType))},
      {108, "getTransportationName", slotOf(static_cast<std::wstring (RTIambassador::*)(TransportationType)>(&RTIambassador::getTransportationName))},
      {109, "getOrderType", slotOf(static_cast<OrderType (RTIambassador::*)(std::wstring const &)>(&RTIambassador::getOrderType))},
      {110, "getOrderName", slotOf(static_cast<std::wstring (RTIambassador::*)(OrderType)>(&RTIambassador::getOrderName))},
      {111, "enableObjectClassRelevanceAdvisorySwitch", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::enableObjectClassRelevanceAdvisorySwitch))},
      {112, "disableObjectClassRelevanceAdvisorySwitch", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::disableObjectClassRelevanceAdvisorySwitch))},
      {113, "enableAttributeRelevanceAdvisorySwitch", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::enableAttributeRelevanceAdvisorySwitch))},
      {114, "disableAttributeRelevanceAdvisorySwitch", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::disableAttributeRelevanceAdvisorySwitch))},
      {115, "enableAttributeScopeAdvisorySwitch", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::enableAttributeScopeAdvisorySwitch))},
      {116, "disableAttributeScopeAdvisorySwitch", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::disableAttributeScopeAdvisorySwitch))},
      {117, "enableInteractionRelevanceAdvisorySwitch", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::enableInteractionRelevanceAdvisorySwitch))},
      {118, "disableInteractionRelevanceAdvisorySwitch", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::disableInteractionRelevanceAdvisorySwitch))},
      {119, "getDimensionHandleSet", slotOf(static_cast<DimensionHandleSet (RTIambassador::*)(RegionHandle)>(&RTIambassador::getDimensionHandleSet))},
      {120, "getRangeBounds", slotOf(static_cast<RangeBounds (RTIambassador::*)(RegionHandle, DimensionHandle)>(&RTIambassador::getRangeBounds))},
      {121, "setRangeBounds", slotOf(static_cast<void (RTIambassador::*)(RegionHandle, DimensionHandle, RangeBounds const &)>(&RTIambassador::setRangeBounds))},
      {122, "normalizeFederateHandle", slotOf(static_cast<unsigned long (RTIambassador::*)(FederateHandle)>(&RTIambassador::normalizeFederateHandle))},
      {123, "normalizeServiceGroup", slotOf(static_cast<unsigned long (RTIambassador::*)(ServiceGroupIndicator)>(&RTIambassador::normalizeServiceGroup))},
      {124, "evokeCallback", slotOf(static_cast<bool (RTIambassador::*)(double)>(&RTIambassador::evokeCallback))},
      {125, "evokeMultipleCallbacks", slotOf(static_cast<bool (RTIambassador::*)(double, double)>(&RTIambassador::evokeMultipleCallbacks))},
      {126, "enableCallbacks", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::enableCallbacks))},
      {127, "disableCallbacks", slotOf(static_cast<void (RTIambassador::*)()>(&RTIambassador::disableCallbacks))},
      {128, "getUpdateRateValue", slotOf(static_cast<double (RTIambassador::*)(std::wstring const &)>(&RTIambassador::getUpdateRateValue))},
      {129, "getUpdateRateValueForAttribute", slotOf(static_cast<double (RTIambassador::*)(ObjectInstanceHandle, AttributeHandle)>(&RTIambassador::getUpdateRateValueForAttribute))},
      {130, "getFederateHandle", slotOf(static_cast<FederateHandle (RTIambassador::*)(std::wstring const &)>(&RTIambassador::getFederateHandle))},
      {131, "getFederateName", slotOf(static_cast<std::wstring (RTIambassador::*)(FederateHandle)>(&RTIambassador::getFederateName))},
      {132, "decodeFederateHandle", slotOf(static_cast<FederateHandle (RTIambassador::*)(VariableLengthData const &) const>(&RTIambassador::decodeFederateHandle))},
      {133, "decodeObjectClassHandle", slotOf(static_cast<ObjectClassHandle (RTIambassador::*)(VariableLengthData const &) const>(&RTIambassador::decodeObjectClassHandle))},
      {134, "decodeInteractionClassHandle", slotOf(static_cast<InteractionClassHandle (RTIambassador::*)(VariableLengthData const &) const>(&RTIambassador::decodeInteractionClassHandle))},
      {135, "decodeObjectInstanceHandle", slotOf(static_cast<ObjectInstanceHandle (RTIambassador::*)(VariableLengthData const &) const>(&RTIambassador::decodeObjectInstanceHandle))},
      {136, "decodeAttributeHandle", slotOf(static_cast<AttributeHandle (RTIambassador::*)(VariableLengthData const &) const>(&RTIambassador::decodeAttributeHandle))},
      {137, "decodeParameterHandle", slotOf(static_cast<ParameterHandle (RTIambassador::*)(VariableLengthData const &) const>(&RTIambassador::decodeParameterHandle))},
      {138, "decodeDimensionHandle", slotOf(static_cast<DimensionHandle (RTIambassador::*)(VariableLengthData const &) const>(&RTIambassador::decodeDimensionHandle))},
      {139, "decodeMessageRetractionHandle", slotOf(static_cast<MessageRetractionHandle (RTIambassador::*)(VariableLengthData const &) const>(&RTIambassador::decodeMessageRetractionHandle))},
      {140, "decodeRegionHandle", slotOf(static_cast<RegionHandle (RTIambassador::*)(VariableLengthData const &) const>(&RTIambassador::decodeRegionHandle))},
  };
  // The range starts at 2 because the virtual destructor takes slots 0 and 1, which also requires
  // that it be declared ahead of the services. Adding a service means changing three things
  // together: its row, the upper bound here and its stub in EveryService.
  expectTable(table, 2, 140);
}

// The same check for the other direction, the callbacks that the library makes into the federate.
// The names declared first are aliases, not new types, so a cast written with Tag or Time demands
// exactly the const reference behind it. They keep the long overloads readable.
TEST(SlotOrder, FederateAmbassadorCallbacks) {
  using FA = FederateAmbassador;
  using Tag = VariableLengthData const &;
  using Attrs = AttributeHandleValueMap const &;
  using Params = ParameterHandleValueMap const &;
  using Regions = RegionHandleSet const &;
  using Time = LogicalTime const &;
  using Set = AttributeHandleSet const &;
  // Overloads matter most here. reflectAttributeValues and receiveInteraction have six forms each,
  // at slots 27 to 32 and 33 to 38, built alike: plain, with a time and a second order type, and
  // with a retraction handle on top of those, each first without and then with regions.
  // removeObjectInstance has no region forms and so just three, 39 to 41. With this pattern, a
  // row's slot can be worked out from its arguments: timed with regions is the fourth form, 27 + 3
  // = 30.
  const std::vector<Slot> table = {
      {2, "synchronizationPointRegistrationSucceeded",
       slotOf(static_cast<void (FA::*)(std::wstring const &)>(&FA::synchronizationPointRegistrationSucceeded))},
      {3, "synchronizationPointRegistrationFailed",
       slotOf(static_cast<void (FA::*)(std::wstring const &, SynchronizationFailureReason)>(
           &FA::synchronizationPointRegistrationFailed))},
      {4, "announceSynchronizationPoint",
       slotOf(static_cast<void (FA::*)(std::wstring const &, Tag)>(&FA::announceSynchronizationPoint))},
      {5, "federationSynchronized", slotOf(static_cast<void (FA::*)(std::wstring const &)>(&FA::federationSynchronized))},
      {6, "initiateFederateSave", slotOf(static_cast<void (FA::*)(std::wstring const &)>(&FA::initiateFederateSave))},
      {7, "initiateFederateSave",
       slotOf(static_cast<void (FA::*)(std::wstring const &, Time)>(&FA::initiateFederateSave))},
      {8, "federationSaved", slotOf(static_cast<void (FA::*)()>(&FA::federationSaved))},
      {9, "federationNotSaved", slotOf(static_cast<void (FA::*)(SaveFailureReason)>(&FA::federationNotSaved))},
      {10, "federationSaveStatusResponse",
       slotOf(static_cast<void (FA::*)(FederateHandleSaveStatusPairVector const &)>(&FA::federationSaveStatusResponse))},
      {11, "requestFederationRestoreSucceeded",
       slotOf(static_cast<void (FA::*)(std::wstring const &)>(&FA::requestFederationRestoreSucceeded))},
      {12, "requestFederationRestoreFailed",
       slotOf(static_cast<void (FA::*)(std::wstring const &)>(&FA::requestFederationRestoreFailed))},
      {13, "federationRestoreBegun", slotOf(static_cast<void (FA::*)()>(&FA::federationRestoreBegun))},
      {14, "initiateFederateRestore",
       slotOf(static_cast<void (FA::*)(std::wstring const &, FederateHandle, std::wstring const &)>(
           &FA::initiateFederateRestore))},
      {15, "federationRestored", slotOf(static_cast<void (FA::*)()>(&FA::federationRestored))},
      {16, "federationNotRestored",
       slotOf(static_cast<void (FA::*)(RestoreFailureReason)>(&FA::federationNotRestored))},
      {17, "federationRestoreStatusResponse",
       slotOf(static_cast<void (FA::*)(FederateRestoreStatusVector const &)>(&FA::federationRestoreStatusResponse))},
      {18, "connectionLost", slotOf(static_cast<void (FA::*)()>(&FA::connectionLost))},
      {19, "reportFederationExecutions",
       slotOf(static_cast<void (FA::*)(std::set<std::wstring> const &)>(&FA::reportFederationExecutions))},
      {20, "startRegistrationForObjectClass",
       slotOf(static_cast<void (FA::*)(ObjectClassHandle)>(&FA::startRegistrationForObjectClass))},
      {21, "stopRegistrationForObjectClass",
       slotOf(static_cast<void (FA::*)(ObjectClassHandle)>(&FA::stopRegistrationForObjectClass))},
      {22, "turnInteractionsOn", slotOf(static_cast<void (FA::*)(InteractionClassHandle)>(&FA::turnInteractionsOn))},
      {23, "turnInteractionsOff", slotOf(static_cast<void (FA::*)(InteractionClassHandle)>(&FA::turnInteractionsOff))},
      {24, "objectInstanceNameReservationSucceeded",
       slotOf(static_cast<void (FA::*)(std::wstring const &)>(&FA::objectInstanceNameReservationSucceeded))},
      {25, "objectInstanceNameReservationFailed",
       slotOf(static_cast<void (FA::*)(std::wstring const &)>(&FA::objectInstanceNameReservationFailed))},
      {26, "discoverObjectInstance",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, ObjectClassHandle, std::wstring const &)>(
           &FA::discoverObjectInstance))},
      {27, "reflectAttributeValues",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Attrs, Tag, OrderType, TransportationType)>(
           &FA::reflectAttributeValues))},
      {28, "reflectAttributeValues",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Attrs, Tag, OrderType, TransportationType, Regions)>(
           &FA::reflectAttributeValues))},
      {29, "reflectAttributeValues",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Attrs, Tag, OrderType, TransportationType, Time,
                                       OrderType)>(&FA::reflectAttributeValues))},
      {30, "reflectAttributeValues",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Attrs, Tag, OrderType, TransportationType, Time,
                                       OrderType, Regions)>(&FA::reflectAttributeValues))},
      {31, "reflectAttributeValues",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Attrs, Tag, OrderType, TransportationType, Time,
                                       OrderType, MessageRetractionHandle)>(&FA::reflectAttributeValues))},
      {32, "reflectAttributeValues",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Attrs, Tag, OrderType, TransportationType, Time,
                                       OrderType, MessageRetractionHandle, Regions)>(&FA::reflectAttributeValues))},
      {33, "receiveInteraction",
       slotOf(static_cast<void (FA::*)(InteractionClassHandle, Params, Tag, OrderType, TransportationType)>(
           &FA::receiveInteraction))},
      {34, "receiveInteraction",
       slotOf(static_cast<void (FA::*)(InteractionClassHandle, Params, Tag, OrderType, TransportationType, Regions)>(
           &FA::receiveInteraction))},
      {35, "receiveInteraction",
       slotOf(static_cast<void (FA::*)(InteractionClassHandle, Params, Tag, OrderType, TransportationType, Time,
                                       OrderType)>(&FA::receiveInteraction))},
      {36, "receiveInteraction",
       slotOf(static_cast<void (FA::*)(InteractionClassHandle, Params, Tag, OrderType, TransportationType, Time,
                                       OrderType, Regions)>(&FA::receiveInteraction))},
      {37, "receiveInteraction",
       slotOf(static_cast<void (FA::*)(InteractionClassHandle, Params, Tag, OrderType, TransportationType, Time,
                                       OrderType, MessageRetractionHandle)>(&FA::receiveInteraction))},
      {38, "receiveInteraction",
       slotOf(static_cast<void (FA::*)(InteractionClassHandle, Params, Tag, OrderType, TransportationType, Time,
                                       OrderType, MessageRetractionHandle, Regions)>(&FA::receiveInteraction))},
      {39, "removeObjectInstance",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Tag, OrderType)>(&FA::removeObjectInstance))},
      {40, "removeObjectInstance",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Tag, OrderType, Time, OrderType)>(
           &FA::removeObjectInstance))},
      {41, "removeObjectInstance",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Tag, OrderType, Time, OrderType, MessageRetractionHandle)>(
           &FA::removeObjectInstance))},
      {42, "attributesInScope", slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set)>(&FA::attributesInScope))},
      {43, "attributesOutOfScope",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set)>(&FA::attributesOutOfScope))},
      {44, "provideAttributeValueUpdate",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set, Tag)>(&FA::provideAttributeValueUpdate))},
      {45, "turnUpdatesOnForObjectInstance",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set, std::wstring const &)>(
           &FA::turnUpdatesOnForObjectInstance))},
      {46, "turnUpdatesOffForObjectInstance",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set)>(&FA::turnUpdatesOffForObjectInstance))},
      {47, "requestAttributeOwnershipAssumption",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set, Tag)>(&FA::requestAttributeOwnershipAssumption))},
      {48, "requestDivestitureConfirmation",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set)>(&FA::requestDivestitureConfirmation))},
      {49, "attributeOwnershipAcquisitionNotification",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set, Tag)>(&FA::attributeOwnershipAcquisitionNotification))},
      {50, "attributeOwnershipUnavailable",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set)>(&FA::attributeOwnershipUnavailable))},
      {51, "requestAttributeOwnershipRelease",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set, Tag)>(&FA::requestAttributeOwnershipRelease))},
      {52, "confirmAttributeOwnershipAcquisitionCancellation",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, Set)>(&FA::confirmAttributeOwnershipAcquisitionCancellation))},
      {53, "informAttributeOwnership",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, AttributeHandle, FederateHandle)>(
           &FA::informAttributeOwnership))},
      {54, "attributeIsNotOwned",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, AttributeHandle)>(&FA::attributeIsNotOwned))},
      {55, "attributeIsOwnedByRTI",
       slotOf(static_cast<void (FA::*)(ObjectInstanceHandle, AttributeHandle)>(&FA::attributeIsOwnedByRTI))},
      {56, "timeRegulationEnabled", slotOf(static_cast<void (FA::*)(Time)>(&FA::timeRegulationEnabled))},
      {57, "timeConstrainedEnabled", slotOf(static_cast<void (FA::*)(Time)>(&FA::timeConstrainedEnabled))},
      {58, "timeAdvanceGrant", slotOf(static_cast<void (FA::*)(Time)>(&FA::timeAdvanceGrant))},
      {59, "requestRetraction", slotOf(static_cast<void (FA::*)(MessageRetractionHandle)>(&FA::requestRetraction))},
  };
  // 58 callbacks, slots 2 to 59, again after the two destructor entries. A new callback needs its
  // row at the position where the interface declares it, with the numbers of the rows after it and
  // this bound raised by one.
  expectTable(table, 2, 59);
}

// A pointer to a plain member is told apart, so the tables cannot pass by accident.
TEST(SlotOrder, OnlyVirtualMembersHaveSlots) {
  // A local class without virtual functions, so it has no vtable and a pointer to its member can
  // only hold an address.
  struct Plain {
    // Defined in the class so that there is a real function whose address can be taken; it is not
    // called.
    void f() {}
  };
  // The address is even, so slotOf takes its early return. Without that branch half-way through,
  // an address would be divided by the pointer size and reported as some huge slot.
  EXPECT_EQ(slotOf(&Plain::f), -1);
}

// The stubs prove that no pure service is missing from the tables; the null ambassador that
// every callback is overridden. Both are made and destroyed through their interface.
TEST(SlotOrder, CompleteImplementationsInstantiate) {
  // This line carries the proof at compile time: new is refused for a class that still has a pure
  // function. The object is held by the interface type, so it is later deleted through the
  // interface's virtual destructor, the entries in slots 0 and 1 that the tables leave out.
  std::unique_ptr<RTIambassador> rti(new EveryService());
  // Called through the interface, so the call goes by slot to the stub, whose empty braces give
  // false.
  EXPECT_FALSE(rti->evokeCallback(0.0));
  // A second call by slot, this time with a class type as result. The stub ignores its argument,
  // so any order type would give the same empty string.
  EXPECT_EQ(rti->getOrderName(TIMESTAMP), L"");
  // NullFederateAmbassador comes from the interface headers and not from this test. If a pure
  // callback were added to FederateAmbassador without an override there, this line would stop
  // compiling.
  std::unique_ptr<FederateAmbassador> federate(new NullFederateAmbassador());
  // The callbacks return nothing, so there is nothing to compare; the calls only have to reach an
  // implementation and return.
  federate->federationSaved();
  // The two objects do not know each other, so the order in which they are destroyed at the end,
  // federate first and then rti, makes no difference.
  federate->connectionLost();
}
