// The LRC's support services: lookups in the federation's FDD, the federate names of the
// federation, the automatic resign directive, the advisory, convey and reporting switches and
// the federation's FOM modules.
#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "fdd/FOMmoduleList.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/ApiExceptions.h"
#include "lrc/core/LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// Federates without a name of their own are known by this prefix followed by their handle in
// hexadecimal. createHLAFederateName writes the form and decodeHLAFederateName reads it, so both
// must use the same prefix for a generated name to lead back to its handle.
const std::wstring LRC::HLA_FEDERATE_NAME_PREFIX = L"HLA_FDNAME_";

// Common entry check of the FDD lookups. It takes m_stateMutex and hands the held lock back, so
// the caller must keep it in a local until its last use of m_fdd; letting the result go would
// release the mutex at once. The connection is tested before the membership, so a federate that is
// neither gets NotConnected. A missing FDD counts as not joined, which is why the lookups use
// m_fdd without testing it.
std::unique_lock<std::mutex> LRC::lockJoined() {
  std::unique_lock<std::mutex> lock(m_stateMutex);
  if (!m_connected.load()) {
    lock.unlock();
    throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  }
  if (!m_joined.load() || !m_fdd) {
    lock.unlock();
    throw hlaapi::FederateNotExecutionMember(text(ltxt::NOT_JOINED));
  }
  return lock;
}

// ---- object classes and attributes ----

std::uint32_t LRC::getObjectClassId(const std::wstring& name) {
  auto lock = lockJoined();
  const std::uint32_t id = m_fdd->getObjectClassId(name);
  // Id 0 has two meanings here: it is the handle of the root class and also the FDD's answer for
  // an unknown name. Comparing the name tells them apart, so asking for the root gives 0 while a
  // misspelt class throws.
  if (id == 0 && name != FDDdataModel::nameRootObjectClass)
    throw hlaapi::NameNotFound(text(ltxt::OBJECT_CLASS_NOT_FOUND, name.c_str()));
  return id;
}

std::wstring LRC::getObjectClassName(std::uint32_t objectClass) {
  auto lock = lockJoined();
  if (objectClass >= m_fdd->getObjectClassCount())
    throw hlaapi::InvalidObjectClassHandle(text(ltxt::INVALID_OBJECT_CLASS, objectClass));
  // The root is named by itself, so that its name leads back to its handle.
  if (objectClass == 0) return FDDdataModel::nameRootObjectClass;
  return FDDdataModel::nameRootObjectClass + L"." + m_fdd->getObjectClassName(objectClass);
}

std::uint32_t LRC::getAttributeId(std::uint32_t objectClass, const std::wstring& name) {
  auto lock = lockJoined();
  if (objectClass >= m_fdd->getObjectClassCount())
    throw hlaapi::InvalidObjectClassHandle(text(ltxt::INVALID_OBJECT_CLASS, objectClass));
  const std::uint32_t id = m_fdd->getAttributeId(objectClass, name);
  // Unlike a class id, an attribute id of 0 has no valid meaning, so it is enough to signal an
  // unknown name.
  if (id == 0) throw hlaapi::NameNotFound(text(ltxt::ATTRIBUTE_NOT_FOUND, objectClass, name.c_str()));
  return id;
}

std::wstring LRC::getAttributeName(std::uint32_t objectClass, std::uint32_t attribute) {
  auto lock = lockJoined();
  if (objectClass >= m_fdd->getObjectClassCount())
    throw hlaapi::InvalidObjectClassHandle(text(ltxt::INVALID_OBJECT_CLASS, objectClass));
  // The name lookup below takes the attribute handle alone and would not notice a wrong class.
  // This test ties the attribute to the class the caller gave.
  if (!m_fdd->isAttributeInClass(objectClass, attribute))
    throw hlaapi::AttributeNotDefined(text(ltxt::ATTRIBUTE_NOT_DEFINED, objectClass, attribute));
  return m_fdd->getAttributeName(attribute);
}

// ---- interaction classes and parameters ----

std::uint32_t LRC::getInteractionClassId(const std::wstring& name) {
  auto lock = lockJoined();
  const std::uint32_t id = m_fdd->getInteractionClassId(name);
  // As with object classes, 0 is the root's handle as well as the sign of a failed lookup, and the
  // name decides which of the two it is.
  if (id == 0 && name != FDDdataModel::nameRootInteractionClass)
    throw hlaapi::NameNotFound(text(ltxt::INTERACTION_CLASS_NOT_FOUND, name.c_str()));
  return id;
}

// Mirrors getObjectClassName: the range check comes first, the root is answered by its bare name,
// and other classes get the root's name in front.
std::wstring LRC::getInteractionClassName(std::uint32_t interactionClass) {
  auto lock = lockJoined();
  if (interactionClass >= m_fdd->getInteractionCount())
    throw hlaapi::InvalidInteractionClassHandle(text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
  if (interactionClass == 0) return FDDdataModel::nameRootInteractionClass;
  return FDDdataModel::nameRootInteractionClass + L"." + m_fdd->getInteractionClassName(interactionClass);
}

// The class handle is checked before the name, so a bad class is reported as an invalid handle and
// not as a parameter that could not be found.
std::uint32_t LRC::getParameterId(std::uint32_t interactionClass, const std::wstring& name) {
  auto lock = lockJoined();
  if (interactionClass >= m_fdd->getInteractionCount())
    throw hlaapi::InvalidInteractionClassHandle(text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
  const std::uint32_t id = m_fdd->getParameterId(interactionClass, name);
  if (id == 0) throw hlaapi::NameNotFound(text(ltxt::PARAMETER_NOT_FOUND, interactionClass, name.c_str()));
  return id;
}

std::wstring LRC::getParameterName(std::uint32_t interactionClass, std::uint32_t parameter) {
  auto lock = lockJoined();
  if (interactionClass >= m_fdd->getInteractionCount())
    throw hlaapi::InvalidInteractionClassHandle(text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
  // The parameter handle is looked up without its class afterwards, so its membership of this
  // class has to be settled here.
  if (!m_fdd->isParameterInClass(interactionClass, parameter))
    throw hlaapi::InteractionParameterNotDefined(text(ltxt::PARAMETER_NOT_DEFINED, interactionClass, parameter));
  return m_fdd->getParameterName(parameter);
}

// ---- update rates, transportation types, dimensions, time ----

double LRC::getUpdateRateValue(const std::wstring& designator) {
  auto lock = lockJoined();
  double rate = 0.0;
  // Success is read from the return value and not from the rate, so the initial 0.0 is never
  // mistaken for an answer: an unknown designator throws before it could be returned.
  if (m_fdd->getUpdateRateValue(designator, rate) == 0)
    throw hlaapi::InvalidUpdateRateDesignator(text(ltxt::INVALID_UPDATE_RATE, designator.c_str()));
  return rate;
}

std::uint32_t LRC::getTransportationType(const std::wstring& name) {
  auto lock = lockJoined();
  const std::uint32_t type = m_fdd->getTransportationType(name);
  if (type == 0) throw hlaapi::InvalidTransportationName(text(ltxt::INVALID_TRANSPORTATION_NAME, name.c_str()));
  return type;
}

// The name is written straight into the caller's string. The FDD call also reports whether the
// type is reliable; that flag is required by the call and dropped here. When the method throws,
// the caller should not rely on what the string holds.
void LRC::getTransportationName(std::uint32_t transportation, std::wstring& name) {
  auto lock = lockJoined();
  bool reliable = false;
  if (!m_fdd->getTransportation(transportation, name, reliable))
    throw hlaapi::InvalidTransportationType(text(ltxt::INVALID_TRANSPORTATION_TYPE, transportation));
}

std::uint32_t LRC::getDimensionId(const std::wstring& name) {
  auto lock = lockJoined();
  const std::uint32_t id = m_fdd->getDimensionId(name);
  if (id == 0) throw hlaapi::NameNotFound(text(ltxt::DIMENSION_NOT_FOUND, name.c_str()));
  return id;
}

std::wstring LRC::getDimensionName(std::uint32_t dimension) {
  auto lock = lockJoined();
  std::wstring name = m_fdd->getDimensionName(dimension);
  // An empty name is how an unknown dimension handle shows itself, so no separate range check is
  // made.
  if (name.empty()) throw hlaapi::InvalidDimensionHandle(text(ltxt::INVALID_DIMENSION, dimension));
  return name;
}

// Dimension handles start at 1 and include the count itself, unlike class handles, which start at
// 0 and stop below it. With 3 dimensions, 1 to 3 are accepted while 0 and 4 throw.
std::uint32_t LRC::getDimensionUpperBound(std::uint32_t dimension) {
  auto lock = lockJoined();
  // The handle decides: a dimension that its module gave no upper bound (stored as 0) has no
  // bound below the largest value.
  if (dimension == 0 || dimension > m_fdd->getDimensionCount())
    throw hlaapi::InvalidDimensionHandle(text(ltxt::INVALID_DIMENSION, dimension));
  const std::uint32_t bound = m_fdd->getDimensionUpperBound(dimension);
  return bound == 0 ? kUnboundedDimension : bound;
}

// Both handles are validated before the dimensions are fetched, since the fetch is given the
// attribute only. Copying the vector into a set sorts the handles and drops duplicates.
std::set<std::uint32_t> LRC::getAvailableDimensionsForClassAttribute(std::uint32_t objectClass,
                                                                     std::uint32_t attribute) {
  auto lock = lockJoined();
  if (objectClass >= m_fdd->getObjectClassCount())
    throw hlaapi::InvalidObjectClassHandle(text(ltxt::INVALID_OBJECT_CLASS, objectClass));
  if (!m_fdd->isAttributeInClass(objectClass, attribute))
    throw hlaapi::AttributeNotDefined(text(ltxt::ATTRIBUTE_NOT_DEFINED, objectClass, attribute));
  std::vector<std::uint32_t> dimensions;
  m_fdd->getAvailableDimensionsForAttribute(attribute, dimensions);
  return std::set<std::uint32_t>(dimensions.begin(), dimensions.end());
}

std::set<std::uint32_t> LRC::getAvailableDimensionsForInteraction(std::uint32_t interactionClass) {
  auto lock = lockJoined();
  if (interactionClass >= m_fdd->getInteractionCount())
    throw hlaapi::InvalidInteractionClassHandle(text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
  std::vector<std::uint32_t> dimensions;
  m_fdd->getAvailableDimensionsForInteraction(interactionClass, dimensions);
  return std::set<std::uint32_t>(dimensions.begin(), dimensions.end());
}

std::wstring LRC::getTimeImplementationName() {
  auto lock = lockJoined();
  // A second condition on top of lockJoined: without a time factory there is no implementation to
  // name, and the caller gets the same exception as a federate that has not joined.
  if (!m_timeFactory) throw hlaapi::FederateNotExecutionMember(text(ltxt::NOT_JOINED));
  return m_timeImplementationName;
}

// ---- federate names ----

std::wstring LRC::createHLAFederateName(std::uint32_t handle) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring hex;
  // The lowest four bits come off first, so each digit is put in front of those already there.
  // Handle 26 gives "a", then "1" before it, hence "1a". The test at the end of the loop makes
  // handle 0 yield "0" instead of no digits.
  do {
    hex.insert(hex.begin(), digits[handle & 0xF]);
    handle >>= 4;
  } while (handle != 0);
  return HLA_FEDERATE_NAME_PREFIX + hex;
}

// Inverse of createHLAFederateName: the prefix followed by "1a" gives 1 * 16 + 10 = 26. A result
// of 0 means that the text is no generated name, which works because 0 is not a valid federate
// handle. Characters after the last digit are ignored.
std::uint32_t LRC::decodeHLAFederateName(const std::wstring& name) {
  if (name.compare(0, HLA_FEDERATE_NAME_PREFIX.size(), HLA_FEDERATE_NAME_PREFIX) != 0 ||
      name.size() < HLA_FEDERATE_NAME_PREFIX.size())
    return 0;
  // Read as a formatted hexadecimal read does: blanks, a sign and "0x" are taken, digits up
  // to the first other character, a value beyond 32 bits gives all bits set.
  std::size_t i = HLA_FEDERATE_NAME_PREFIX.size();
  while (i < name.size() && std::iswspace(name[i])) ++i;
  bool negative = false;
  if (i < name.size() && (name[i] == L'+' || name[i] == L'-')) negative = name[i++] == L'-';
  auto digit = [](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
  };
  // "0x" is skipped only when a hexadecimal digit follows it. Otherwise the "0" is read as the
  // number itself and reading stops at the "x", giving 0.
  if (i + 1 < name.size() && name[i] == L'0' && (name[i + 1] == L'x' || name[i + 1] == L'X') &&
      i + 2 < name.size() && digit(name[i + 2]) >= 0)
    i += 2;
  std::uint64_t value = 0;
  bool overflow = false;
  bool any = false;
  for (; i < name.size() && digit(name[i]) >= 0; ++i) {
    any = true;
    value = value * 16 + static_cast<unsigned>(digit(name[i]));
    if (value > std::numeric_limits<std::uint32_t>::max()) overflow = true;
    // Once past 32 bits the value is pinned to the largest 32-bit number, so the next
    // multiplication by 16 stays far inside 64 bits however many digits follow. The overflow flag
    // remembers the event, because the pinned value alone looks like a legal one.
    if (overflow) value = std::numeric_limits<std::uint32_t>::max();
  }
  if (!any) return 0;
  if (overflow) return std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t result = static_cast<std::uint32_t>(value);
  // A minus sign wraps modulo 2^32, so "-1" gives 0xffffffff. The overflow case has returned
  // already and ignores the sign.
  return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

// Needs the membership but not the FDD, so it does its own checks instead of using lockJoined. A
// handle outside 1 to kMaxFederateHandle is invalid as such; one inside the range that belongs to
// no listed member is merely not known. Callers see different exceptions for the two.
std::wstring LRC::getFederateName(std::uint32_t handle) {
  std::unique_lock<std::mutex> lock(m_stateMutex);
  if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  if (!m_joined.load()) throw hlaapi::FederateNotExecutionMember(text(ltxt::NOT_JOINED));
  if (handle == 0 || handle > kMaxFederateHandle)
    throw hlaapi::InvalidFederateHandle(text(ltxt::INVALID_FEDERATE_HANDLE, handle));
  // The own handle is not in m_joinedHandles, as OtherFederatesJoined refuses it, so it has to be
  // answered separately. An empty name is replaced by the generated one, which getFederateId can
  // resolve again.
  if (handle == m_federateHandle) return m_federateName.empty() ? createHLAFederateName(handle) : m_federateName;
  for (std::size_t i = 0; i < m_joinedHandles.size(); ++i)
    if (m_joinedHandles[i] == handle)
      return m_joinedNames[i].empty() ? createHLAFederateName(handle) : m_joinedNames[i];
  throw hlaapi::FederateHandleNotKnown(text(ltxt::FEDERATE_NOT_KNOWN, handle));
}

// Finds a handle by generated or by given name. The generated form is tried first and matched
// against the handles, so it also finds a member that has a name of its own.
std::uint32_t LRC::getFederateId(const std::wstring& name) {
  std::unique_lock<std::mutex> lock(m_stateMutex);
  if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  if (!m_joined.load()) throw hlaapi::FederateNotExecutionMember(text(ltxt::NOT_JOINED));
  const std::uint32_t generated = decodeHLAFederateName(name);
  if (generated != 0) {
    if (generated == m_federateHandle) return generated;
    for (std::uint32_t handle : m_joinedHandles)
      if (handle == generated) return generated;
    // A name that decodes to a handle is settled by that handle alone; it does not go on to the
    // comparison with the given names below.
    throw hlaapi::NameNotFound(text(ltxt::FEDERATE_NOT_FOUND, name.c_str()));
  }
  if (name == m_federateName) return m_federateHandle;
  for (std::size_t i = 0; i < m_joinedNames.size(); ++i)
    if (m_joinedNames[i] == name) return m_joinedHandles[i];
  throw hlaapi::NameNotFound(text(ltxt::FEDERATE_NOT_FOUND, name.c_str()));
}

// Adds the federates listed in a notice, entry k carrying a handle and a name. m_joinedHandles and
// m_joinedNames are parallel: index i in both describes the same federate, so each change must
// touch both under m_stateMutex.
void LRC::OtherFederatesJoined(const MsgRawData& notice) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  // A notice for a federate that is no longer (or not yet) a member would leave stale entries
  // for the next membership.
  if (!m_joined.load()) {
    m_logger->logMessage("LRC.OtherFederatesJoined", Logger::SEVERITY_DEBUG, m_strings, ltxt::NOT_JOINED_DROPPED,
                         notice.getType());
    return;
  }
  const unsigned count = notice.getIntCount();
  for (unsigned k = 0; k < count; ++k) {
    unsigned handle = 0;
    notice.getInt(k, handle);
    std::wstring name;
    notice.getName(k, name);
    // The list is also the destination set of broadcasts: it holds other federates only.
    if (handle == 0 || handle > kMaxFederateHandle || handle == m_federateHandle) {
      m_logger->logMessage("LRC.OtherFederatesJoined", Logger::SEVERITY_WARNING, m_strings, ltxt::BAD_MEMBER_HANDLE,
                           handle, notice.getType());
      // One bad entry costs only itself; the remaining entries of the notice are still taken.
      continue;
    }
    // The handle is a member again. If it stayed among those that left, it would still be treated
    // as resigned.
    m_leftHandles.erase(handle);
    // A handle already listed has its name replaced and is not added twice. OtherFederateResigned
    // relies on this, since it removes one entry and stops.
    bool known = false;
    for (std::size_t i = 0; i < m_joinedHandles.size() && !known; ++i) {
      if (m_joinedHandles[i] != handle) continue;
      m_joinedNames[i] = name;
      known = true;
    }
    if (known) continue;
    // Both lists get their room before either is extended, in steps of 32 entries: a full list of
    // 32 is given room for 64.
    if (m_joinedHandles.size() == m_joinedHandles.capacity()) {
      m_joinedHandles.reserve(m_joinedHandles.size() + 32);
      m_joinedNames.reserve(m_joinedHandles.size() + 32);
    }
    m_joinedHandles.push_back(handle);
    m_joinedNames.push_back(std::move(name));
  }
}

// Takes a resigned federate out of the member lists and has the declaration manager forget it. A
// notice without a readable handle is logged and changes nothing.
void LRC::OtherFederateResigned(const MsgRawData& notice) {
  unsigned handle = 0;
  if (!notice.getInt(0, handle)) {
    m_logger->logMessage("LRC.OtherFederateResigned", Logger::SEVERITY_WARNING, m_strings, ltxt::BAD_NOTICE,
                         notice.getType());
    return;
  }
  // Sends held for what the federate told of its subscriptions look again, once the lock is
  // released.
  struct WakeWaiting {
    OMmgrLRC* objects = nullptr;
    ~WakeWaiting() {
      if (objects) objects->accountArrived();
    }
  } wake;
  // Must stay below the declaration of wake. Locals are destroyed in reverse order, so the mutex
  // is released first and accountArrived then runs without it, on each way out of the method.
  std::lock_guard<std::mutex> lock(m_stateMutex);
  // What it sent that still comes behind a grant is dropped (TimeMgrLRC).
  if (m_joined.load()) m_leftHandles.insert(handle);
  // Done before the search of the member lists, so it happens even for a handle that is not listed
  // there. The object manager is noted for waking only if forgetPeer reports true.
  if (DMmgrLRC* declarations = m_stack->declarationManager())
    if (declarations->forgetPeer(handle)) wake.objects = m_stack->objectManager();
  for (std::size_t i = 0; i < m_joinedHandles.size(); ++i) {
    if (m_joinedHandles[i] != handle) continue;
    // The same position is erased from both lists to keep them parallel. The loop ends right
    // after, because the later entries have moved down by one.
    m_joinedHandles.erase(m_joinedHandles.begin() + static_cast<std::ptrdiff_t>(i));
    m_joinedNames.erase(m_joinedNames.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// Takes no lock itself: the caller must already hold m_stateMutex, as the lists may change
// otherwise. The own federate is not in the list, so its handle gives false.
bool LRC::isMemberLocked(std::uint32_t federate) const {
  return std::find(m_joinedHandles.begin(), m_joinedHandles.end(), federate) != m_joinedHandles.end();
}

// Returns copies, so the caller can go through the members without the lock while notices change
// the lists. The federate itself is not among them.
std::vector<std::pair<std::uint32_t, std::wstring>> LRC::joinedFederates() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  std::vector<std::pair<std::uint32_t, std::wstring>> all;
  for (std::size_t i = 0; i < m_joinedHandles.size(); ++i) all.emplace_back(m_joinedHandles[i], m_joinedNames[i]);
  return all;
}

// ---- the automatic resign directive ----

unsigned LRC::getAutomaticResignDirective() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  if (!m_joined.load()) throw hlaapi::FederateNotExecutionMember(text(ltxt::NOT_JOINED));
  return m_resignDirective;
}

// For callers that need the value whatever the state: unlike getAutomaticResignDirective it does
// not throw when the federate is unconnected or not joined.
unsigned LRC::resignDirective() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_resignDirective;
}

// Stores the directive and tells the CRC of it. The action is unsigned, so one comparison with
// kNoAction covers the range, and it is made before the state is looked at.
void LRC::setAutomaticResignDirective(unsigned action) {
  if (action > kNoAction) exceptions::invalidResignAction(text(ltxt::INVALID_RESIGN_ACTION, action));
  std::uint32_t federation = 0, federate = 0;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
    if (!m_joined.load()) throw hlaapi::FederateNotExecutionMember(text(ltxt::NOT_JOINED));
    // Setting the value already in force sends no message.
    if (action == m_resignDirective) return;
    m_resignDirective = action;
    // Both handles are copied while the lock is held, so the message is built from one consistent
    // membership and the send itself runs without the mutex.
    federation = m_federationHandle;
    federate = m_federateHandle;
  }
  MsgLong directive(MsgLong::TYPE_138, action, federation, federate);
  directive.addDestination(0u);
  if (!m_factory->send(&directive, federation)) throwInternal(ltxt::INTERNAL_ERROR);
}

// ---- advisory switches ----

namespace {

// Sends one header-only message to the CRC.
bool tellCrc(RTImessageFactory& factory, MsgBasic::MessageType type) {
  MsgBasic message(type, factory.getFederationID(), factory.getFederateID());
  // Destination 0 addresses the CRC. Federate handles start at 1, so it cannot be confused with a
  // member.
  message.addDestination(0u);
  return factory.send(&message, factory.getFederationID());
}

}  // namespace

// Turning on a switch that is already on is an error, not a no-op. The test and the change are
// separate steps here because the message goes out between them; if the send fails, the switch
// keeps its old value.
void LRC::enableObjectClassRelevanceAdvisorySwitch() {
  NotDisconnectedResignedSavingRestoring();
  if (m_switchObjectClassRelevance.load())
    throw hlaapi::ObjectClassRelevanceAdvisorySwitchIsOn(text(ltxt::OBJECT_CLASS_RELEVANCE_ON));
  // The CRC produces these advisories: the switch changes once it knows.
  if (!tellCrc(*m_factory, MsgBasic::TYPE_137)) throwInternal(ltxt::INTERNAL_ERROR);
  m_switchObjectClassRelevance = true;
}

void LRC::disableObjectClassRelevanceAdvisorySwitch() {
  NotDisconnectedResignedSavingRestoring();
  if (!m_switchObjectClassRelevance.load())
    throw hlaapi::ObjectClassRelevanceAdvisorySwitchIsOff(text(ltxt::OBJECT_CLASS_RELEVANCE_OFF));
  // The switch is cleared after a successful send, so a failure leaves it on, in line with what
  // the CRC was last told.
  if (!tellCrc(*m_factory, MsgBasic::TYPE_139)) throwInternal(ltxt::INTERNAL_ERROR);
  m_switchObjectClassRelevance = false;
}

void LRC::enableAttributeRelevanceAdvisorySwitch() {
  NotDisconnectedResignedSavingRestoring();
  // This switch is kept locally and no message is sent. The exchange sets it and yields its former
  // value in one atomic step, so of two threads enabling it at once exactly one succeeds. When it
  // throws, the switch was on before and remains on.
  if (m_switchAttributeRelevance.exchange(true))
    throw hlaapi::AttributeRelevanceAdvisorySwitchIsOn(text(ltxt::ATTRIBUTE_RELEVANCE_ON));
}

void LRC::disableAttributeRelevanceAdvisorySwitch() {
  NotDisconnectedResignedSavingRestoring();
  // The former value must have been on. If it was off, storing false again has changed nothing and
  // the exception reports the misuse.
  if (!m_switchAttributeRelevance.exchange(false))
    throw hlaapi::AttributeRelevanceAdvisorySwitchIsOff(text(ltxt::ATTRIBUTE_RELEVANCE_OFF));
}

void LRC::enableAttributeScopeAdvisorySwitch() {
  NotDisconnectedResignedSavingRestoring();
  if (m_switchAttributeScope.exchange(true))
    throw hlaapi::AttributeScopeAdvisorySwitchIsOn(text(ltxt::ATTRIBUTE_SCOPE_ON));
}

void LRC::disableAttributeScopeAdvisorySwitch() {
  NotDisconnectedResignedSavingRestoring();
  if (!m_switchAttributeScope.exchange(false))
    throw hlaapi::AttributeScopeAdvisorySwitchIsOff(text(ltxt::ATTRIBUTE_SCOPE_OFF));
}

void LRC::enableInteractionRelevanceAdvisorySwitch() {
  NotDisconnectedResignedSavingRestoring();
  if (m_switchInteractionRelevance.exchange(true))
    throw hlaapi::InteractionRelevanceAdvisorySwitchIsOn(text(ltxt::INTERACTION_RELEVANCE_ON));
}

void LRC::disableInteractionRelevanceAdvisorySwitch() {
  NotDisconnectedResignedSavingRestoring();
  if (!m_switchInteractionRelevance.exchange(false))
    throw hlaapi::InteractionRelevanceAdvisorySwitchIsOff(text(ltxt::INTERACTION_RELEVANCE_OFF));
}

// ---- convey and reporting switches ----

bool LRC::setConveyProducingFederateSwitch(bool on) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  // False means that nothing changed, either because the federate is not joined or because the
  // switch already had this value. A caller cannot tell the two apart from the result.
  if (!m_joined.load() || m_switchConveyProducingFederate.load() == on) return false;
  m_switchConveyProducingFederate = on;
  return true;
}

bool LRC::setConveyRegionDesignatorSetsSwitch(bool on) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  if (!m_joined.load() || m_switchConveyRegionDesignatorSets.load() == on) return false;
  m_switchConveyRegionDesignatorSets = on;
  return true;
}

bool LRC::setServiceReportingSwitch(bool on) {
  std::unique_lock<std::mutex> lock(m_stateMutex);
  // A repeated request ends here, before the subscription is looked at, so asking for reporting
  // that is already on gives false and does not throw.
  if (!m_joined.load() || m_switchServiceReporting.load() == on) return false;
  // The federate would receive the reports of its own invocations: reporting stays off while
  // it subscribes HLAreportServiceInvocation.
  const DMmgrLRC* declarations = m_stack->declarationManager();
  // The conflict matters only when switching on; switching off is accepted whatever is subscribed.
  // Without a declaration manager no subscription is considered.
  if (on && declarations && declarations->isReportServiceInvocationSubscribed()) {
    lock.unlock();
    throw hlaapi::FederateServiceInvocationsAreBeingReportedViaMOM(L"");
  }
  m_switchServiceReporting = on;
  return true;
}

bool LRC::setExceptionReportingSwitch(bool on) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  if (!m_joined.load() || m_switchExceptionReporting.load() == on) return false;
  m_switchExceptionReporting = on;
  return true;
}

// ---- the federation's FOM modules ----

const std::wstring* LRC::getFOMmoduleDesignator(std::uint32_t index) const {
  // Outside a federation there is no name to look up. A null result also stands for a federation
  // whose module list is not kept, so callers must test the pointer before use.
  if (m_federationName.empty()) return nullptr;
  auto kept = m_moduleLists.find(m_federationName);
  if (kept == m_moduleLists.end() || !kept->second) return nullptr;
  return kept->second->getDesignator(index);
}

const std::vector<std::uint16_t>* LRC::getFOMmoduleXMLcontent(std::uint32_t index) const {
  if (m_federationName.empty()) return nullptr;
  auto kept = m_moduleLists.find(m_federationName);
  if (kept == m_moduleLists.end() || !kept->second) return nullptr;
  const FOMmoduleList& list = *kept->second;
  std::uint32_t n = 0;
  // The index counts the modules in the order getNextModule visits them, while getXMLcontent wants
  // the list's own number for the module. If the walk gives 0, 2 and 5, index 1 leads to 2. A
  // negative number ends the walk, and an index beyond the last module gives null.
  for (int i = list.getNextModule(-1); i >= 0; i = list.getNextModule(i), ++n)
    if (n == index) return list.getXMLcontent(static_cast<std::uint32_t>(i));
  return nullptr;
}

// Null if no list is kept for that federation. The list stays owned by m_moduleLists and the lock
// covers just the search, so the pointer must not be used after its entry has been removed or
// replaced.
const FOMmoduleList* LRC::keptModuleList(const std::wstring& federationName) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  auto kept = m_moduleLists.find(federationName);
  return kept == m_moduleLists.end() ? nullptr : kept->second.get();
}

}  // namespace zorv
