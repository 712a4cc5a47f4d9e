// IEEE 1516-2000 federate interface: collections and small records.
#ifndef RTI1516_Typedefs_h
#define RTI1516_Typedefs_h

#include <RTI/SpecificConfig.h>
#include <RTI/Enums.h>
#include <RTI/Handle.h>
#include <RTI/VariableLengthData.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rti1516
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
}

#endif  // RTI1516_Typedefs_h
