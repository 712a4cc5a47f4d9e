#pragma once
// One object model in memory: object classes with their attributes, interaction classes with
// their parameters, dimensions, transportation types, update rates, switches and the automatic
// resign action. The common core of an FDD fragment and of the federation's FDD.
//
// Handles are table positions (class 0 is the root); dimension, transportation and update-rate
// handles are positions + 1. Build operations throw a std::wstring holding a numbered text of
// fdd_mgr_strings.res; lookups never throw and answer unknown handles with a neutral value.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Bitmask.h"

class Logger;

namespace zorv {
class ResourceManager;

enum HlaSharingType : std::uint16_t {
  HLA_SHARING_NOT_GIVEN = 0,  // scaffolding: declared only to place subclasses
  HLA_SHARING_NEITHER = 1,
  HLA_SHARING_PUBLISH = 2,
  HLA_SHARING_SUBSCRIBE = 3,
  HLA_SHARING_PUBLISH_SUBSCRIBE = 4
};

enum HlaOwnershipTransferType : std::uint8_t {
  HLA_OWNERSHIP_NO_TRANSFER = 0,
  HLA_OWNERSHIP_DIVEST = 1,
  HLA_OWNERSHIP_ACQUIRE = 2,
  HLA_OWNERSHIP_DIVEST_ACQUIRE = 3
};

// Bits of the switch word; 1024 marks the automatic resign action in a fragment's part mask.
enum HlaSwitchMask : std::uint32_t {
  HLA_SWITCH_AUTO_PROVIDE = 1,
  HLA_SWITCH_CONVEY_REGION_DESIGNATOR_SETS = 2,
  HLA_SWITCH_CONVEY_PRODUCING_FEDERATE = 4,
  HLA_SWITCH_ATTRIBUTE_SCOPE_ADVISORY = 8,
  HLA_SWITCH_ATTRIBUTE_RELEVANCE_ADVISORY = 16,
  HLA_SWITCH_OBJECT_CLASS_RELEVANCE_ADVISORY = 32,
  HLA_SWITCH_INTERACTION_RELEVANCE_ADVISORY = 64,
  HLA_SWITCH_SERVICE_REPORTING = 128,
  HLA_SWITCH_EXCEPTION_REPORTING = 256,
  HLA_SWITCH_DELAY_SUBSCRIPTION_EVALUATION = 512,
  HLA_SWITCH_AUTOMATIC_RESIGN_ACTION = 1024
};

class FDDdataModel {
 public:
  // Table limits.
  static constexpr std::uint32_t kMaxDimensions = 104;
  static constexpr std::uint32_t kMaxObjectClasses = 1024;
  static constexpr std::uint32_t kMaxClassAttributes = 65534;
  static constexpr std::uint32_t kMaxAttributes = 1000000;
  static constexpr std::uint32_t kMaxInteractionClasses = 1096;
  static constexpr std::uint32_t kMaxClassParameters = 10272;
  static constexpr std::uint32_t kMaxParameters = 10272;
  // A dimension mask never exceeds this (kMaxDimensions bits); callers of fillAvailableDimMask
  // and of the model forms of the build operations pass buffers of this size.
  static constexpr std::uint32_t kMaxMaskBytes = 13;
  static constexpr std::uint32_t kNotFound = 0xFFFFFFFF;

  static const std::wstring nameTransportReliable;       // "HLAreliable"
  static const std::wstring nameTransportBestEffort;     // "HLAbestEffort"
  static const std::wstring nameTransportLLReliable;     // "HLAlowLatencyReliable"
  static const std::wstring nameTransportLLBestEffort;   // "HLAlowLatencyBestEffort"
  static const std::wstring nameTransportBVReliable;     // "HLABulkVolumeReliable"
  static const std::wstring nameTransportBVBestEffort;   // "HLABulkVolumeBestEffort"
  static const std::wstring nameRootObjectClass;         // "HLAobjectRoot"
  static const std::wstring nameRootInteractionClass;    // "HLAinteractionRoot"
  static const std::wstring nameAttrPrivToDelete;        // "HLAprivilegeToDeleteObject"

  struct ObjClassInfo {
    std::uint32_t superclass = 0;
    std::uint32_t prevSibling = 0;
    std::uint32_t nextSibling = 0;
    std::uint32_t firstSubclass = 0;
    std::uint32_t lastSubclass = 0;
    const std::wstring* name = nullptr;  // key in the object class index
    std::uint32_t firstAttribute = 0;
    std::uint16_t attributeCount = 0;
    std::uint16_t sharing = 0;
  };

  struct InteractionClassInfo {
    std::uint32_t superclass = 0;
    std::uint32_t prevSibling = 0;
    std::uint32_t nextSibling = 0;
    std::uint32_t firstSubclass = 0;
    std::uint32_t lastSubclass = 0;
    const std::wstring* name = nullptr;  // key in the interaction class index
    std::uint32_t dimensionMask = 0;     // index into the interaction masks; 0 = none
    std::uint32_t firstParameter = 0;
    std::uint16_t parameterCount = 0;
    std::uint16_t sharing = 0;
    std::uint16_t transportation = 0;
    std::uint16_t order = 0;
  };

  struct AttributeInfo {
    std::wstring name;                // empty while the slot is unfilled
    std::uint32_t dimensionMask = 0;  // index into the attribute masks; 0 = none
    std::uint16_t transportation = 0;
    std::uint8_t ownership = 0;
    std::uint8_t order = 0;
  };

  struct ParameterInfo {
    std::wstring name;  // empty while the slot is unfilled
  };

  struct DimensionInfo {
    const std::wstring* name = nullptr;           // key in the dimension index
    const std::wstring* normalization = nullptr;  // text in the normalization pool
    std::uint32_t upperBound = 0;
    std::uint32_t defaultLower = 0;
    std::uint32_t defaultUpper = 0;  // 0: no default range
  };

  struct TransportationInfo {
    std::wstring name;
    bool reliable = false;
    // Known by its name alone: a module uses it and another one defines it. The classes and
    // attributes that use it keep its own handle until the definition tells whether it is
    // reliable; then they hold HLAreliable or HLAbestEffort like any other.
    bool namedOnly = false;
  };

  // The caller's cursor over the descendants of startClass, level by level.
  struct ClassTreeWalker {
    std::uint32_t startClass = 0;
    std::uint32_t level = 0;
    std::uint32_t position = 0;
    std::vector<std::vector<std::uint32_t>> levels;
  };

  FDDdataModel(Logger* logger, ResourceManager* resources);
  FDDdataModel(const FDDdataModel& other);
  FDDdataModel& operator=(const FDDdataModel&) = delete;
  ~FDDdataModel();

  // Replaces everything but the logger and resources with a copy of the other model.
  void setDataModel(const FDDdataModel* other);

  Logger* getLogger() const { return m_logger; }
  ResourceManager* getResources() const { return m_resources; }

  // ---- Switches -------------------------------------------------------------------------
  bool isAutoProvideRequired() const { return m_switches & HLA_SWITCH_AUTO_PROVIDE; }
  bool isConveyRegionDesignatorSetsEnabled() const { return m_switches & HLA_SWITCH_CONVEY_REGION_DESIGNATOR_SETS; }
  bool isConveyProducingFederateEnabled() const { return m_switches & HLA_SWITCH_CONVEY_PRODUCING_FEDERATE; }
  bool isAttributeScopeAdvisoryEnabled() const { return m_switches & HLA_SWITCH_ATTRIBUTE_SCOPE_ADVISORY; }
  bool isAttributeRelevanceAdvisoryEnabled() const { return m_switches & HLA_SWITCH_ATTRIBUTE_RELEVANCE_ADVISORY; }
  bool isObjectClassRelevanceAdvisoryEnabled() const { return m_switches & HLA_SWITCH_OBJECT_CLASS_RELEVANCE_ADVISORY; }
  bool isInteractionRelevanceAdvisoryEnabled() const { return m_switches & HLA_SWITCH_INTERACTION_RELEVANCE_ADVISORY; }
  bool isServiceReportingEnabled() const { return m_switches & HLA_SWITCH_SERVICE_REPORTING; }
  bool isExceptionReportingEnabled() const { return m_switches & HLA_SWITCH_EXCEPTION_REPORTING; }
  bool isDelaySubscriptionEvaluationEnabled() const { return m_switches & HLA_SWITCH_DELAY_SUBSCRIPTION_EVALUATION; }

  void setAutoProvideSwitch(bool on) { setSwitch(HLA_SWITCH_AUTO_PROVIDE, on); }
  void setConveyRegionDesignatorSetsSwitch(bool on) { setSwitch(HLA_SWITCH_CONVEY_REGION_DESIGNATOR_SETS, on); }
  void setConveyProducingFederateSwitch(bool on) { setSwitch(HLA_SWITCH_CONVEY_PRODUCING_FEDERATE, on); }
  void setAttributeScopeAdvisorySwitch(bool on) { setSwitch(HLA_SWITCH_ATTRIBUTE_SCOPE_ADVISORY, on); }
  void setAttributeRelevanceAdvisorySwitch(bool on) { setSwitch(HLA_SWITCH_ATTRIBUTE_RELEVANCE_ADVISORY, on); }
  void setObjectClassRelevanceAdvisorySwitch(bool on) { setSwitch(HLA_SWITCH_OBJECT_CLASS_RELEVANCE_ADVISORY, on); }
  void setInteractionRelevanceAdvisorySwitch(bool on) { setSwitch(HLA_SWITCH_INTERACTION_RELEVANCE_ADVISORY, on); }
  void setServiceReportingSwitch(bool on) { setSwitch(HLA_SWITCH_SERVICE_REPORTING, on); }
  void setExceptionReportingSwitch(bool on) { setSwitch(HLA_SWITCH_EXCEPTION_REPORTING, on); }
  void setDelaySubscriptionEvaluationSwitch(bool on) { setSwitch(HLA_SWITCH_DELAY_SUBSCRIPTION_EVALUATION, on); }

  std::uint32_t getAutomaticResignAction() const { return m_resignAction; }
  void setAutomaticResignActionSwitch(std::uint32_t action) { m_resignAction = action; }

  // ---- Building (throw std::wstring) -----------------------------------------------------
  void prepareToAddData(std::uint32_t objectClasses, std::uint32_t interactionClasses, std::uint32_t attributes,
                        std::uint32_t parameters, std::uint32_t dimensions, std::uint32_t updateRates);
  bool addDimension(const std::wstring& name, const std::wstring& normalization, std::uint32_t upperBound,
                    std::uint32_t defaultLower, std::uint32_t defaultUpper);
  void fixDimensions();
  // A definition; one that completes a type known by its name alone reduces the handles of
  // the classes and attributes that use it.
  bool addTransportation(const std::wstring& name, bool reliable);
  // A type a module uses without defining it: known by its name until a definition meets it.
  bool addTransportationName(const std::wstring& name);
  bool addUpdateRate(const std::wstring& name, double rate);
  bool addObjectClass(const std::wstring& name, bool qualified, std::uint32_t attributeCount, std::uint32_t sharing,
                      std::uint32_t superclass, std::uint32_t& handle);
  // Module form: transportation and dimensions by name.
  bool setAttributeProperties(std::uint32_t objectClass, const std::wstring& name,
                              const std::wstring& transportationName, const std::vector<std::wstring>& dimensionNames,
                              std::uint32_t ownership, std::uint32_t order);
  // Model form: transportation handle and a ready mask (null: no dimensions).
  bool setAttributeProperties(std::uint32_t objectClass, const std::wstring& name, std::uint32_t transportation,
                              const unsigned char* mask, std::uint32_t ownership, std::uint32_t order);
  bool addInteractionClass(const std::wstring& name, std::uint32_t parameterCount, std::uint32_t sharing,
                           const std::wstring& transportationName, std::uint32_t order,
                           const std::vector<std::wstring>& dimensionNames, std::uint32_t superclass,
                           std::uint32_t& handle);
  bool addInteractionClass(const std::wstring& name, bool qualified, std::uint32_t parameterCount,
                           std::uint32_t sharing, std::uint32_t transportation, std::uint32_t order,
                           const unsigned char* mask, std::uint32_t superclass, std::uint32_t& handle);
  bool setParameterProperties(std::uint32_t interactionClass, const std::wstring& name);
  std::uint32_t reduceTransportation(std::uint32_t handle) const;
  // Clears the caller's mask (bytes of an attribute mask) and sets the bits of the named
  // dimensions; throws message 17 for an unknown name.
  void fillAvailableDimMask(unsigned char* mask, const std::vector<std::wstring>& dimensionNames) const;

  // ---- Object classes and attributes -------------------------------------------------------
  std::uint32_t getObjectClassCount() const { return static_cast<std::uint32_t>(m_objClasses.size()); }
  bool getObjectClass(std::uint32_t objectClass, std::wstring& name, std::uint32_t& attributeCount,
                      std::uint32_t& sharing, std::uint32_t& superclass) const;
  std::wstring getObjectClassName(std::uint32_t objectClass) const;
  std::uint32_t getObjectClassId(const std::wstring& name) const;
  std::uint32_t getSuperclassForObjectClass(std::uint32_t objectClass) const;
  bool doesObjectClassContainClass(std::uint32_t a, std::uint32_t b) const;
  std::uint32_t getAttributeCount() const { return static_cast<std::uint32_t>(m_attributes.size()); }
  std::uint32_t getAttributeCount(std::uint32_t objectClass) const;
  bool getAttributeProperties(std::uint32_t objectClass, std::uint32_t index, std::wstring& name,
                              std::uint32_t& transportation, const unsigned char*& mask, std::uint32_t& ownership,
                              std::uint32_t& order) const;
  bool getAttributeProperties(std::uint32_t objectClass, std::uint32_t index, std::wstring& name,
                              std::wstring& transportationName, std::vector<std::wstring>& dimensionNames,
                              std::uint32_t& ownership, std::uint32_t& order) const;
  bool getAttrName(std::uint32_t objectClass, std::uint32_t index, std::wstring& name) const;
  bool getAttrOrderType(std::uint32_t objectClass, std::uint32_t index, std::uint32_t& order) const;
  bool getAttrTransportationType(std::uint32_t objectClass, std::uint32_t index, std::uint32_t& transportation) const;
  const unsigned char* getAttributeDimensionMask(std::uint32_t objectClass, std::uint32_t index) const;
  // Index in the declaring class's run, searching the class and then its ancestors; kNotFound.
  std::uint32_t findAttributeByName(std::uint32_t objectClass, const std::wstring& name,
                                    std::uint32_t& declaringClass) const;

  // ---- Interaction classes and parameters --------------------------------------------------
  std::uint32_t getInteractionCount() const { return static_cast<std::uint32_t>(m_intClasses.size()); }
  bool getInteractionClass(std::uint32_t interactionClass, std::wstring& name, std::uint32_t& parameterCount,
                           std::uint32_t& sharing, std::uint32_t& transportation, std::uint32_t& order,
                           const unsigned char*& mask, std::uint32_t& superclass) const;
  bool getInteractionClass(std::uint32_t interactionClass, std::wstring& name, std::uint32_t& parameterCount,
                           std::uint32_t& sharing, std::wstring& transportationName, std::uint32_t& order,
                           std::vector<std::wstring>& dimensionNames, std::uint32_t& superclass) const;
  std::wstring getInteractionClassName(std::uint32_t interactionClass) const;
  std::uint32_t getInteractionClassId(const std::wstring& name) const;
  std::uint32_t getSuperclassForInteractionClass(std::uint32_t interactionClass) const;
  bool doesInteractionContainClass(std::uint32_t a, std::uint32_t b) const;
  std::uint32_t getInteractionOrderType(std::uint32_t interactionClass) const;
  std::uint32_t getInteractionTransportationType(std::uint32_t interactionClass) const;
  const unsigned char* getInteractionDimensionMask(std::uint32_t interactionClass) const;
  std::uint32_t getParameterCount() const { return static_cast<std::uint32_t>(m_parameters.size()); }
  std::uint32_t getParameterCount(std::uint32_t interactionClass) const;
  bool getParameterProperties(std::uint32_t interactionClass, std::uint32_t index, std::wstring& name) const;
  const ParameterInfo* getParameterInfo(std::uint32_t interactionClass, std::uint32_t index) const;
  std::uint32_t findParameterByName(std::uint32_t interactionClass, const std::wstring& name,
                                    std::uint32_t& declaringClass) const;

  // ---- Dimensions ----------------------------------------------------------------------------
  std::uint32_t getDimensionCount() const { return static_cast<std::uint32_t>(m_dimensions.size()); }
  bool getDimension(std::uint32_t dimension, std::wstring& name, std::wstring& normalization,
                    std::uint32_t& upperBound, std::uint32_t& defaultLower, std::uint32_t& defaultUpper) const;
  std::wstring getDimensionName(std::uint32_t dimension) const;
  std::uint32_t getDimensionId(const std::wstring& name) const;
  std::uint32_t getDimensionUpperBound(std::uint32_t dimension) const;
  bool getDimensionDefRange(std::uint32_t dimension, std::uint32_t& lower, std::uint32_t& upper) const;
  // A dimension known by its name alone (no normalization, no upper bound, no default range):
  // a module named it without defining it. Such a name meets any definition of it.
  static bool isNamedOnly(const std::wstring& normalization, std::uint32_t upperBound, std::uint32_t defaultLower,
                          std::uint32_t defaultUpper) {
    return normalization.empty() && upperBound == 0 && defaultLower == 0 && defaultUpper == 0;
  }
  // The first dimension that no module defined, by name; empty when every one is defined.
  std::wstring firstDimensionNamedOnly() const;
  void getAvailableDimensions(const unsigned char* mask, std::vector<std::uint32_t>& dimensions) const;
  void getDefaultSpace(const unsigned char* mask, std::vector<std::uint32_t>& dimensions) const;

  // ---- Transportation types and update rates --------------------------------------------
  std::uint32_t getTransportationCount() const { return static_cast<std::uint32_t>(m_transportations.size()); }
  std::uint32_t getTransportationType(const std::wstring& name) const;
  bool getTransportation(std::uint32_t handle, std::wstring& name, bool& reliable) const;
  bool isTransportationNamedOnly(std::uint32_t handle) const;
  // Whether some transportation type is known by its name alone, and the first such, by name.
  bool hasTransportationNamedOnly() const;
  std::wstring firstTransportationNamedOnly() const;
  // What uses a transportation type known by its name alone, for refusals: "attribute A of
  // object class C" or "interaction class I" (the first in handle order); empty when nothing
  // does or the type is defined.
  std::wstring describeTransportationUser(const std::wstring& name) const;
  std::uint32_t getUpdateRateCount() const { return static_cast<std::uint32_t>(m_updateRates.size()); }
  bool getUpdateRate(std::uint32_t handle, std::wstring& name, double& rate) const;
  std::wstring getUpdateRateName(std::uint32_t handle) const;
  std::uint32_t getUpdateRateValue(const std::wstring& name, double& rate) const;
  double getUpdateRateValue(std::uint32_t handle) const;

  bool hasScaffolding() const;

  // True when this model holds everything of the base at the same handles, unchanged, with
  // the same switches: what a federation's FDD may become when a later member's modules are
  // merged into it. Otherwise false, with what differs first in `why` (a class, dimension or
  // transportation name).
  bool keepsHandlesOf(const FDDdataModel& base, std::wstring& why) const;

  // ---- Class tree walk -------------------------------------------------------------------
  std::uint32_t getNextObjectClassInTree(ClassTreeWalker& walker) const;
  std::uint32_t getNextInteractionClassInTree(ClassTreeWalker& walker) const;

  // ---- Binary form -------------------------------------------------------------------------
  std::uint32_t countEncodedLength();
  std::uint32_t getEncodedLength();
  // Bytes written, or 0 (nothing written) when the block does not fit or cannot be written.
  std::uint32_t encode(void* buffer, std::uint32_t size);
  // Bytes consumed, or 0 for a short or inconsistent block, which leaves the model unchanged.
  std::uint32_t decode(const void* buffer, std::uint32_t size);

 protected:
  Logger* m_logger;
  ResourceManager* m_resources;
  std::uint32_t m_encodedLength = 0;
  std::uint32_t m_switches = 0;
  std::uint32_t m_resignAction = 1;
  std::map<std::wstring, std::uint32_t> m_objClassIndex;
  std::vector<ObjClassInfo> m_objClasses;
  std::map<std::wstring, std::uint32_t> m_intClassIndex;
  std::vector<InteractionClassInfo> m_intClasses;
  std::vector<AttributeInfo> m_attributes;
  std::vector<ParameterInfo> m_parameters;
  std::map<std::wstring, std::uint32_t> m_dimensionIndex;
  std::set<std::wstring> m_normalizations;
  std::vector<DimensionInfo> m_dimensions;
  BitmaskArray m_attrMasks;
  BitmaskArray m_intMasks;
  std::vector<TransportationInfo> m_transportations;
  std::vector<std::pair<std::wstring, double>> m_updateRates;

 private:
  void setSwitch(std::uint32_t bit, bool on) { m_switches = on ? (m_switches | bit) : (m_switches & ~bit); }
  void copyFrom(const FDDdataModel& other);
  void swapContents(FDDdataModel& other);
  const unsigned char* normalizedMask(const unsigned char* mask, const BitmaskArray& masks) const;
  bool sameMask(std::uint32_t stored, const unsigned char* mask, const BitmaskArray& masks) const;
  bool fillAttributeSlot(std::uint32_t objectClass, const std::wstring& name, std::uint32_t transportation,
                         const unsigned char* mask, std::uint32_t ownership, std::uint32_t order);
  bool addInteractionRecord(const std::wstring& name, bool qualified, std::uint32_t parameterCount,
                            std::uint32_t sharing, std::uint32_t transportation, std::uint32_t order,
                            const unsigned char* mask, std::uint32_t superclass, std::uint32_t& handle);
  std::uint32_t decodeBlock(const void* buffer, std::uint32_t size);
};

}  // namespace zorv
