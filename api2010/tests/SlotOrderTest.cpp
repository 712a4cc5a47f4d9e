// The virtual-table layout of the two abstract classes of the 2010 interface. Federates
// compiled against other builds of these headers call services, and are called back,
// by slot, so each service and callback must sit at the slot that the interface's
// declaration order gives it. Built as a federate is: the installed headers and
// libhlalink.so, nothing of the source tree.
#include <RTI/RTI1516.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#ifdef ZORV_API
#error "the installed headers must stand alone"
#endif

using namespace rti1516e;

namespace {

// Slot of a virtual member function in its class's virtual table. Under the Itanium C++ ABI
// a pointer to a virtual member function holds 1 plus the function's byte offset in the
// table, then the this-adjustment.
template <class Sig, class C>
std::ptrdiff_t slotOf(Sig C::*member) {
  // The parameter type Sig C::* also matches a pointer to a data member, which is a single offset
  // with no virtual flag. This assertion turns such a use into a compile error.
  static_assert(std::is_member_function_pointer<Sig C::*>::value, "a member function");
  // Mirrors the two words of the pointer so that its parts can be read as integers. The order of
  // the fields matters, because the bytes are copied in as they lie.
  struct Representation {
    // For a virtual function this is an odd number, 1 plus a multiple of the pointer size. For an
    // ordinary one it is the function's address, with the low bit clear.
    std::uintptr_t pointer;
    // Takes no part in the slot. It is here so that the struct has the full size of the member
    // pointer.
    std::ptrdiff_t adjustment;
  } r;
  // Guards the copy below: with equal sizes memcpy neither reads past the member pointer nor
  // leaves part of r unset. A compiler that represents these pointers in another size stops here
  // instead of yielding meaningless slots.
  static_assert(sizeof(member) == sizeof(r), "Itanium member-function pointer");
  // The language has no cast from a member pointer to an integer, and reading it through a pointer
  // to another type would break the aliasing rules, so the bytes are copied.
  std::memcpy(&r, &member, sizeof(r));
  // No row expects a slot below 2, so -1 can never match, and a function that stops being virtual
  // shows up as a failed row.
  if ((r.pointer & 1) == 0) return -1;  // not virtual
  // With 8-byte pointers, disconnect at slot 3 has byte offset 24 and is held as 25; (25 - 1) / 8
  // gives 3. The offset counts from the table's first function entry, so the type information
  // stored in front of it does not shift the numbers.
  return static_cast<std::ptrdiff_t>((r.pointer - 1) / sizeof(void*));
}

// One line of a layout table: the slot the compiler gave a function beside the slot it must have.
// Rows are filled by position, and the two numbers have the same type, so swapping them still
// compiles; expectSlots would then run its completeness check on the measured slots instead of the
// listed ones.
struct Row {
  // Labels a failure and is never looked up. It points at a string literal, so nothing has to own
  // or free it. Overloads add their parameters to it, because the bare name would not tell which
  // of them failed.
  char const* name;
  // The result of slotOf for the headers this test was built with, or -1 for a function that is
  // not virtual.
  std::ptrdiff_t slot;
  // Written by hand and never derived from the headers; otherwise the comparison would prove
  // nothing.
  std::ptrdiff_t expected;
};

// Slots 0 and 1 hold the destructor pair; the services follow from 2 in declaration order.
#define SERVICE_SLOT(name, expected) \
  Row { #name, slotOf(&RTIambassador::name), expected }
// Taking the address by name alone works while the class has a single function of that name. For
// an overloaded name the compiler cannot deduce the signature, so those rows are written out with
// an explicit slotOf<signature>. The same holds for the macro above, and a function that gains an
// overload must have its row rewritten in that form.
#define CALLBACK_SLOT(name, expected) \
  Row { #name, slotOf(&FederateAmbassador::name), expected }

using WS = std::wstring const&;
using Names = std::vector<std::wstring> const&;
using Tag = VariableLengthData const&;
using Time = LogicalTime const&;
using Attributes = AttributeHandleSet const&;
using Pairs = AttributeHandleSetRegionHandleSetPairVector const&;
using Regions = RegionHandleSet const&;
using Values = AttributeHandleValueMap const&;
using Parameters = ParameterHandleValueMap const&;
using Object = ObjectInstanceHandle;
using Retraction = MessageRetractionHandle;

// Measures the services of RTIambassador, 151 rows for slots 2 to 152. An explicit signature picks
// one overload, and its return type counts too: updateAttributeValues returns nothing without a
// time and a retraction handle with one. A signature that fits no overload does not compile. A
// virtual function inserted in the middle of the class moves the ones after it by one, so the rows
// fail from that point on.
std::vector<Row> ambassadorRows() {
  using A = RTIambassador;
  // The rows follow the slots for the reader's sake. The check does not rely on their order, since
  // expectSlots gathers the expected numbers in a set.
  return {
      // Federation management
      SERVICE_SLOT(connect, 2),
      SERVICE_SLOT(disconnect, 3),
      {"createFederationExecution(name, module, time)",
       slotOf<void(WS, WS, WS)>(&A::createFederationExecution), 4},
      {"createFederationExecution(name, modules, time)",
       slotOf<void(WS, Names, WS)>(&A::createFederationExecution), 5},
      SERVICE_SLOT(createFederationExecutionWithMIM, 6),
      SERVICE_SLOT(destroyFederationExecution, 7),
      SERVICE_SLOT(listFederationExecutions, 8),
      {"joinFederationExecution(type, federation, modules)",
       slotOf<FederateHandle(WS, WS, Names)>(&A::joinFederationExecution), 9},
      {"joinFederationExecution(name, type, federation, modules)",
       slotOf<FederateHandle(WS, WS, WS, Names)>(&A::joinFederationExecution), 10},
      SERVICE_SLOT(resignFederationExecution, 11),
      {"registerFederationSynchronizationPoint(label, tag)",
       slotOf<void(WS, Tag)>(&A::registerFederationSynchronizationPoint), 12},
      {"registerFederationSynchronizationPoint(label, tag, set)",
       slotOf<void(WS, Tag, FederateHandleSet const&)>(&A::registerFederationSynchronizationPoint),
       13},
      SERVICE_SLOT(synchronizationPointAchieved, 14),
      {"requestFederationSave(label)", slotOf<void(WS)>(&A::requestFederationSave), 15},
      {"requestFederationSave(label, time)", slotOf<void(WS, Time)>(&A::requestFederationSave), 16},
      SERVICE_SLOT(federateSaveBegun, 17),
      SERVICE_SLOT(federateSaveComplete, 18),
      SERVICE_SLOT(federateSaveNotComplete, 19),
      SERVICE_SLOT(abortFederationSave, 20),
      SERVICE_SLOT(queryFederationSaveStatus, 21),
      SERVICE_SLOT(requestFederationRestore, 22),
      SERVICE_SLOT(federateRestoreComplete, 23),
      SERVICE_SLOT(federateRestoreNotComplete, 24),
      SERVICE_SLOT(abortFederationRestore, 25),
      SERVICE_SLOT(queryFederationRestoreStatus, 26),
      // Declaration management
      SERVICE_SLOT(publishObjectClassAttributes, 27),
      SERVICE_SLOT(unpublishObjectClass, 28),
      SERVICE_SLOT(unpublishObjectClassAttributes, 29),
      SERVICE_SLOT(publishInteractionClass, 30),
      SERVICE_SLOT(unpublishInteractionClass, 31),
      SERVICE_SLOT(subscribeObjectClassAttributes, 32),
      SERVICE_SLOT(unsubscribeObjectClass, 33),
      SERVICE_SLOT(unsubscribeObjectClassAttributes, 34),
      SERVICE_SLOT(subscribeInteractionClass, 35),
      SERVICE_SLOT(unsubscribeInteractionClass, 36),
      // Object management
      SERVICE_SLOT(reserveObjectInstanceName, 37),
      SERVICE_SLOT(releaseObjectInstanceName, 38),
      SERVICE_SLOT(reserveMultipleObjectInstanceName, 39),
      SERVICE_SLOT(releaseMultipleObjectInstanceName, 40),
      {"registerObjectInstance(class)",
       slotOf<Object(ObjectClassHandle)>(&A::registerObjectInstance), 41},
      {"registerObjectInstance(class, name)",
       slotOf<Object(ObjectClassHandle, WS)>(&A::registerObjectInstance), 42},
      {"updateAttributeValues(object, values, tag)",
       slotOf<void(Object, Values, Tag)>(&A::updateAttributeValues), 43},
      {"updateAttributeValues(object, values, tag, time)",
       slotOf<Retraction(Object, Values, Tag, Time)>(&A::updateAttributeValues), 44},
      {"sendInteraction(class, parameters, tag)",
       slotOf<void(InteractionClassHandle, Parameters, Tag)>(&A::sendInteraction), 45},
      {"sendInteraction(class, parameters, tag, time)",
       slotOf<Retraction(InteractionClassHandle, Parameters, Tag, Time)>(&A::sendInteraction), 46},
      {"deleteObjectInstance(object, tag)",
       slotOf<void(Object, Tag)>(&A::deleteObjectInstance), 47},
      {"deleteObjectInstance(object, tag, time)",
       slotOf<Retraction(Object, Tag, Time)>(&A::deleteObjectInstance), 48},
      SERVICE_SLOT(localDeleteObjectInstance, 49),
      {"requestAttributeValueUpdate(object, attributes, tag)",
       slotOf<void(Object, Attributes, Tag)>(&A::requestAttributeValueUpdate), 50},
      {"requestAttributeValueUpdate(class, attributes, tag)",
       slotOf<void(ObjectClassHandle, Attributes, Tag)>(&A::requestAttributeValueUpdate), 51},
      SERVICE_SLOT(requestAttributeTransportationTypeChange, 52),
      SERVICE_SLOT(queryAttributeTransportationType, 53),
      SERVICE_SLOT(requestInteractionTransportationTypeChange, 54),
      SERVICE_SLOT(queryInteractionTransportationType, 55),
      // Ownership management
      SERVICE_SLOT(unconditionalAttributeOwnershipDivestiture, 56),
      SERVICE_SLOT(negotiatedAttributeOwnershipDivestiture, 57),
      SERVICE_SLOT(confirmDivestiture, 58),
      SERVICE_SLOT(attributeOwnershipAcquisition, 59),
      SERVICE_SLOT(attributeOwnershipAcquisitionIfAvailable, 60),
      SERVICE_SLOT(attributeOwnershipReleaseDenied, 61),
      SERVICE_SLOT(attributeOwnershipDivestitureIfWanted, 62),
      SERVICE_SLOT(cancelNegotiatedAttributeOwnershipDivestiture, 63),
      SERVICE_SLOT(cancelAttributeOwnershipAcquisition, 64),
      SERVICE_SLOT(queryAttributeOwnership, 65),
      SERVICE_SLOT(isAttributeOwnedByFederate, 66),
      // Time management
      SERVICE_SLOT(enableTimeRegulation, 67),
      SERVICE_SLOT(disableTimeRegulation, 68),
      SERVICE_SLOT(enableTimeConstrained, 69),
      SERVICE_SLOT(disableTimeConstrained, 70),
      SERVICE_SLOT(timeAdvanceRequest, 71),
      SERVICE_SLOT(timeAdvanceRequestAvailable, 72),
      SERVICE_SLOT(nextMessageRequest, 73),
      SERVICE_SLOT(nextMessageRequestAvailable, 74),
      SERVICE_SLOT(flushQueueRequest, 75),
      SERVICE_SLOT(enableAsynchronousDelivery, 76),
      SERVICE_SLOT(disableAsynchronousDelivery, 77),
      SERVICE_SLOT(queryGALT, 78),
      SERVICE_SLOT(queryLogicalTime, 79),
      SERVICE_SLOT(queryLITS, 80),
      SERVICE_SLOT(modifyLookahead, 81),
      SERVICE_SLOT(queryLookahead, 82),
      SERVICE_SLOT(retract, 83),
      SERVICE_SLOT(changeAttributeOrderType, 84),
      SERVICE_SLOT(changeInteractionOrderType, 85),
      // Data distribution management
      SERVICE_SLOT(createRegion, 86),
      SERVICE_SLOT(commitRegionModifications, 87),
      SERVICE_SLOT(deleteRegion, 88),
      {"registerObjectInstanceWithRegions(class, pairs)",
       slotOf<Object(ObjectClassHandle, Pairs)>(&A::registerObjectInstanceWithRegions), 89},
      {"registerObjectInstanceWithRegions(class, pairs, name)",
       slotOf<Object(ObjectClassHandle, Pairs, WS)>(&A::registerObjectInstanceWithRegions), 90},
      SERVICE_SLOT(associateRegionsForUpdates, 91),
      SERVICE_SLOT(unassociateRegionsForUpdates, 92),
      SERVICE_SLOT(subscribeObjectClassAttributesWithRegions, 93),
      SERVICE_SLOT(unsubscribeObjectClassAttributesWithRegions, 94),
      SERVICE_SLOT(subscribeInteractionClassWithRegions, 95),
      SERVICE_SLOT(unsubscribeInteractionClassWithRegions, 96),
      {"sendInteractionWithRegions(class, parameters, regions, tag)",
       slotOf<void(InteractionClassHandle, Parameters, Regions, Tag)>(
           &A::sendInteractionWithRegions),
       97},
      {"sendInteractionWithRegions(class, parameters, regions, tag, time)",
       slotOf<Retraction(InteractionClassHandle, Parameters, Regions, Tag, Time)>(
           &A::sendInteractionWithRegions),
       98},
      SERVICE_SLOT(requestAttributeValueUpdateWithRegions, 99),
      // Support services
      SERVICE_SLOT(getAutomaticResignDirective, 100),
      SERVICE_SLOT(setAutomaticResignDirective, 101),
      SERVICE_SLOT(getFederateHandle, 102),
      SERVICE_SLOT(getFederateName, 103),
      SERVICE_SLOT(getObjectClassHandle, 104),
      SERVICE_SLOT(getObjectClassName, 105),
      SERVICE_SLOT(getKnownObjectClassHandle, 106),
      SERVICE_SLOT(getObjectInstanceHandle, 107),
      SERVICE_SLOT(getObjectInstanceName, 108),
      SERVICE_SLOT(getAttributeHandle, 109),
      SERVICE_SLOT(getAttributeName, 110),
      SERVICE_SLOT(getUpdateRateValue, 111),
      SERVICE_SLOT(getUpdateRateValueForAttribute, 112),
      SERVICE_SLOT(getInteractionClassHandle, 113),
      SERVICE_SLOT(getInteractionClassName, 114),
      SERVICE_SLOT(getParameterHandle, 115),
      SERVICE_SLOT(getParameterName, 116),
      SERVICE_SLOT(getOrderType, 117),
      SERVICE_SLOT(getOrderName, 118),
      SERVICE_SLOT(getTransportationType, 119),
      SERVICE_SLOT(getTransportationName, 120),
      SERVICE_SLOT(getAvailableDimensionsForClassAttribute, 121),
      SERVICE_SLOT(getAvailableDimensionsForInteractionClass, 122),
      SERVICE_SLOT(getDimensionHandle, 123),
      SERVICE_SLOT(getDimensionName, 124),
      SERVICE_SLOT(getDimensionUpperBound, 125),
      SERVICE_SLOT(getDimensionHandleSet, 126),
      SERVICE_SLOT(getRangeBounds, 127),
      SERVICE_SLOT(setRangeBounds, 128),
      SERVICE_SLOT(normalizeFederateHandle, 129),
      SERVICE_SLOT(normalizeServiceGroup, 130),
      SERVICE_SLOT(enableObjectClassRelevanceAdvisorySwitch, 131),
      SERVICE_SLOT(disableObjectClassRelevanceAdvisorySwitch, 132),
      SERVICE_SLOT(enableAttributeRelevanceAdvisorySwitch, 133),
      SERVICE_SLOT(disableAttributeRelevanceAdvisorySwitch, 134),
      SERVICE_SLOT(enableAttributeScopeAdvisorySwitch, 135),
      SERVICE_SLOT(disableAttributeScopeAdvisorySwitch, 136),
      SERVICE_SLOT(enableInteractionRelevanceAdvisorySwitch, 137),
      SERVICE_SLOT(disableInteractionRelevanceAdvisorySwitch, 138),
      SERVICE_SLOT(evokeCallback, 139),
      SERVICE_SLOT(evokeMultipleCallbacks, 140),
      SERVICE_SLOT(enableCallbacks, 141),
      SERVICE_SLOT(disableCallbacks, 142),
      // Services of this programming interface only
      SERVICE_SLOT(getTimeFactory, 143),
      SERVICE_SLOT(decodeFederateHandle, 144),
      SERVICE_SLOT(decodeObjectClassHandle, 145),
      SERVICE_SLOT(decodeInteractionClassHandle, 146),
      SERVICE_SLOT(decodeObjectInstanceHandle, 147),
      SERVICE_SLOT(decodeAttributeHandle, 148),
      SERVICE_SLOT(decodeParameterHandle, 149),
      SERVICE_SLOT(decodeDimensionHandle, 150),
      SERVICE_SLOT(decodeMessageRetractionHandle, 151),
      SERVICE_SLOT(decodeRegionHandle, 152),
  };
}

// Measures the callbacks of FederateAmbassador, 60 rows for slots 2 to 61. Here the library is the
// caller and the federate's table is the one used, so two overloads in exchanged slots would make
// a call land in a function that reads a different list of arguments.
std::vector<Row> federateAmbassadorRows() {
  using F = FederateAmbassador;
  // The signatures must match the header exactly, including what goes by value and what by
  // reference: the aliases Object and Retraction are plain types, while Values, Tag and Time are
  // const references. The overloads of reflectAttributeValues, receiveInteraction and
  // removeObjectInstance each come in threes: without a time, with a time, and with a time and a
  // retraction handle.
  return {
      // Federation management
      CALLBACK_SLOT(connectionLost, 2),
      CALLBACK_SLOT(reportFederationExecutions, 3),
      CALLBACK_SLOT(synchronizationPointRegistrationSucceeded, 4),
      CALLBACK_SLOT(synchronizationPointRegistrationFailed, 5),
      CALLBACK_SLOT(announceSynchronizationPoint, 6),
      CALLBACK_SLOT(federationSynchronized, 7),
      {"initiateFederateSave(label)", slotOf<void(WS)>(&F::initiateFederateSave), 8},
      {"initiateFederateSave(label, time)", slotOf<void(WS, Time)>(&F::initiateFederateSave), 9},
      CALLBACK_SLOT(federationSaved, 10),
      CALLBACK_SLOT(federationNotSaved, 11),
      CALLBACK_SLOT(federationSaveStatusResponse, 12),
      CALLBACK_SLOT(requestFederationRestoreSucceeded, 13),
      CALLBACK_SLOT(requestFederationRestoreFailed, 14),
      CALLBACK_SLOT(federationRestoreBegun, 15),
      CALLBACK_SLOT(initiateFederateRestore, 16),
      CALLBACK_SLOT(federationRestored, 17),
      CALLBACK_SLOT(federationNotRestored, 18),
      CALLBACK_SLOT(federationRestoreStatusResponse, 19),
      // Declaration management
      CALLBACK_SLOT(startRegistrationForObjectClass, 20),
      CALLBACK_SLOT(stopRegistrationForObjectClass, 21),
      CALLBACK_SLOT(turnInteractionsOn, 22),
      CALLBACK_SLOT(turnInteractionsOff, 23),
      // Object management
      CALLBACK_SLOT(objectInstanceNameReservationSucceeded, 24),
      CALLBACK_SLOT(objectInstanceNameReservationFailed, 25),
      CALLBACK_SLOT(multipleObjectInstanceNameReservationSucceeded, 26),
      CALLBACK_SLOT(multipleObjectInstanceNameReservationFailed, 27),
      {"discoverObjectInstance(object, class, name)",
       slotOf<void(Object, ObjectClassHandle, WS)>(&F::discoverObjectInstance), 28},
      {"discoverObjectInstance(object, class, name, producer)",
       slotOf<void(Object, ObjectClassHandle, WS, FederateHandle)>(&F::discoverObjectInstance),
       29},
      {"reflectAttributeValues(object, values, tag, sent, type, info)",
       slotOf<void(Object, Values, Tag, OrderType, TransportationType, SupplementalReflectInfo)>(
           &F::reflectAttributeValues),
       30},
      {"reflectAttributeValues(object, values, tag, sent, type, time, received, info)",
       slotOf<void(Object, Values, Tag, OrderType, TransportationType, Time, OrderType,
                   SupplementalReflectInfo)>(&F::reflectAttributeValues),
       31},
      {"reflectAttributeValues(object, values, tag, sent, type, time, received, retraction, "
       "info)",
       slotOf<void(Object, Values, Tag, OrderType, TransportationType, Time, OrderType,
                   Retraction, SupplementalReflectInfo)>(&F::reflectAttributeValues),
       32},
      {"receiveInteraction(class, parameters, tag, sent, type, info)",
       slotOf<void(InteractionClassHandle, Parameters, Tag, OrderType, TransportationType,
                   SupplementalReceiveInfo)>(&F::receiveInteraction),
       33},
      {"receiveInteraction(class, parameters, tag, sent, type, time, received, info)",
       slotOf<void(InteractionClassHandle, Parameters, Tag, OrderType, TransportationType, Time,
                   OrderType, SupplementalReceiveInfo)>(&F::receiveInteraction),
       34},
      {"receiveInteraction(class, parameters, tag, sent, type, time, received, retraction, "
       "info)",
       slotOf<void(InteractionClassHandle, Parameters, Tag, OrderType, TransportationType, Time,
                   OrderType, Retraction, SupplementalReceiveInfo)>(&F::receiveInteraction),
       35},
      {"removeObjectInstance(object, tag, sent, info)",
       slotOf<void(Object, Tag, OrderType, SupplementalRemoveInfo)>(&F::removeObjectInstance), 36},
      {"removeObjectInstance(object, tag, sent, time, received, info)",
       slotOf<void(Object, Tag, OrderType, Time, OrderType, SupplementalRemoveInfo)>(
           &F::removeObjectInstance),
       37},
      {"removeObjectInstance(object, tag, sent, time, received, retraction, info)",
       slotOf<void(Object, Tag, OrderType, Time, OrderType, Retraction, SupplementalRemoveInfo)>(
           &F::removeObjectInstance),
       38},
      CALLBACK_SLOT(attributesInScope, 39),
      CALLBACK_SLOT(attributesOutOfScope, 40),
      CALLBACK_SLOT(provideAttributeValueUpdate, 41),
      {"turnUpdatesOnForObjectInstance(object, attributes)",
       slotOf<void(Object, Attributes)>(&F::turnUpdatesOnForObjectInstance), 42},
      {"turnUpdatesOnForObjectInstance(object, attributes, rate)",
       slotOf<void(Object, Attributes, WS)>(&F::turnUpdatesOnForObjectInstance), 43},
      CALLBACK_SLOT(turnUpdatesOffForObjectInstance, 44),
      CALLBACK_SLOT(confirmAttributeTransportationTypeChange, 45),
      CALLBACK_SLOT(reportAttributeTransportationType, 46),
      CALLBACK_SLOT(confirmInteractionTransportationTypeChange, 47),
      CALLBACK_SLOT(reportInteractionTransportationType, 48),
      // Ownership management
      CALLBACK_SLOT(requestAttributeOwnershipAssumption, 49),
      CALLBACK_SLOT(requestDivestitureConfirmation, 50),
      CALLBACK_SLOT(attributeOwnershipAcquisitionNotification, 51),
      CALLBACK_SLOT(attributeOwnershipUnavailable, 52),
      CALLBACK_SLOT(requestAttributeOwnershipRelease, 53),
      CALLBACK_SLOT(confirmAttributeOwnershipAcquisitionCancellation, 54),
      CALLBACK_SLOT(informAttributeOwnership, 55),
      CALLBACK_SLOT(attributeIsNotOwned, 56),
      CALLBACK_SLOT(attributeIsOwnedByRTI, 57),
      // Time management
      CALLBACK_SLOT(timeRegulationEnabled, 58),
      CALLBACK_SLOT(timeConstrainedEnabled, 59),
      CALLBACK_SLOT(timeAdvanceGrant, 60),
      CALLBACK_SLOT(requestRetraction, 61),
  };
}

#undef SERVICE_SLOT
#undef CALLBACK_SLOT

// A virtual function added by a subclass takes the first slot after its base's last one, so
// its slot tells how many the base has.
struct AmbassadorProbe : RTIambassador {
  // The struct leaves the services unimplemented and so stays abstract, but no object is needed to
  // take the address of a member. The name must not match a service with the same parameters, or
  // this would override it and report that service's slot.
  virtual void probe() {}
};
// Counts the callbacks in the same way: with the last one at slot 61, probe lands at 62.
struct FederateAmbassadorProbe : FederateAmbassador {
  virtual void probe() {}
};
// Overriding functions reuse the slots of their base, so probe lands at 62 here as well, unless
// NullFederateAmbassador declares a new virtual function of its own.
struct NullFederateAmbassadorProbe : NullFederateAmbassador {
  virtual void probe() {}
};

// Checks the table against the classes, and the table itself: its slots must run from 2 to
// the last one without a gap, so no service or callback can be missing from it.
void expectSlots(std::vector<Row> const& rows, std::ptrdiff_t firstAfterLast) {
  // A set serves twice: its insert reveals duplicates, and its sorted order gives the lowest and
  // highest slot directly.
  std::set<std::ptrdiff_t> expected;
  for (Row const& row : rows) {
    // EXPECT rather than ASSERT lets the loop go on, so a shifted table shows the whole run of
    // moved functions. The first name in that run points to where the declaration order changed.
    EXPECT_EQ(row.slot, row.expected) << row.name;
    // insert returns false in second when the number is already there, which catches a row copied
    // without changing its slot.
    EXPECT_TRUE(expected.insert(row.expected).second) << "slot listed twice: " << row.name;
  }
  // begin and rbegin of an empty set must not be dereferenced. The assertion leaves this helper
  // only; the calling test goes on with its next line.
  ASSERT_FALSE(expected.empty());
  // A lower number would claim one of the destructor's slots.
  EXPECT_EQ(*expected.begin(), 2);
  // For the ambassador, firstAfterLast is 153, so the highest listed slot must be 152.
  EXPECT_EQ(*expected.rbegin(), firstAfterLast - 1);
  // Together with the two ends this excludes gaps: the 151 whole numbers from 2 to 152 can give
  // 151 distinct entries only if each is present. Were 40 missing, both ends would still be right,
  // but the size would be 150.
  EXPECT_EQ(static_cast<std::ptrdiff_t>(expected.size()), firstAfterLast - 2);
}

// Compares three independent counts: the rows written down, the range they cover and the number of
// virtual functions in the class itself. Appending a service at the end means a new row, and
// raising 151 to 152 and both uses of 153 to 154.
TEST(SlotOrder, EveryServiceOfTheAmbassadorSitsAtItsSlot) {
  std::vector<Row> rows = ambassadorRows();
  // Slots 2 to 152 make 152 - 2 + 1 = 151 rows. This counts the rows themselves, where the set in
  // expectSlots counts distinct slots.
  EXPECT_EQ(rows.size(), 151u);
  expectSlots(rows, 153);
  // Nothing follows the last service.
  EXPECT_EQ(slotOf(&AmbassadorProbe::probe), 153);
  // The virtual destructor is what fills slots 0 and 1: the ABI gives it one entry that destroys
  // the object and one that also frees it. Without it the services would start at slot 0.
  EXPECT_TRUE(std::has_virtual_destructor<RTIambassador>::value);
  // True as soon as one pure virtual function is left; it does not show that every service is
  // pure.
  EXPECT_TRUE(std::is_abstract<RTIambassador>::value);
}

// The same checks for the direction from the library to the federate.
TEST(SlotOrder, EveryCallbackOfTheFederateAmbassadorSitsAtItsSlot) {
  std::vector<Row> rows = federateAmbassadorRows();
  // Slots 2 to 61 make 61 - 2 + 1 = 60 rows.
  EXPECT_EQ(rows.size(), 60u);
  expectSlots(rows, 62);
  // This one asks the class rather than the table. A callback declared after requestRetraction
  // would leave all 60 rows correct, but would push probe to 63.
  EXPECT_EQ(slotOf(&FederateAmbassadorProbe::probe), 62);
  // A federate's ambassador may be deleted through a pointer to this base, as the test further
  // down does, and that needs a virtual destructor.
  EXPECT_TRUE(std::has_virtual_destructor<FederateAmbassador>::value);
  EXPECT_TRUE(std::is_abstract<FederateAmbassador>::value);
}

// A federate may derive from NullFederateAmbassador and override just what it needs, so the class
// must be complete and must keep the base's layout.
TEST(SlotOrder, NullFederateAmbassadorImplementsEveryCallbackAndAddsNone) {
  // A class stays abstract while a single inherited pure virtual function lacks an implementation,
  // so this one line covers all the callbacks.
  EXPECT_FALSE(std::is_abstract<NullFederateAmbassador>::value);
  // The same number as for FederateAmbassador itself, which shows that no new virtual function was
  // added in between.
  EXPECT_EQ(slotOf(&NullFederateAmbassadorProbe::probe), 62);
  // Its implementations take the base's slots.
  EXPECT_EQ(slotOf(&NullFederateAmbassador::connectionLost), 2);
  // The first and the last callback stand for the range between them.
  EXPECT_EQ(slotOf(&NullFederateAmbassador::requestRetraction), 61);
}

// A federate's ambassador that counts what reaches it; everything else falls to the empty
// implementations.
class CountingFederate : public NullFederateAmbassador {
 public:
  // The word override makes the build fail if this signature drifts from the base's. Without it
  // the function would become a new one, and the call would go to the empty implementation
  // unnoticed.
  void connectionLost(std::wstring const& faultDescription) override {
    ++calls;
    text = faultDescription;
  }
  void timeAdvanceGrant(LogicalTime const& theTime) override {
    ++calls;
    // Keeps the time as text, because theTime is a reference to an object the caller owns and may
    // be gone after the call.
    text = theTime.toString();
  }
  // Shared by both overrides, so it gives the total and not a count for each callback.
  int calls = 0;
  // Holds the latest text only; each counted call replaces the one before.
  std::wstring text;
};

// Drives a federate's object through a pointer to the abstract base, so the calls go through the
// virtual table and the object is destroyed through the base's destructor.
TEST(InterfaceClasses, AFederateAmbassadorMadeAndDestroyedThroughTheLibrary) {
  std::unique_ptr<FederateAmbassador> federate(new CountingFederate);
  // The base's type information comes from the library; the cast crosses it.
  CountingFederate* counting = dynamic_cast<CountingFederate*>(federate.get());
  // Must stop the test, since counting is dereferenced below.
  ASSERT_NE(counting, nullptr);
  // Also checks the class in the middle of the hierarchy, between the interface and the federate's
  // own class.
  EXPECT_NE(dynamic_cast<NullFederateAmbassador*>(federate.get()), nullptr);

  federate->connectionLost(L"gone");
  // The time is a temporary that lives until the end of this statement, long enough for the
  // override to turn it into text.
  federate->timeAdvanceGrant(HLAinteger64Time(7));
  EXPECT_EQ(counting->calls, 2);
  // The text "gone" from the first call has been replaced by that of the time 7.
  EXPECT_EQ(counting->text, L"7");

  // The empty implementations accept their calls and change nothing.
  AttributeHandleSet attributes;
  federate->federationSaved();
  // Default-constructed handles name no object or class, which is enough here because the empty
  // implementations do nothing with their arguments.
  federate->turnInteractionsOn(InteractionClassHandle());
  federate->confirmAttributeTransportationTypeChange(ObjectInstanceHandle(), attributes, RELIABLE);
  // Nine arguments, with both a time and a retraction handle, select the longest overload, the one
  // expected at slot 32.
  federate->reflectAttributeValues(ObjectInstanceHandle(), AttributeHandleValueMap(),
                                   VariableLengthData(), RECEIVE, BEST_EFFORT,
                                   HLAfloat64Time(1.0), TIMESTAMP, MessageRetractionHandle(),
                                   SupplementalReflectInfo());
  federate->requestRetraction(MessageRetractionHandle());
  // Still 2 and still "7": none of the five calls ended up in one of the two counting overrides,
  // as could happen if the slots were mixed up.
  EXPECT_EQ(counting->calls, 2);
  EXPECT_EQ(counting->text, L"7");
}

TEST(InterfaceClasses, TheFactoryIsMadeAndDestroyedThroughTheLibrary) {
  // Linking and running this needs the factory's constructor and destructor. The factory is
  // destroyed when the test ends, and no ambassador is created.
  std::unique_ptr<RTIambassadorFactory> factory(new RTIambassadorFactory);
  EXPECT_TRUE(std::has_virtual_destructor<RTIambassadorFactory>::value);
  // The factory hands out owning pointers.
  using Made = decltype(factory->createRTIambassador());
  // decltype does not evaluate its operand, so the factory is not called and only the return type
  // is compared. The extra parentheses keep the macro from splitting the template arguments at
  // their comma. A unique_ptr to the abstract class deletes through that base, which relies on the
  // virtual destructor checked in the first test.
  EXPECT_TRUE((std::is_same<Made, std::unique_ptr<RTIambassador>>::value));
}

}  // namespace
