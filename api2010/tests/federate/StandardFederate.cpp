// A federate written the way users write one for the standard 2010 interface: one include,
// a NullFederateAmbassador subclass that overrides some callbacks (marked override, so a
// signature that differs from the interface's fails the build), and services called
// through an RTIambassador reference. It is built with nothing but the installed headers
// (and, for a linked build, libhlalink.so alone); it sticks to C++11 so that it builds under
// every language level a federate may use.
#include <RTI/RTI1516.h>

#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
   // Each override stores what it was told in public members, which runFederate and main read
   // directly. runFederate connects with HLA_EVOKED, so callbacks run inside its evoke calls on
   // its own thread and the members need no lock; under HLA_IMMEDIATE they would.
   class ExampleFederate : public rti1516e::NullFederateAmbassador
   {
   public:
      // connected starts true, before any connect, so that main can see connectionLost clear it.
      ExampleFederate() : connected(true), granted(false), reflections(0)
      {
      }

      void connectionLost(std::wstring const & faultDescription) override
      {
         connected = false;
         lastText = faultDescription;
      }

      void reportFederationExecutions(
         rti1516e::FederationExecutionInformationVector const & list) override
      {
         // Each entry overwrites lastText, so the last one in the list stays, for instance
         // "Example HLAinteger64Time". An empty list leaves the earlier text in place.
         for (size_t i = 0; i < list.size(); ++i)
            lastText = list[i].federationExecutionName + L" " +
                       list[i].logicalTimeImplementationName;
      }

      void announceSynchronizationPoint(
         std::wstring const & label,
         rti1516e::VariableLengthData const & theUserSuppliedTag) override
      {
         lastText = label;
         lastTag = theUserSuppliedTag;
      }

      void federationSynchronized(
         std::wstring const & label,
         rti1516e::FederateHandleSet const & failedToSyncSet) override
      {
         lastText = label;
         // This assignment replaces the whole set, so handles that other callbacks inserted before
         // are dropped; those callbacks only add.
         failed = failedToSyncSet;
      }

      void federationSaveStatusResponse(
         rti1516e::FederateHandleSaveStatusPairVector const & theFederateStatusVector) override
      {
         // Only federates still in the saving state are added. Handles already in the set stay, so
         // the result is not a snapshot of this one response.
         for (size_t i = 0; i < theFederateStatusVector.size(); ++i)
            if (theFederateStatusVector[i].second == rti1516e::FEDERATE_SAVING)
               failed.insert(theFederateStatusVector[i].first);
      }

      void initiateFederateRestore(
         std::wstring const & label,
         std::wstring const & federateName,
         rti1516e::FederateHandle handle) override
      {
         // Label "Save" and federate name "Example" give "Save Example".
         lastText = label + L" " + federateName;
         failed.insert(handle);
      }

      void discoverObjectInstance(
         rti1516e::ObjectInstanceHandle theObject,
         rti1516e::ObjectClassHandle theObjectClass,
         std::wstring const & theObjectInstanceName) override
      {
         // known is a set, so a second discovery of the same handle leaves a single entry, though
         // class and name are overwritten.
         known.insert(theObject);
         lastClass = theObjectClass;
         lastText = theObjectInstanceName;
      }

      void discoverObjectInstance(
         rti1516e::ObjectInstanceHandle theObject,
         rti1516e::ObjectClassHandle theObjectClass,
         std::wstring const & theObjectInstanceName,
         rti1516e::FederateHandle producingFederate) override
      {
         // The three-argument overload does the recording, so both forms of discovery leave the
         // same state; this one adds only the producer's handle.
         discoverObjectInstance(theObject, theObjectClass, theObjectInstanceName);
         failed.insert(producingFederate);
      }

      void reflectAttributeValues(
         rti1516e::ObjectInstanceHandle theObject,
         rti1516e::AttributeHandleValueMap const & theAttributeValues,
         rti1516e::VariableLengthData const & theUserSuppliedTag,
         rti1516e::OrderType sentOrder,
         rti1516e::TransportationType theType,
         rti1516e::SupplementalReflectInfo theReflectInfo) override
      {
         (void)sentOrder;
         (void)theType;
         (void)theUserSuppliedTag;
         known.insert(theObject);
         // Counts attribute values rather than callbacks: an update carrying three attributes adds
         // 3, an empty map adds 0.
         reflections += theAttributeValues.size();
         // producingFederate has a meaning only when this flag is set, so it is tested before the
         // handle is read.
         if (theReflectInfo.hasProducingFederate)
            failed.insert(theReflectInfo.producingFederate);
      }

      void reflectAttributeValues(
         rti1516e::ObjectInstanceHandle theObject,
         rti1516e::AttributeHandleValueMap const & theAttributeValues,
         rti1516e::VariableLengthData const & theUserSuppliedTag,
         rti1516e::OrderType sentOrder,
         rti1516e::TransportationType theType,
         rti1516e::LogicalTime const & theTime,
         rti1516e::OrderType receivedOrder,
         rti1516e::SupplementalReflectInfo theReflectInfo) override
      {
         (void)theTime;
         (void)receivedOrder;
         // Six arguments select the overload without a time. The three overloads form a chain that
         // ends there, so one delivery is counted once whichever form the RTI calls.
         reflectAttributeValues(theObject, theAttributeValues, theUserSuppliedTag, sentOrder,
                                theType, theReflectInfo);
      }

      void reflectAttributeValues(
         rti1516e::ObjectInstanceHandle theObject,
         rti1516e::AttributeHandleValueMap const & theAttributeValues,
         rti1516e::VariableLengthData const & theUserSuppliedTag,
         rti1516e::OrderType sentOrder,
         rti1516e::TransportationType theType,
         rti1516e::LogicalTime const & theTime,
         rti1516e::OrderType receivedOrder,
         rti1516e::MessageRetractionHandle theHandle,
         rti1516e::SupplementalReflectInfo theReflectInfo) override
      {
         // The handle is kept until requestRetraction names it. This has to happen here, because
         // the overload called next does not receive the handle.
         retractable.insert(theHandle);
         reflectAttributeValues(theObject, theAttributeValues, theUserSuppliedTag, sentOrder,
                                theType, theTime, receivedOrder, theReflectInfo);
      }

      void receiveInteraction(
         rti1516e::InteractionClassHandle theInteraction,
         rti1516e::ParameterHandleValueMap const & theParameterValues,
         rti1516e::VariableLengthData const & theUserSuppliedTag,
         rti1516e::OrderType sentOrder,
         rti1516e::TransportationType theType,
         rti1516e::SupplementalReceiveInfo theReceiveInfo) override
      {
         (void)theInteraction;
         (void)theUserSuppliedTag;
         (void)sentOrder;
         (void)theType;
         (void)theReceiveInfo;
         // Only the entry with the lowest handle is looked at, as the map is ordered by parameter
         // handle. An interaction without parameters leaves lastText unchanged.
         rti1516e::ParameterHandleValueMap::const_iterator it = theParameterValues.begin();
         if (it != theParameterValues.end())
         {
            rti1516e::HLAunicodeString text;
            // The bytes must be an encoded HLAunicodeString, as runFederate sends for its Text
            // parameter; decode throws an EncoderException on data that does not fit.
            text.decode(it->second);
            lastText = text.get();
         }
      }

      void removeObjectInstance(
         rti1516e::ObjectInstanceHandle theObject,
         rti1516e::VariableLengthData const & theUserSuppliedTag,
         rti1516e::OrderType sentOrder,
         rti1516e::SupplementalRemoveInfo theRemoveInfo) override
      {
         (void)theUserSuppliedTag;
         (void)sentOrder;
         (void)theRemoveInfo;
         // Erasing a handle that was never discovered does nothing, so no check is needed.
         known.erase(theObject);
      }

      // The one callback whose attribute set comes by value.
      void confirmAttributeTransportationTypeChange(
         rti1516e::ObjectInstanceHandle theObject,
         rti1516e::AttributeHandleSet theAttributes,
         rti1516e::TransportationType theTransportation) override
      {
         (void)theTransportation;
         known.insert(theObject);
         // Adds to the same counter as reflected values: a confirmation for two attributes raises
         // it by 2.
         reflections += theAttributes.size();
      }

      void informAttributeOwnership(
         rti1516e::ObjectInstanceHandle theObject,
         rti1516e::AttributeHandle theAttribute,
         rti1516e::FederateHandle theOwner) override
      {
         (void)theObject;
         (void)theAttribute;
         failed.insert(theOwner);
      }

      void timeAdvanceGrant(rti1516e::LogicalTime const & theTime) override
      {
         // Ends the wait loop in runFederate. No code sets it back to false, so a second time
         // advance would have to clear it before its request.
         granted = true;
         lastText = theTime.toString();
      }

      void requestRetraction(rti1516e::MessageRetractionHandle theHandle) override
      {
         // A handle that is not in the set is ignored; only the bookkeeping changes, and values
         // already counted in reflections stay counted.
         retractable.erase(theHandle);
      }

      bool connected;
      bool granted;
      // Sum of attribute values reflected and attributes named in transportation confirmations.
      size_t reflections;
      // Shared by many callbacks, so it holds the text of whichever one wrote last.
      std::wstring lastText;
      rti1516e::VariableLengthData lastTag;
      rti1516e::ObjectClassHandle lastClass;
      // Collects federate handles from several callbacks, among them producers and attribute
      // owners, so membership does not by itself mean that a federate failed.
      rti1516e::FederateHandleSet failed;
      std::set< rti1516e::ObjectInstanceHandle > known;
      std::set< rti1516e::MessageRetractionHandle > retractable;
   };

   // A typical federate's life against any RTI ambassador: compiled always, run only when a
   // central component is there to answer.
   void runFederate(rti1516e::RTIambassador & rti, ExampleFederate & federate)
   {
      using namespace rti1516e;

      rti.connect(federate, HLA_EVOKED);
      try
      {
         // An existing federation is as good as a new one here. Other exceptions leave this
         // function and make main return 2.
         rti.createFederationExecution(L"Example", L"ExampleFOM.xml");
      }
      catch (FederationExecutionAlreadyExists const &)
      {
      }
      std::vector< std::wstring > modules;
      modules.push_back(L"ExampleFOM.xml");
      try
      {
         // If this call throws, the next one is skipped as well; the handler prints the exception
         // and the run goes on.
         rti.createFederationExecution(L"Example2", modules, L"HLAinteger64Time");
         rti.createFederationExecutionWithMIM(L"Example3", modules, L"MIM.xml");
      }
      catch (Exception const & e)
      {
         std::wcerr << e << std::endl;
      }
      rti.listFederationExecutions();

      FederateHandle self = rti.joinFederationExecution(L"ExampleType", L"Example");
      FederateHandle named = rti.joinFederationExecution(L"Example", L"ExampleType",
                                                          L"Example", modules);
      std::wcout << self << L" " << named.toString() << L" "
                 << rti.normalizeFederateHandle(self) << std::endl;

      ObjectClassHandle car = rti.getObjectClassHandle(L"HLAobjectRoot.Car");
      AttributeHandle position = rti.getAttributeHandle(car, L"Position");
      AttributeHandleSet attributes;
      attributes.insert(position);
      rti.publishObjectClassAttributes(car, attributes);
      rti.subscribeObjectClassAttributes(car, attributes);
      // The false asks for a passive subscription, and "Fast" names an update rate that the FOM
      // has to define.
      rti.subscribeObjectClassAttributes(car, attributes, false, L"Fast");

      InteractionClassHandle message = rti.getInteractionClassHandle(L"Message");
      ParameterHandle textParameter = rti.getParameterHandle(message, L"Text");
      rti.publishInteractionClass(message);
      rti.subscribeInteractionClass(message);

      rti.reserveObjectInstanceName(L"Car1");
      ObjectInstanceHandle car1 = rti.registerObjectInstance(car, L"Car1");

      // The factory makes times of the federation's own time type, so now and lookahead fit it
      // without naming a class.
      std::unique_ptr< LogicalTimeFactory > factory = rti.getTimeFactory();
      std::unique_ptr< LogicalTime > now = factory->makeInitial();
      std::unique_ptr< LogicalTimeInterval > lookahead = factory->makeEpsilon();
      rti.enableTimeRegulation(*lookahead);
      rti.enableTimeConstrained();
      // The result tells whether a GALT is defined. The time written to now is not used, since the
      // next query overwrites it.
      bool galt = rti.queryGALT(*now);
      rti.queryLogicalTime(*now);

      HLAfloat64Time when(1.5);
      HLAfloat64Interval step(0.5);
      // 1.5 + 0.5 gives 2.0, the time used below for the update, the interaction, the advance
      // request and the save.
      when += step;

      AttributeHandleValueMap values;
      // The value travels as eight big-endian bytes; 3.25 becomes 40 0A followed by six zero
      // bytes.
      values[position] = HLAfloat64BE(3.25).encode();
      // The length 3 leaves out the terminating null of the literal.
      VariableLengthData tag("tag", 3);
      rti.updateAttributeValues(car1, values, tag);
      MessageRetractionHandle sent = rti.updateAttributeValues(car1, values, tag, when);
      // Only a message with a valid handle can be retracted, so the handle is tested first.
      if (sent.isValid())
         rti.retract(sent);

      ParameterHandleValueMap parameters;
      // Encoded as a four-byte character count and two bytes per character: 4 + 5 * 2 = 14 bytes
      // for "hello".
      parameters[textParameter] = HLAunicodeString(L"hello").encode();
      rti.sendInteraction(message, parameters, tag);
      rti.sendInteraction(message, parameters, tag, when);

      DimensionHandleSet dimensions;
      dimensions.insert(rti.getDimensionHandle(L"X"));
      RegionHandle region = rti.createRegion(dimensions);
      // The upper bound is exclusive, so the range covers 0 to 9. It takes effect only with the
      // commit below, which has to come before the region is used.
      rti.setRangeBounds(region, *dimensions.begin(), RangeBounds(0, 10));
      RegionHandleSet regions;
      regions.insert(region);
      rti.commitRegionModifications(regions);
      RangeBounds bounds = rti.getRangeBounds(region, *dimensions.begin());
      AttributeHandleSetRegionHandleSetPairVector pairs;
      pairs.push_back(AttributeHandleSetRegionHandleSetPair(attributes, regions));
      rti.subscribeObjectClassAttributesWithRegions(car, pairs);
      rti.subscribeInteractionClassWithRegions(message, regions);
      rti.sendInteractionWithRegions(message, parameters, regions, tag);

      rti.timeAdvanceRequest(when);
      // Under HLA_EVOKED the grant can arrive only while callbacks are evoked, so the loop must
      // keep evoking. It has no time limit and lasts until timeAdvanceGrant sets the flag.
      while (!federate.granted)
         rti.evokeMultipleCallbacks(0.1, 1.0);
      rti.evokeCallback(0.0);

      AttributeHandleSet divested;
      // divested is an output: the RTI fills it with the attributes that really changed hands.
      rti.attributeOwnershipDivestitureIfWanted(car1, attributes, divested);
      bool owned = rti.isAttributeOwnedByFederate(car1, position);

      rti.registerFederationSynchronizationPoint(L"Ready", tag);
      rti.synchronizationPointAchieved(L"Ready");
      rti.synchronizationPointAchieved(L"Ready", false);
      rti.requestFederationSave(L"Save", when);

      // Going through a const reference makes the build fail if decoding handles is not a const
      // member. The encoded handle of this federate is decoded back.
      rti1516e::RTIambassador const & view = rti;
      FederateHandle decoded = view.decodeFederateHandle(self.encode());

      std::wcout << rti.getObjectClassName(rti.getKnownObjectClassHandle(car1)) << L" "
                 << rti.getOrderName(rti.getOrderType(L"TimeStamp")) << L" "
                 << rti.getTransportationName(rti.getTransportationType(L"HLAreliable"))
                 << L" " << rti.normalizeServiceGroup(OWNERSHIP_MANAGEMENT) << L" "
                 << bounds.getUpperBound() << L" " << galt << owned << L" " << decoded << L" "
                 << rtiName() << L" " << rtiVersion() << std::endl;

      rti.deleteObjectInstance(car1, tag);
      rti.setAutomaticResignDirective(rti.getAutomaticResignDirective());
      // The federate has to resign before the federation can be destroyed, and before it
      // disconnects.
      rti.resignFederationExecution(CANCEL_THEN_DELETE_THEN_DIVEST);
      try
      {
         // While others are still joined the destroy is refused, which is accepted here: the
         // federation is left to them.
         rti.destroyFederationExecution(L"Example");
      }
      catch (FederatesCurrentlyJoined const &)
      {
      }
      rti.disconnect();
   }
}

// Returns 0 on success, 1 if the direct callback check fails and 2 if an RTI exception ends the
// run.
int main(int argc, char * argv[])
{
   (void)argv;
   // Declared outside the try block so that it outlives the ambassador, which calls back into it
   // after connect.
   ExampleFederate federate;

   // Callbacks reach the overrides through the base, and the rest do nothing.
   rti1516e::FederateAmbassador & callbacks = federate;
   callbacks.connectionLost(L"gone");
   // This callback and the next have no override in ExampleFederate, so they reach the empty
   // bodies of NullFederateAmbassador and must leave the state checked below untouched.
   callbacks.federationSaved();
   callbacks.turnInteractionsOn(rti1516e::InteractionClassHandle());
   // Both effects of connectionLost are required: the flag cleared and the text stored.
   if (federate.connected || federate.lastText != L"gone")
      return 1;

   // With an argument, run against a real RTI.
   if (argc > 1)
   {
      try
      {
         rti1516e::RTIambassadorFactory factory;
         std::unique_ptr< rti1516e::RTIambassador > rti = factory.createRTIambassador();
         runFederate(*rti, federate);
      }
      catch (rti1516e::Exception const & e)
      {
         std::wcerr << L"federate failed: " << e << std::endl;
         return 2;
      }
   }
   return 0;
}
