// IEEE 1516-2000 federate interface: exceptions.
#ifndef RTI1516_Exception_h
#define RTI1516_Exception_h

#include <RTI/SpecificConfig.h>
#include <iosfwd>
#include <string>

namespace rti1516
{
   // Base of every exception of the interface.
   class RTI_EXPORT Exception
   {
   public:
      // Declares the exception classes of the interface: an abstract base and, for each error, a
      // class generated by RTI_EXCEPTION that stores a message and returns it from what(). A
      // handler for a reference to Exception takes any of them, and the virtual what() then
      // delivers the text of the actual class. The base does not derive from std::exception, so a
      // handler for that type will not catch these. The text is a wide string returned by value,
      // so it can outlive the exception.
      Exception();

      // Runs as the base part when a generated exception is copied, for example when it is caught
      // by value. Exception itself is abstract and can only be caught by reference or pointer.
      Exception(Exception const & rhs);

      // Not virtual: assigning through two Exception references copies the base part only and
      // leaves the message of the generated class as it was. To replace the message, assign
      // between objects of the same generated class.
      Exception & operator=(Exception const & rhs);

      // Virtual so that deleting through a pointer to Exception also destroys the message string
      // of the generated class. Declaring it also means the base gets no implicit move operations,
      // so moving a generated exception copies its base part.
      virtual ~Exception();

      // Pure, so each concrete class has to supply its own text. The noexcept is part of the
      // contract: an override must be noexcept too, and an exception escaping from one would end
      // in std::terminate.
      virtual std::wstring what() const noexcept = 0;
   };

   // Writes the exception's text, nothing else.
   RTI_EXPORT std::wostream & operator<<(std::wostream &, Exception const &);

// Generates one final-level class per name. The constructor and what() are only declared, so each
// name also needs definitions, or code using it will not link. There is no default constructor, so
// a message must be given, and as the constructor is not explicit, a std::wstring converts
// implicitly. The macro supplies the closing semicolon itself, which is why the uses below have
// none. Line comments cannot go inside, because the backslash would pull the following line into
// them.
#define RTI_EXCEPTION(A)                              \
   class RTI_EXPORT A : public Exception              \
   {                                                  \
   public:                                            \
      A(std::wstring const & message) noexcept;       \
      std::wstring what() const noexcept;             \
   private:                                           \
      std::wstring _msg;                              \
   };

   // Every class generated here derives directly from Exception, with no groups in between, so a
   // handler names either one exact error or the base. When both are present the exact ones must
   // come first: a handler for Exception placed ahead of NotConnected would take that error too.
   // The argument becomes the class name as it stands, so it must be unique in the namespace.
   RTI_EXCEPTION(AlreadyConnected)
   RTI_EXCEPTION(AsynchronousDeliveryAlreadyDisabled)
   RTI_EXCEPTION(AsynchronousDeliveryAlreadyEnabled)
   RTI_EXCEPTION(AttributeAcquisitionWasNotCanceled)
   RTI_EXCEPTION(AttributeAcquisitionWasNotRequested)
   RTI_EXCEPTION(AttributeAlreadyBeingAcquired)
   RTI_EXCEPTION(AttributeAlreadyBeingDivested)
   RTI_EXCEPTION(AttributeAlreadyOwned)
   RTI_EXCEPTION(AttributeDivestitureWasNotRequested)
   RTI_EXCEPTION(AttributeNotDefined)
   RTI_EXCEPTION(AttributeNotOwned)
   RTI_EXCEPTION(AttributeNotPublished)
   RTI_EXCEPTION(AttributeNotRecognized)
   RTI_EXCEPTION(AttributeNotSubscribed)
   RTI_EXCEPTION(AttributeRelevanceAdvisorySwitchIsOff)
   RTI_EXCEPTION(AttributeRelevanceAdvisorySwitchIsOn)
   RTI_EXCEPTION(AttributeScopeAdvisorySwitchIsOff)
   RTI_EXCEPTION(AttributeScopeAdvisorySwitchIsOn)
   RTI_EXCEPTION(BadInitializationParameter)
   RTI_EXCEPTION(ConnectionFailed)
   RTI_EXCEPTION(CouldNotCreateLogicalTimeFactory)
   RTI_EXCEPTION(CouldNotDecode)
   RTI_EXCEPTION(CouldNotDiscover)
   RTI_EXCEPTION(CouldNotEncode)
   RTI_EXCEPTION(CouldNotInitiateRestore)
   RTI_EXCEPTION(CouldNotOpenFDD)
   RTI_EXCEPTION(DeletePrivilegeNotHeld)
   RTI_EXCEPTION(ErrorReadingFDD)
   RTI_EXCEPTION(FederateAlreadyExecutionMember)
   RTI_EXCEPTION(FederateHandleNotKnown)
   RTI_EXCEPTION(FederateHasNotBegunSave)
   RTI_EXCEPTION(FederateInternalError)
   RTI_EXCEPTION(FederateNameAlreadyInUse)
   RTI_EXCEPTION(FederateNotExecutionMember)
   RTI_EXCEPTION(FederateOwnsAttributes)
   RTI_EXCEPTION(FederatesCurrentlyJoined)
   RTI_EXCEPTION(FederateServiceInvocationsAreBeingReportedViaMOM)
   RTI_EXCEPTION(FederateUnableToUseTime)
   RTI_EXCEPTION(FederationExecutionAlreadyExists)
   RTI_EXCEPTION(FederationExecutionDoesNotExist)
   RTI_EXCEPTION(IllegalName)
   RTI_EXCEPTION(IllegalTimeArithmetic)
   RTI_EXCEPTION(InteractionClassNotDefined)
   RTI_EXCEPTION(InteractionClassNotPublished)
   RTI_EXCEPTION(InteractionClassNotRecognized)
   RTI_EXCEPTION(InteractionClassNotSubscribed)
   RTI_EXCEPTION(InteractionParameterNotDefined)
   RTI_EXCEPTION(InteractionParameterNotRecognized)
   RTI_EXCEPTION(InteractionRelevanceAdvisorySwitchIsOff)
   RTI_EXCEPTION(InteractionRelevanceAdvisorySwitchIsOn)
   RTI_EXCEPTION(InternalError)
   RTI_EXCEPTION(InTimeAdvancingState)
   RTI_EXCEPTION(InvalidAttributeHandle)
   RTI_EXCEPTION(InvalidDimensionHandle)
   RTI_EXCEPTION(InvalidFederateHandle)
   RTI_EXCEPTION(InvalidInteractionClassHandle)
   RTI_EXCEPTION(InvalidLocalSettingsDesignator)
   RTI_EXCEPTION(InvalidLogicalTime)
   RTI_EXCEPTION(InvalidLogicalTimeInterval)
   RTI_EXCEPTION(InvalidLookahead)
   RTI_EXCEPTION(InvalidObjectClassHandle)
   RTI_EXCEPTION(InvalidOrderName)
   RTI_EXCEPTION(InvalidOrderType)
   RTI_EXCEPTION(InvalidParameterHandle)
   RTI_EXCEPTION(InvalidRangeBound)
   RTI_EXCEPTION(InvalidRegion)
   RTI_EXCEPTION(InvalidRegionContext)
   RTI_EXCEPTION(InvalidRetractionHandle)
   RTI_EXCEPTION(InvalidServiceGroup)
   RTI_EXCEPTION(InvalidTransportationName)
   RTI_EXCEPTION(InvalidTransportationType)
   RTI_EXCEPTION(InvalidUpdateRateDesignator)
   RTI_EXCEPTION(JoinedFederateIsNotInTimeAdvancingState)
   RTI_EXCEPTION(LogicalTimeAlreadyPassed)
   RTI_EXCEPTION(MessageCanNoLongerBeRetracted)
   RTI_EXCEPTION(NameNotFound)
   RTI_EXCEPTION(NoAcquisitionPending)
   RTI_EXCEPTION(NoRequestToEnableTimeConstrainedWasPending)
   RTI_EXCEPTION(NoRequestToEnableTimeRegulationWasPending)
   RTI_EXCEPTION(NotConnected)
   RTI_EXCEPTION(ObjectClassNotDefined)
   RTI_EXCEPTION(ObjectClassNotKnown)
   RTI_EXCEPTION(ObjectClassNotPublished)
   RTI_EXCEPTION(ObjectClassRelevanceAdvisorySwitchIsOff)
   RTI_EXCEPTION(ObjectClassRelevanceAdvisorySwitchIsOn)
   RTI_EXCEPTION(ObjectInstanceNameInUse)
   RTI_EXCEPTION(ObjectInstanceNameNotReserved)
   RTI_EXCEPTION(ObjectInstanceNotKnown)
   RTI_EXCEPTION(OwnershipAcquisitionPending)
   RTI_EXCEPTION(RegionDoesNotContainSpecifiedDimension)
   RTI_EXCEPTION(RegionInUseForUpdateOrSubscription)
   RTI_EXCEPTION(RegionNotCreatedByThisFederate)
   RTI_EXCEPTION(RequestForTimeConstrainedPending)
   RTI_EXCEPTION(RequestForTimeRegulationPending)
   RTI_EXCEPTION(RestoreInProgress)
   RTI_EXCEPTION(RestoreNotRequested)
   RTI_EXCEPTION(RTIinternalError)
   RTI_EXCEPTION(SaveInProgress)
   RTI_EXCEPTION(SaveNotInitiated)
   RTI_EXCEPTION(SpecifiedSaveLabelDoesNotExist)
   RTI_EXCEPTION(SynchronizationPointLabelNotAnnounced)
   RTI_EXCEPTION(TimeConstrainedAlreadyEnabled)
   RTI_EXCEPTION(TimeConstrainedIsNotEnabled)
   RTI_EXCEPTION(TimeRegulationAlreadyEnabled)
   RTI_EXCEPTION(TimeRegulationIsNotEnabled)
   RTI_EXCEPTION(UnableToPerformSave)
   RTI_EXCEPTION(UnknownName)
   RTI_EXCEPTION(UnsupportedCallbackModel)
}

#endif  // RTI1516_Exception_h
