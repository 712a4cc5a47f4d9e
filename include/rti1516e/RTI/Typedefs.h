// IEEE 1516.1-2010 federate interface: collections and small records.
#ifndef RTI_Typedefs_h
#define RTI_Typedefs_h

#include <RTI/SpecificConfig.h>
#include <RTI/Enums.h>
#include <RTI/Handle.h>
#include <RTI/VariableLengthData.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rti1516e
{
   typedef std::set< AttributeHandle > AttributeHandleSet;
   typedef std::set< FederateHandle > FederateHandleSet;
   typedef std::set< DimensionHandle > DimensionHandleSet;
   typedef std::set< RegionHandle > RegionHandleSet;

   // Attribute handles with their values.
   typedef std::map< AttributeHandle, VariableLengthData > AttributeHandleValueMap;

   // Parameter handles with their values.
   typedef std::map< ParameterHandle, VariableLengthData > ParameterHandleValueMap;

   // Attribute handle sets with the region sets that go with them.
   typedef std::pair< AttributeHandleSet, RegionHandleSet > AttributeHandleSetRegionHandleSetPair;
   typedef std::vector< AttributeHandleSetRegionHandleSetPair >
      AttributeHandleSetRegionHandleSetPairVector;

   // Federates with their save status.
   typedef std::pair< FederateHandle, SaveStatus > FederateHandleSaveStatusPair;
   typedef std::vector< FederateHandleSaveStatusPair > FederateHandleSaveStatusPairVector;

   // A federate's handles before and after a restore, with its restore status.
   class RTI_EXPORT FederateRestoreStatus
   {
   public:
      FederateRestoreStatus(
         FederateHandle const & preHandle,
         FederateHandle const & postHandle,
         RestoreStatus theStatus);

      FederateHandle preRestoreHandle;
      FederateHandle postRestoreHandle;
      RestoreStatus status;
   };

   typedef std::vector< FederateRestoreStatus > FederateRestoreStatusVector;

   // A federation execution's name with the name of its logical-time implementation.
   class RTI_EXPORT FederationExecutionInformation
   {
   public:
      FederationExecutionInformation(
         std::wstring const & federationExecutionName,
         std::wstring const & logicalTimeImplementationName);

      std::wstring federationExecutionName;
      std::wstring logicalTimeImplementationName;
   };

   typedef std::vector< FederationExecutionInformation > FederationExecutionInformationVector;

   // Optional information that comes with a reflection.
   class RTI_EXPORT SupplementalReflectInfo
   {
   public:
      SupplementalReflectInfo();

      SupplementalReflectInfo(FederateHandle const & producingFederate);

      SupplementalReflectInfo(
         FederateHandle const & producingFederate,
         RegionHandleSet const & sentRegions);

      SupplementalReflectInfo(RegionHandleSet const & sentRegions);

      bool hasProducingFederate;
      bool hasSentRegions;
      FederateHandle producingFederate;
      RegionHandleSet sentRegions;
   };

   // Optional information that comes with a received interaction.
   class RTI_EXPORT SupplementalReceiveInfo
   {
   public:
      SupplementalReceiveInfo();

      SupplementalReceiveInfo(FederateHandle const & producingFederate);

      SupplementalReceiveInfo(
         FederateHandle const & producingFederate,
         RegionHandleSet const & sentRegions);

      SupplementalReceiveInfo(RegionHandleSet const & sentRegions);

      bool hasProducingFederate;
      bool hasSentRegions;
      FederateHandle producingFederate;
      RegionHandleSet sentRegions;
   };

   // Optional information that comes with the removal of an object instance.
   class RTI_EXPORT SupplementalRemoveInfo
   {
   public:
      SupplementalRemoveInfo();

      SupplementalRemoveInfo(FederateHandle const & producingFederate);

      bool hasProducingFederate;
      FederateHandle producingFederate;
   };
}

#endif  // RTI_Typedefs_h
