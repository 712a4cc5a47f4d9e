// The MOM agent's tables and set-up, its save image and its statistics counters.
#include "lrc/mom/MOM_LRC.h"

#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAhandleEncoding.h>
#include <RTI/encoding/HLAvariableArray.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/ddm/Region.h"
#include "lrc/ddm/RegionSets.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// Eight bytes, the closing zero included, that open every save image. save() copies them and
// restore() compares all eight before it reads anything else, so changing one makes images already
// written unreadable.
const char MOM_LRC::SAVE_SIGNATURE[8] = {'M', 'O', 'M', 'L', 'S', 'A', 'V', '\0'};

namespace {

// Position is meaning here: setUp() resolves entry i into m_attributes[i], and the A_ indices
// address the same slots. The order also splits the attributes, since entries before
// A_FIRST_DYNAMIC are marked static. A new name must go in at the position of its index.
const wchar_t* const kAttributeNames[MOM_LRC::kAttributeCount] = {
    L"HLAfederateHandle", L"HLAfederateName", L"HLAfederateType", L"HLAfederateHost", L"HLARTIversion",
    L"HLAFOMmoduleDesignatorList", L"HLAtimeConstrained", L"HLAtimeRegulating", L"HLAasynchronousDelivery",
    L"HLAfederateState", L"HLAtimeManagerState", L"HLAconveyRegionDesignatorSets", L"HLAconveyProducingFederate",
    L"HLAlogicalTime", L"HLAlookahead", L"HLAGALT", L"HLALITS", L"HLAROlength", L"HLATSOlength",
    L"HLAreflectionsReceived", L"HLAupdatesSent", L"HLAinteractionsReceived", L"HLAinteractionsSent",
    L"HLAobjectInstancesThatCanBeDeleted", L"HLAobjectInstancesUpdated", L"HLAobjectInstancesReflected",
    L"HLAobjectInstancesDeleted", L"HLAobjectInstancesRemoved", L"HLAobjectInstancesRegistered",
    L"HLAobjectInstancesDiscovered", L"HLAtimeGrantedTime", L"HLAtimeAdvancingTime"};

// One interaction below HLAmanager.HLAfederate that the agent handles, cut into its group and last
// name part. setUp() joins them, so HLAadjust and HLAsetTiming give
// HLAmanager.HLAfederate.HLAadjust.HLAsetTiming.
struct Served {
  const wchar_t* group;
  const wchar_t* last;
  // Unused places stay null and get handle 0 in setUp(). The handles keep the order written here,
  // so a parameter is known later by its place, not by its name.
  const wchar_t* parameters[3];
};

// The row number is the index that findSubscribedInteraction() returns, so rows may not be
// reordered on their own. The HLAfederate parameter is left out of the rows because setUp() looks
// it up once on the parent class.
const Served kServed[MOM_LRC::kServedCount] = {
    {L"HLAadjust", L"HLAsetTiming", {L"HLAreportPeriod"}},
    {L"HLAadjust", L"HLAmodifyAttributeState", {L"HLAobjectInstance", L"HLAattribute", L"HLAattributeState"}},
    {L"HLAadjust", L"HLAsetServiceReporting", {L"HLAreportingState"}},
    {L"HLAadjust", L"HLAsetExceptionReporting", {L"HLAreportingState"}},
    {L"HLAadjust", L"HLAsetSwitches", {L"HLAconveyRegionDesignatorSets", L"HLAconveyProducingFederate"}},
    {L"HLArequest", L"HLArequestPublications", {}},
    {L"HLArequest", L"HLArequestSubscriptions", {}},
    {L"HLArequest", L"HLArequestObjectInstancesThatCanBeDeleted", {}},
    {L"HLArequest", L"HLArequestObjectInstancesUpdated", {}},
    {L"HLArequest", L"HLArequestObjectInstancesReflected", {}},
    {L"HLArequest", L"HLArequestUpdatesSent", {}},
    {L"HLArequest", L"HLArequestInteractionsSent", {}},
    {L"HLArequest", L"HLArequestReflectionsReceived", {}},
    {L"HLArequest", L"HLArequestInteractionsReceived", {}},
    {L"HLArequest", L"HLArequestObjectInstanceInformation", {L"HLAobjectInstance"}},
    {L"HLArequest", L"HLArequestFOMmoduleData", {L"HLAFOMmoduleIndicator"}},
    {L"HLAservice", L"HLAresignFederationExecution", {L"HLAresignAction"}},
    {L"HLAservice", L"HLAsynchronizationPointAchieved", {L"HLAlabel"}},
    {L"HLAservice", L"HLAfederateSaveBegun", {}},
    {L"HLAservice", L"HLAfederateSaveComplete", {L"HLAsuccessIndicator"}},
    {L"HLAservice", L"HLAfederateRestoreComplete", {L"HLAsuccessIndicator"}},
    {L"HLAservice", L"HLApublishObjectClassAttributes", {L"HLAobjectClass", L"HLAattributeList"}},
    {L"HLAservice", L"HLAunpublishObjectClassAttributes", {L"HLAobjectClass", L"HLAattributeList"}},
    {L"HLAservice", L"HLApublishInteractionClass", {L"HLAinteractionClass"}},
    {L"HLAservice", L"HLAunpublishInteractionClass", {L"HLAinteractionClass"}},
    {L"HLAservice", L"HLAsubscribeObjectClassAttributes", {L"HLAobjectClass", L"HLAattributeList", L"HLAactive"}},
    {L"HLAservice", L"HLAunsubscribeObjectClassAttributes", {L"HLAobjectClass", L"HLAattributeList"}},
    {L"HLAservice", L"HLAsubscribeInteractionClass", {L"HLAinteractionClass", L"HLAactive"}},
    {L"HLAservice", L"HLAunsubscribeInteractionClass", {L"HLAinteractionClass"}},
    {L"HLAservice", L"HLAdeleteObjectInstance", {L"HLAobjectInstance", L"HLAtag", L"HLAtimeStamp"}},
    {L"HLAservice", L"HLAlocalDeleteObjectInstance", {L"HLAobjectInstance"}},
    {L"HLAservice", L"HLArequestAttributeTransportationTypeChange",
     {L"HLAobjectInstance", L"HLAattributeList", L"HLAtransportation"}},
    {L"HLAservice", L"HLArequestInteractionTransportationTypeChange", {L"HLAinteractionClass", L"HLAtransportation"}},
    {L"HLAservice", L"HLAunconditionalAttributeOwnershipDivestiture", {L"HLAobjectInstance", L"HLAattributeList"}},
    {L"HLAservice", L"HLAenableTimeRegulation", {L"HLAlookahead"}},
    {L"HLAservice", L"HLAdisableTimeRegulation", {}},
    {L"HLAservice", L"HLAenableTimeConstrained", {}},
    {L"HLAservice", L"HLAdisableTimeConstrained", {}},
    {L"HLAservice", L"HLAtimeAdvanceRequest", {L"HLAtimeStamp"}},
    {L"HLAservice", L"HLAtimeAdvanceRequestAvailable", {L"HLAtimeStamp"}},
    {L"HLAservice", L"HLAnextMessageRequest", {L"HLAtimeStamp"}},
    {L"HLAservice", L"HLAnextMessageRequestAvailable", {L"HLAtimeStamp"}},
    {L"HLAservice", L"HLAflushQueueRequest", {L"HLAtimeStamp"}},
    {L"HLAservice", L"HLAenableAsynchronousDelivery", {}},
    {L"HLAservice", L"HLAdisableAsynchronousDelivery", {}},
    {L"HLAservice", L"HLAmodifyLookahead", {L"HLAlookahead"}},
    {L"HLAservice", L"HLAchangeAttributeOrderType", {L"HLAobjectInstance", L"HLAattributeList", L"HLAsendOrder"}},
    {L"HLAservice", L"HLAchangeInteractionOrderType", {L"HLAinteractionClass", L"HLAsendOrder"}},
};

// One interaction below HLAmanager.HLAfederate.HLAreport that the agent can send. As with the
// served ones, places without a name are null and resolve to handle 0.
struct Report {
  const wchar_t* last;
  const wchar_t* parameters[6];
};

// The row number is the position reportSubscribers() takes. The save image stores the subscriber
// lists in this order without names, so moving a row would hand restored subscribers to another
// report.
const Report kReports[MOM_LRC::kReportCount] = {
    {L"HLAreportObjectClassPublication", {L"HLAnumberOfClasses", L"HLAobjectClass", L"HLAattributeList"}},
    {L"HLAreportInteractionPublication", {L"HLAinteractionClassList"}},
    {L"HLAreportObjectClassSubscription",
     {L"HLAnumberOfClasses", L"HLAobjectClass", L"HLAactive", L"HLAmaxUpdateRate", L"HLAattributeList"}},
    {L"HLAreportInteractionSubscription", {L"HLAinteractionClassList"}},
    {L"HLAreportObjectInstancesThatCanBeDeleted", {L"HLAobjectInstanceCounts"}},
    {L"HLAreportObjectInstancesUpdated", {L"HLAobjectInstanceCounts"}},
    {L"HLAreportObjectInstancesReflected", {L"HLAobjectInstanceCounts"}},
    {L"HLAreportUpdatesSent", {L"HLAtransportation", L"HLAupdateCounts"}},
    {L"HLAreportReflectionsReceived", {L"HLAtransportation", L"HLAreflectCounts"}},
    {L"HLAreportInteractionsSent", {L"HLAtransportation", L"HLAinteractionCounts"}},
    {L"HLAreportInteractionsReceived", {L"HLAtransportation", L"HLAinteractionCounts"}},
    {L"HLAreportObjectInstanceInformation",
     {L"HLAobjectInstance", L"HLAownedInstanceAttributeList", L"HLAregisteredClass", L"HLAknownClass"}},
    {L"HLAreportException", {L"HLAservice", L"HLAexception"}},
    {L"HLAreportServiceInvocation",
     {L"HLAservice", L"HLAsuccessIndicator", L"HLAsuppliedArguments", L"HLAreturnedArguments", L"HLAexception",
      L"HLAserialNumber"}},
    {L"HLAreportMOMexception", {L"HLAservice", L"HLAexception", L"HLAparameterError"}},
    {L"HLAreportFederateLost", {L"HLAfederateName", L"HLAtimeStamp", L"HLAfaultDescription"}},
    {L"HLAreportFOMmoduleData", {L"HLAFOMmoduleIndicator", L"HLAFOMmoduleData"}},
};

// Full names, because these sit under HLAfederation and not under HLAfederate. Their handles are
// appended to m_federationInteractions in this order.
const wchar_t* const kFederationInteractions[MOM_LRC::kFederationInteractionCount] = {
    L"HLAmanager.HLAfederation.HLAadjust.HLAsetSwitches",
    L"HLAmanager.HLAfederation.HLArequest.HLArequestSynchronizationPoints",
    L"HLAmanager.HLAfederation.HLArequest.HLArequestSynchronizationPointStatus",
    L"HLAmanager.HLAfederation.HLArequest.HLArequestFOMmoduleData",
    L"HLAmanager.HLAfederation.HLArequest.HLArequestMIMdata"};

// Name k is encoded once into m_encodedTransportations[k] during set-up.
const wchar_t* const kTransportationNames[4] = {L"HLAlowLatencyReliable", L"HLAlowLatencyBestEffort",
                                                L"HLABulkVolumeReliable", L"HLABulkVolumeBestEffort"};

// A missing MOM element, named as the log line gives it.
struct Missing {
  // The name is owned as a string because it is often put together on the spot and must outlive
  // the unwinding up to the constructor's handler.
  std::wstring name;
};

// Writes the low 16 bits, low byte first, and moves the caller's pointer on by two: 0x1234 becomes
// 34 12. Counts and federate handles in the save image must therefore fit in 16 bits. readList in
// restore() reads the same form.
void put16(unsigned char*& at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
  at += 2;
}

}  // namespace

// Set-up is all or nothing. The agent is enabled only after every MOM name has been found in the
// FDD; otherwise the constructor logs the reason and returns early, and the object exists without
// statistics tables.
MOM_LRC::MOM_LRC(LRC* lrc)
    : m_lrc(lrc), m_logger(lrc->logger()), m_resources(lrc->strings()), m_messageFactory(lrc->messageFactory()) {
  // Both handles must be known before setUp(), which encodes the own handle and a name derived
  // from it.
  m_ownFederate = lrc->federateHandle();
  m_federation = lrc->federationHandle();
  // A federation whose FDD lacks MOM elements must still get its LRC, so neither handler lets the
  // exception leave the constructor. A missing element is logged by name, any other failure with a
  // general message.
  try {
    setUp();
  } catch (const Missing& missing) {
    m_logger->logMessageW("MOM_CRC.create", Logger::SEVERITY_ERROR, m_resources, ltxt::MOM_NAME_MISSING,
                          missing.name.c_str());
    return;
  } catch (...) {
    m_logger->logMessage("MOM_CRC.create", Logger::SEVERITY_ERROR, m_resources, ltxt::MOM_DATA_FAILED);
    return;
  }
  m_enabled = true;
  // The instance handle is computed from the federate handle, not allocated, so restore() can form
  // it again from a new handle. It has to be set before buildRegions(), which puts it into the
  // update region set.
  m_momObjectInstance = kMomInstanceMark | m_ownFederate;
  buildRegions();
  const FDDmanager* fdd = lrc->fdd();
  // Both tables get their full size at once and are never resized. Other threads read the slots
  // without a lock, and a reallocation would pull the storage from under them.
  m_objectClassStatistics = std::vector<std::atomic<ObjectClassStatistics*>>(FDDdataModel::kMaxObjectClasses);
  m_interactionClassStatistics =
      std::vector<std::atomic<InteractionClassStatistics*>>(FDDdataModel::kMaxInteractionClasses);
  // A null slot means that nothing has been counted for the class yet; recordFor() creates the
  // record on first use.
  for (auto& slot : m_objectClassStatistics) slot = nullptr;
  for (auto& slot : m_interactionClassStatistics) slot = nullptr;
  // The count is cut to the table size, so a handle below the count is always a valid index.
  m_objectClassCount = std::min<std::uint32_t>(fdd->getObjectClassCount(), FDDdataModel::kMaxObjectClasses);
  m_interactionClassCount = std::min<std::uint32_t>(fdd->getInteractionCount(), FDDdataModel::kMaxInteractionClasses);
  m_grantedSince = OsGetTimeCountMks();
}

// Periodic work is stopped before the records are freed. Slots of classes that were never counted
// hold null, which delete accepts, and after a failed set-up the tables are empty. Record pointers
// handed out earlier end here.
MOM_LRC::~MOM_LRC() {
  stopPeriodicUpdate();
  for (auto& slot : m_objectClassStatistics) delete slot.load();
  for (auto& slot : m_interactionClassStatistics) delete slot.load();
}

// Turns every MOM name the agent needs into a handle and throws Missing at the first one the FDD
// does not know. The order matters: the constants are encoded first because encodeFederateValues()
// copies them, and a class is resolved before its attributes or parameters.
void MOM_LRC::setUp() {
  // A variable array without elements encodes to its 32-bit element count alone, here 0.
  m_encodedEmptyHandle = hlaapi::HLAvariableArray(hlaapi::HLAbyte()).encode();
  // HLA booleans travel as 32-bit big-endian integers, so false is 00 00 00 00 and true is 00 00
  // 00 01.
  m_encodedFalse = hlaapi::HLAinteger32BE(0).encode();
  m_encodedTrue = hlaapi::HLAinteger32BE(1).encode();
  for (unsigned k = 0; k < 4; ++k) m_encodedTransportations[k] = hlaapi::HLAunicodeString(kTransportationNames[k]).encode();

  const FDDmanager* fdd = m_lrc->fdd();
  // Having no FDD at all is reported the same way as a missing element, under the name of the MOM
  // root.
  if (!fdd) throw Missing{L"HLAmanager"};
  // The look-ups answer 0 for an unknown name. This helper passes a good handle through and turns
  // 0 into Missing with the full name for the log line.
  const auto need = [](std::uint32_t handle, std::wstring name) {
    if (handle == 0) throw Missing{std::move(name)};
    return handle;
  };
  m_federateDimension = need(fdd->getDimensionId(L"HLAfederate"), L"Dimension: HLAfederate");
  m_serviceGroupDimension = need(fdd->getDimensionId(L"HLAserviceGroup"), L"Dimension: HLAserviceGroup");
  m_federateObjectClass = need(fdd->getObjectClassId(L"HLAmanager.HLAfederate"),
                               FDDdataModel::nameRootObjectClass + L".HLAmanager.HLAfederate");
  for (AttributeIndex i = 0; i < kAttributeCount; ++i) {
    AttributeProperties& a = m_attributes[i];
    a.handle = need(fdd->getAttributeId(m_federateObjectClass, kAttributeNames[i]),
                    std::wstring(L"HLAmanager.HLAfederate.") + kAttributeNames[i]);
    a.isStatic = i < A_FIRST_DYNAMIC;
  }
  // Runs after the loop so that every attribute has its handle before values are filled in; at
  // this point the logical time attributes and the counters still have no value.
  encodeFederateValues();
  const std::wstring root = FDDdataModel::nameRootInteractionClass + L".";
  const std::uint32_t federateInteraction =
      need(fdd->getInteractionClassId(L"HLAmanager.HLAfederate"), root + L"HLAmanager.HLAfederate");
  // Subclasses inherit this parameter, so one look-up on the parent class serves all the
  // interactions below it.
  m_federateParameter = need(fdd->getParameterId(federateInteraction, L"HLAfederate"),
                             L"HLAmanager.HLAfederate.HLAfederate");
  for (SubscribedInteractionIndex i = 0; i < kServedCount; ++i) {
    SubscribedInteractionProperties& s = m_subscribedInteractions[i];
    s.name = std::wstring(L"HLAmanager.HLAfederate.") + kServed[i].group + L"." + kServed[i].last;
    s.interactionClass = need(fdd->getInteractionClassId(s.name), root + s.name);
    // All three places are written each time: a named parameter must exist in the FDD, a null name
    // gives 0.
    for (unsigned p = 0; p < 3; ++p)
      s.parameters[p] = kServed[i].parameters[p]
                            ? need(fdd->getParameterId(s.interactionClass, kServed[i].parameters[p]),
                                   s.name + L"." + kServed[i].parameters[p])
                            : 0;
  }
  for (unsigned r = 0; r < kReportCount; ++r) {
    PublishedInteractionProperties& p = m_publishedInteractions[r];
    const std::wstring name = std::wstring(L"HLAmanager.HLAfederate.HLAreport.") + kReports[r].last;
    p.interactionClass = need(fdd->getInteractionClassId(name), root + name);
    // Six places here, handled like the three of the served interactions.
    for (unsigned k = 0; k < 6; ++k)
      p.parameters[k] = kReports[r].parameters[k] ? need(fdd->getParameterId(p.interactionClass, kReports[r].parameters[k]),
                                                         name + L"." + kReports[r].parameters[k])
                                                  : 0;
  }
  for (const wchar_t* name : kFederationInteractions)
    m_federationInteractions.push_back(need(fdd->getInteractionClassId(name), root + name));
  // Allocated for the largest class count and filled with 0, so fddGrown() can add entries in
  // place while other threads read the table. The index is the interaction class handle.
  m_interactionSuperclass.assign(FDDdataModel::kMaxInteractionClasses, 0);
  const std::uint32_t classes = std::min<std::uint32_t>(fdd->getInteractionCount(), FDDdataModel::kMaxInteractionClasses);
  for (std::uint32_t c = 0; c < classes; ++c) m_interactionSuperclass[c] = fdd->getSuperclassForInteractionClass(c);
}

void MOM_LRC::fddGrown(const FDDmanager& fdd) {
  // An agent whose set-up failed has no tables.
  if (m_interactionSuperclass.size() < FDDdataModel::kMaxInteractionClasses ||
      m_objectClassStatistics.size() < FDDdataModel::kMaxObjectClasses)
    return;
  // A grown FDD keeps every handle of the one it replaces: the new classes come after the
  // known ones. Their slots are filled first, then the counts let the readers see them.
  const std::uint32_t known = m_interactionClassCount.load(std::memory_order_acquire);
  // Suppose 120 classes were known and the new FDD has 130: slots 120 to 129 are filled, then the
  // count goes to 130. Entries below 120 are not touched, as readers may be using them.
  const std::uint32_t interactions =
      std::min<std::uint32_t>(fdd.getInteractionCount(), FDDdataModel::kMaxInteractionClasses);
  for (std::uint32_t c = known; c < interactions; ++c) m_interactionSuperclass[c] = fdd.getSuperclassForInteractionClass(c);
  // The release store pairs with the acquire load in superclassOf(): a thread that sees the new
  // count also sees the entries written before it. The count only ever grows.
  if (interactions > known) m_interactionClassCount.store(interactions, std::memory_order_release);
  const std::uint32_t objects = std::min<std::uint32_t>(fdd.getObjectClassCount(), FDDdataModel::kMaxObjectClasses);
  // No slots need filling for object classes. They have been null since construction, so raising
  // the count is enough to let recordFor() create records for the new classes.
  if (objects > m_objectClassCount.load(std::memory_order_acquire))
    m_objectClassCount.store(objects, std::memory_order_release);
}

// A class outside the known count answers 0, the same as a class without a parent, so a climb
// through the superclasses ends there in both cases.
std::uint32_t MOM_LRC::superclassOf(std::uint32_t interactionClass) const {
  return interactionClass < m_interactionClassCount.load(std::memory_order_acquire)
             ? m_interactionSuperclass[interactionClass]
             : 0;
}

hlaapi::VariableLengthData MOM_LRC::encodeHandle(const hlaapi::VariableLengthData& raw) const {
  return hlaapi::HandleEnc2HLAhandleEnc(raw);
}

// Fills the values known at join time. It needs the own federate handle and the encoded true and
// false values. restore() repeats the handle, name, time flags and convey switches, so a change to
// how those are formed belongs in both places.
void MOM_LRC::encodeFederateValues() {
  const hlaapi::FederateHandle own = hlaapi::FederateHandleFriend::create(m_ownFederate);
  m_attributes[A_FEDERATE_HANDLE].value = encodeHandle(own.encode());
  std::wstring name = m_lrc->federateName();
  // A federate that joined without a name is shown under one made from its handle; restore()
  // follows the same rule.
  if (name.empty()) name = LRC::createHLAFederateName(m_ownFederate);
  m_attributes[A_FEDERATE_NAME].value = hlaapi::HLAunicodeString(name).encode();
  m_attributes[A_FEDERATE_TYPE].value = hlaapi::HLAunicodeString(m_lrc->federateType()).encode();
  char host[256] = {0};
  // One byte is held back because gethostname need not end a shortened name with a zero; the last
  // byte of the array stays zero. On failure the host is reported as an empty string.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  m_attributes[A_FEDERATE_HOST].value = hlaapi::HLAunicodeString(Logger::systemCpToWstring(host)).encode();
  m_attributes[A_RTI_VERSION].value =
      hlaapi::HLAunicodeString(Logger::wsprintf_(m_resources, ltxt::RTI_VERSION, 2u, 0u, 164u)).encode();
  // The empty string is only the prototype that fixes the element type; the array itself starts
  // with no elements.
  hlaapi::HLAvariableArray modules{hlaapi::HLAunicodeString()};
  // Only a null designator ends the list. An empty one is passed over and the search goes on with
  // the next index.
  for (std::uint32_t i = 0;; ++i) {
    const std::wstring* designator = m_lrc->getFOMmoduleDesignator(i);
    if (!designator) break;
    if (!designator->empty()) modules.addElement(hlaapi::HLAunicodeString(*designator));
  }
  m_attributes[A_FOM_MODULES].value = modules.encode();
  // A new join starts neither constrained nor regulating; the time manager tells of changes.
  m_attributes[A_TIME_CONSTRAINED].value = m_encodedFalse;
  m_attributes[A_TIME_REGULATING].value = m_encodedFalse;
  m_attributes[A_ASYNCHRONOUS_DELIVERY].value = m_encodedFalse;
  // These two attributes are numbers, not booleans. The constants are reused because the encoding
  // is the same 32-bit big-endian integer: 1 for the federate state, 0 for the time manager state.
  m_attributes[A_FEDERATE_STATE].value = m_encodedTrue;
  m_attributes[A_TIME_MANAGER_STATE].value = m_encodedFalse;
  m_attributes[A_CONVEY_REGIONS].value = m_lrc->conveyRegionDesignatorSets() ? m_encodedTrue : m_encodedFalse;
  m_attributes[A_CONVEY_PRODUCER].value = m_lrc->conveyProducingFederate() ? m_encodedTrue : m_encodedFalse;
}

// Appends one serialized region to the block and leaves what is already there in place. With a
// negative group the region covers the federate dimension only; otherwise it is also narrowed to
// that one service group.
void MOM_LRC::appendRegionForm(std::vector<char>& block, std::uint32_t federate, std::uint32_t n, int group) const {
  std::vector<std::uint32_t> dimensions{m_federateDimension};
  if (group >= 0) dimensions.push_back(m_serviceGroupDimension);
  // The order of the list must not depend on which of the two dimensions got the lower handle in
  // this FDD.
  std::sort(dimensions.begin(), dimensions.end());
  Region region(regionIdentifier(federate, n), dimensions);
  // The upper bound of an HLA range is excluded, so federate 5 gets 5 to 6, which holds the single
  // point 5. The sum is done in 64 bits so that the highest 32-bit handle does not wrap to 0.
  region.setRangeBounds(m_federateDimension, DdmBounds{federate, std::uint64_t{federate} + 1});
  if (group >= 0)
    region.setRangeBounds(m_serviceGroupDimension,
                          DdmBounds{static_cast<std::uint64_t>(group), static_cast<std::uint64_t>(group) + 1});
  // The bounds are set before the commit, and the size is asked for only after it.
  region.commit();
  const std::size_t at = block.size();
  block.resize(at + region.getSerializedSize());
  region.getSerialized(block.data() + at, region.getSerializedSize());
}

// Builds everything that carries the own federate handle: the update region set message and the
// region blocks. It runs at construction and again in restore(), so it must replace earlier
// results completely.
void MOM_LRC::buildRegions() {
  const std::uint32_t f = m_ownFederate;
  const std::vector<std::uint32_t> space{m_federateDimension};
  // R1, its realization and the update region set of the own instance, all numbered 1 under
  // the RTI's part of the identifiers; only the serialized set is kept, as message 129.
  Region r1(regionIdentifier(f, 1), space);
  r1.setRangeBounds(m_federateDimension, DdmBounds{f, std::uint64_t{f} + 1});
  r1.commit();
  std::vector<std::uint32_t> handles;
  handles.reserve(kAttributeCount);
  for (const auto& a : m_attributes) handles.push_back(a.handle);
  {
    // The set points to the realization and the realization to r1. All three are locals that must
    // live until the set has been serialized; the inner block then destroys the set first and the
    // realization next, while r1 still exists.
    RegionRealization realization(regionIdentifier(f, 1), &r1, space);
    UpdateRegionSet set(regionIdentifier(f, 1), m_momObjectInstance, nullptr, handles, space);
    set.addRegion(&realization);
    m_updateRegionSetId = set.getIdentifier();
    m_updateRegionSetVersion = set.getVersion();
    const std::uint32_t size = set.getSerializedSize();
    auto message = std::make_unique<MsgRawData>(MsgRawData::TYPE_129, size, nullptr);
    // A length other than the announced one would leave a message with missing or stray bytes, so
    // it counts as a failure.
    if (set.getSerialized(message->getData(), size) != static_cast<std::int32_t>(size)) throw std::exception();
    // The message goes out in the name of the RTI, not of this federate.
    message->setSourceFederate(m_federation, kRTI);
    m_updateRegionSetMessage = std::move(message);
  }
  // Group -1 asks for the plain federate region, which keeps number 1.
  std::vector<char> own;
  appendRegionForm(own, f, 1, -1);
  std::array<std::vector<char>, kServiceGroups> groups;
  for (unsigned g = 0; g < kServiceGroups; ++g) {
    // Each service group block holds two regions: the federate region followed by one bound to the
    // group. Number 1 is taken, so group 0 uses number 2, group 1 number 3 and so on.
    groups[g] = own;
    appendRegionForm(groups[g], f, g + 2, static_cast<int>(g));
  }
  // The blocks are prepared without the lock and only swapped under it. regionBlock() thus waits
  // briefly at most and copies either the old blocks or the new ones, never a half-built one.
  std::lock_guard<std::mutex> lock(m_identityLock);
  m_federateRegionBlock.swap(own);
  m_serviceGroupRegionBlocks.swap(groups);
}

// Returns a copy taken under the lock, because restore() may replace the value when the federate
// comes back under another handle.
hlaapi::VariableLengthData MOM_LRC::ownHandleValue() const {
  std::lock_guard<std::mutex> lock(m_identityLock);
  return m_attributes[A_FEDERATE_HANDLE].value;
}

// A group outside the valid range, such as -1, selects the block without a service group. The
// caller gets its own copy, so a later rebuild cannot change it.
std::vector<char> MOM_LRC::regionBlock(int group) const {
  std::lock_guard<std::mutex> lock(m_identityLock);
  return group < 0 || group >= static_cast<int>(kServiceGroups) ? m_federateRegionBlock
                                                                 : m_serviceGroupRegionBlocks[group];
}

// ---- look-ups ----

MOM_LRC::AttributeIndex MOM_LRC::findAttribute(std::uint32_t attribute) const {
  // A plain scan over a small fixed table; callers must check for kNoAttribute before they index
  // m_attributes.
  for (AttributeIndex i = 0; i < kAttributeCount; ++i)
    if (m_attributes[i].handle == attribute) return i;
  return kNoAttribute;
}

MOM_LRC::SubscribedInteractionIndex MOM_LRC::findSubscribedInteraction(std::uint32_t interactionClass) const {
  // Bounded by the class count: a cycle in a damaged table cannot hold the caller.
  for (std::size_t level = 0; interactionClass != 0 && level <= m_interactionSuperclass.size(); ++level) {
    // The class itself is compared first, then each ancestor. A FOM may extend a MOM interaction,
    // so a subclass of HLAsetTiming is served as HLAsetTiming.
    for (SubscribedInteractionIndex i = 0; i < kServedCount; ++i)
      if (m_subscribedInteractions[i].interactionClass == interactionClass) return i;
    interactionClass = superclassOf(interactionClass);  // 0 for a top-level or unknown class
  }
  return kNotServed;
}

// Matches the exact class only, without climbing to superclasses. The pointer leads into the
// agent's own table, and null means the class is not one of the reports.
const MOM_LRC::PublishedInteractionProperties* MOM_LRC::findPublishedInteractionProperties(
    std::uint32_t interactionClass) const {
  for (const auto& p : m_publishedInteractions)
    if (p.interactionClass == interactionClass) return &p;
  return nullptr;
}

// Copies the list under the lock so that the caller can send without holding it. The position is
// not checked and must be below kReportCount.
std::vector<std::uint32_t> MOM_LRC::reportSubscribers(unsigned position) const {
  std::lock_guard<std::mutex> lock(m_reportLock);
  return m_publishedInteractions[position].subscribers;
}

// ---- save image ----

std::uint32_t MOM_LRC::savedSize() const {
  // Every subscriber entry takes two bytes, whether it belongs to an attribute or to a report, so
  // one total is enough.
  std::uint32_t entries = 0;
  for (const auto& a : m_attributes) entries += static_cast<std::uint32_t>(a.subscribers.size());
  std::lock_guard<std::mutex> lock(m_reportLock);
  for (const auto& p : m_publishedInteractions) entries += static_cast<std::uint32_t>(p.subscribers.size());
  // Signature, a two-byte count for each list, the four-byte report period, then the entries. With
  // the 32 attributes and 17 reports named above and three subscribers in all: 8 + 98 + 4 + 6 =
  // 116 bytes.
  return 8 + 2 * (kAttributeCount + kReportCount) + 4 + 2 * entries;
}

// Returns the bytes written. A null or too small buffer gets the needed size as a negative number
// and stays untouched, so a caller can ask first and allocate then. 0 means that the result did
// not have the computed size.
int MOM_LRC::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t needed = savedSize();
  if (size < needed || !buffer) return -static_cast<int>(needed);
  unsigned char* at = static_cast<unsigned char*>(buffer);
  std::memcpy(at, SAVE_SIGNATURE, 8);
  at += 8;
  // The layout has no tags: attribute lists, report lists, then the period. restore() reads in
  // exactly this order.
  for (const auto& a : m_attributes) {
    put16(at, static_cast<std::uint32_t>(a.subscribers.size()));
    for (std::uint32_t f : a.subscribers) put16(at, f);
  }
  {
    std::lock_guard<std::mutex> lock(m_reportLock);
    for (const auto& p : m_publishedInteractions) {
      put16(at, static_cast<std::uint32_t>(p.subscribers.size()));
      for (std::uint32_t f : p.subscribers) put16(at, f);
    }
  }
  // The period is loaded once so that all four bytes come from the same value. They are written
  // low byte first: 300 becomes 2C 01 00 00.
  const std::uint32_t period = m_reportPeriod.load();
  for (unsigned b = 0; b < 4; ++b) *at++ = static_cast<unsigned char>(period >> (8 * b));
  const std::uint32_t written = static_cast<std::uint32_t>(at - static_cast<unsigned char*>(buffer));
  return written == needed ? static_cast<int>(written) : 0;
}

// Returns the number of image bytes used, or 0 on failure. Subscribers and the report period come
// from the image; the handles, the name and the switches are taken anew from the LRC, because a
// restored federate may have a different handle.
std::uint32_t MOM_LRC::restore(const void* image, std::uint32_t size) {
  const unsigned char* at = static_cast<const unsigned char*>(image);
  // The size is tested before the comparison so that a short image is not read past its end.
  if (!image || size < 8 || std::memcmp(at, SAVE_SIGNATURE, 8) != 0) {
    m_logger->logMessage("MOM_LRC.restore", Logger::SEVERITY_ERROR, m_resources, ltxt::SAVED_BLOCK_SIGNATURE);
    return 0;
  }
  std::uint32_t left = size - 8;
  at += 8;
  // Reads one counted list and moves both the position and the remaining byte count. False means
  // that the image ended too early.
  const auto readList = [&](std::vector<std::uint32_t>& list) {
    list.clear();
    if (left < 2) return false;
    const std::uint32_t n = at[0] | (at[1] << 8);
    at += 2;
    left -= 2;
    // Checks that the announced entries fit before reading them: a count of 3 with 5 bytes left is
    // refused, as 5 / 2 is 2.
    if (left / 2 < n) return false;
    for (std::uint32_t i = 0; i < n; ++i, at += 2) list.push_back(at[0] | (at[1] << 8));
    left -= 2 * n;
    return true;
  };
  // These come first because the encoded handle, the generated name and the regions below are all
  // derived from them.
  m_ownFederate = m_lrc->federateHandle();
  m_federation = m_lrc->federationHandle();
  m_momObjectInstance = kMomInstanceMark | m_ownFederate;
  for (auto& a : m_attributes)
    if (!readList(a.subscribers)) return 0;
  // Their own restore emptied the sets they were told: each subscriber hears the instance's set
  // again ahead of its next update.
  m_setOwed.clear();
  for (const auto& a : m_attributes) m_setOwed.insert(a.subscribers.begin(), a.subscribers.end());
  const hlaapi::FederateHandle own = hlaapi::FederateHandleFriend::create(m_ownFederate);
  hlaapi::VariableLengthData ownValue = encodeHandle(own.encode());
  {
    // The encoding is done beforehand, so the lock covers just the assignment that
    // ownHandleValue() must not see halfway.
    std::lock_guard<std::mutex> lock(m_identityLock);
    m_attributes[A_FEDERATE_HANDLE].value = ownValue;
  }
  std::wstring name = m_lrc->federateName();
  if (name.empty()) name = LRC::createHLAFederateName(m_ownFederate);
  m_attributes[A_FEDERATE_NAME].value = hlaapi::HLAunicodeString(name).encode();
  // The restored time manager's flags.
  const TimeMgrLRC* time = m_lrc->stack() ? m_lrc->stack()->timeManager() : nullptr;
  // Without a stack or a time manager both flags are reported as false.
  m_attributes[A_TIME_CONSTRAINED].value = time && time->isConstrained() ? m_encodedTrue : m_encodedFalse;
  m_attributes[A_TIME_REGULATING].value = time && time->isRegulating() ? m_encodedTrue : m_encodedFalse;
  m_attributes[A_CONVEY_REGIONS].value = m_lrc->conveyRegionDesignatorSets() ? m_encodedTrue : m_encodedFalse;
  m_attributes[A_CONVEY_PRODUCER].value = m_lrc->conveyProducingFederate() ? m_encodedTrue : m_encodedFalse;
  {
    std::lock_guard<std::mutex> lock(m_reportLock);
    for (auto& p : m_publishedInteractions)
      if (!readList(p.subscribers)) return 0;
  }
  // The regions and the update region set contain the federate handle and the instance handle, so
  // those built at construction no longer fit once either has changed.
  buildRegions();
  if (left < 4) return 0;
  // The top byte is widened to unsigned before the shift, since shifting a promoted int by 24
  // could reach its sign bit.
  m_reportPeriod = at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
  // The period was read without lowering the remaining count, hence the 4. For an image of 116
  // bytes, 4 are left here and the result is 116 - 4 + 4 = 116.
  return size - left + 4;
}

// ---- statistics ----

unsigned MOM_LRC::transportationKind(unsigned transportation) const {
  // The factory maps the given transportation to the one really used; without a factory the number
  // is taken as it is.
  const unsigned real = m_messageFactory
                            ? static_cast<unsigned>(m_messageFactory->realRTItransportaionFor(
                                  static_cast<TransportationTypeExt>(transportation)))
                            : transportation;
  // Brings 3 to 6 down to the counter index 0 to 3, so 5 gives 2. Any other number is counted
  // under 0, which keeps the index within range.
  return real >= 3 && real <= 6 ? real - 3 : 0;
}

// Finds the record of a class, or creates it on first use. The usual case needs no lock, just an
// acquire load. Records stay in place until the destructor, so callers may go on using the
// pointer. Null means that the class is not known, and callers must allow for it.
template <class Record>
Record* MOM_LRC::recordFor(std::vector<std::atomic<Record*>>& table, const std::atomic<std::uint32_t>& classes,
                           std::uint32_t handle) {
  // The second test also covers an agent whose set-up failed and whose tables are empty.
  if (handle >= classes.load(std::memory_order_acquire) || handle >= table.size()) return nullptr;
  Record* record = table[handle].load(std::memory_order_acquire);
  if (record) return record;
  std::lock_guard<std::mutex> lock(m_recordLock);
  // Looks again under the lock, because another thread may have created the record since the first
  // look; without this, a second record would replace one that already holds counts.
  record = table[handle].load(std::memory_order_acquire);
  if (!record) {
    record = new Record();
    // The release store makes the finished record visible together with its pointer.
    table[handle].store(record, std::memory_order_release);
  }
  return record;
}

MOM_LRC::ObjectClassStatistics* MOM_LRC::getObjectClassStatistics(std::uint32_t objectClass) {
  return recordFor(m_objectClassStatistics, m_objectClassCount, objectClass);
}

MOM_LRC::InteractionClassStatistics* MOM_LRC::getInteractionClassStatistics(std::uint32_t interactionClass) {
  return recordFor(m_interactionClassStatistics, m_interactionClassCount, interactionClass);
}

// Walks the classes that have a record. The index is both start and result: the search begins one
// past it and stores the class found. Starting from 0 therefore leaves out class 0, and at the end
// the index keeps its last value.
MOM_LRC::ObjectClassStatistics* MOM_LRC::getNextObjectClassStatistics(std::uint32_t& index) {
  const std::uint32_t classes = m_objectClassCount.load(std::memory_order_acquire);
  for (std::uint32_t c = index + 1; c < classes; ++c)
    if (ObjectClassStatistics* record = m_objectClassStatistics[c].load()) {
      index = c;
      return record;
    }
  return nullptr;
}

// The same walk as for object classes, over the interaction records.
MOM_LRC::InteractionClassStatistics* MOM_LRC::getNextInteractionClassStatistics(std::uint32_t& index) {
  const std::uint32_t classes = m_interactionClassCount.load(std::memory_order_acquire);
  for (std::uint32_t c = index + 1; c < classes; ++c)
    if (InteractionClassStatistics* record = m_interactionClassStatistics[c].load()) {
      index = c;
      return record;
    }
  return nullptr;
}

// Like the counters below, this one stands still while the agent is not enabled.
void MOM_LRC::DeleteObjectInstanceCalled() {
  if (enabled()) ++m_objectInstancesDeleted;
}
void MOM_LRC::RemoveObjectInstanceCalled() {
  if (enabled()) ++m_objectInstancesRemoved;
}
void MOM_LRC::RegisterObjectInstanceCalled() {
  if (enabled()) ++m_objectInstancesRegistered;
}
void MOM_LRC::DiscoverObjectInstanceCalled() {
  if (enabled()) ++m_objectInstancesDiscovered;
}

void MOM_LRC::UpdateAttributeValuesCalled(std::uint32_t objectClass, std::uint32_t, std::uint32_t updatesOfInstance) {
  if (!enabled()) return;
  ++m_updatesSent;
  ObjectClassStatistics* record = getObjectClassStatistics(objectClass);
  // The caller passes how often this instance has been updated, so 1 marks its first update. Five
  // updates of one instance add 5 to the updates sent but only 1 to the instances updated.
  if (updatesOfInstance == 1) {
    ++m_objectInstancesUpdated;
    if (record) ++record->instancesUpdated;
  }
}

// Counts by transportation within the class. The overall number of updates is kept by
// UpdateAttributeValuesCalled() and must not be raised here too.
void MOM_LRC::updateSent(std::uint32_t objectClass, std::uint32_t, unsigned transportation) {
  if (!enabled()) return;
  if (ObjectClassStatistics* record = getObjectClassStatistics(objectClass))
    ++record->updatesSent[transportationKind(transportation)];
}

void MOM_LRC::ReflectAttributeValuesCalled(std::uint32_t objectClass, std::uint32_t, std::uint32_t reflectionsOfInstance) {
  if (!enabled()) return;
  ++m_reflectionsReceived;
  ObjectClassStatistics* record = getObjectClassStatistics(objectClass);
  // As with updates, only the first reflection of an instance counts it as a reflected instance.
  if (reflectionsOfInstance == 1) {
    ++m_objectInstancesReflected;
    if (record) ++record->instancesReflected;
  }
}

// Counterpart of updateSent(): only the count per transportation, as the total is raised in
// ReflectAttributeValuesCalled().
void MOM_LRC::reflectReceived(std::uint32_t objectClass, std::uint32_t, unsigned transportation) {
  if (!enabled()) return;
  if (ObjectClassStatistics* record = getObjectClassStatistics(objectClass))
    ++record->reflectionsReceived[transportationKind(transportation)];
}

// Unlike updates, interactions have the total and the count per transportation raised in one call.
// An interaction of an unknown class still counts in the total.
void MOM_LRC::interactionSent(std::uint32_t interactionClass, unsigned transportation) {
  if (!enabled()) return;
  ++m_interactionsSent;
  if (InteractionClassStatistics* record = getInteractionClassStatistics(interactionClass))
    ++record->sent[transportationKind(transportation)];
}

void MOM_LRC::interactionReceived(std::uint32_t interactionClass, unsigned transportation) {
  if (!enabled()) return;
  ++m_interactionsReceived;
  if (InteractionClassStatistics* record = getInteractionClassStatistics(interactionClass))
    ++record->received[transportationKind(transportation)];
}

// The severity arrives as a plain number and is cast without a check, so it must be one of the
// logger's severities.
void MOM_LRC::logData(const char* source, unsigned severity) {
  m_logger->logMessage(source, static_cast<Logger::ZORV_LOGGER_SEVERITY>(severity), m_resources,
                       ltxt::MOM_DATA_FAILED);
}

// The message type and the sending federate fill the places in the message text. The severity is
// fixed to a warning here.
void MOM_LRC::logMalformed(const char* source, unsigned type, unsigned federate) {
  m_logger->logMessage(source, Logger::SEVERITY_WARNING, m_resources, ltxt::MOM_NOTICE_MALFORMED, type, federate);
}

}  // namespace zorv
