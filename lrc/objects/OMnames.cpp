// Object instance names: reservation and release, the CRC's answers and their callbacks, the
// generated names of unnamed instances and the lookups between names and handles.
#include <RTI/Exception.h>

#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"
#include "lrc/core/ApiExceptions.h"
#include "lrc/core/FederateCalls.h"
#include "lrc/core/LRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgName.h"
#include "messages/RTImessageFactory.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Names beginning with "HLA" belong to the RTI.
bool isIllegalName(const std::wstring& name) { return name.empty() || name.compare(0, 3, L"HLA") == 0; }

}  // namespace

// ---- reservation and release ----

void OMmgrLRC::reserveObjectInstanceName(const std::wstring& name) {
  // An empty name and one that starts with "HLA" get the same exception. Both tests run before the
  // lock is taken or a message is built, so a refused call changes nothing.
  if (isIllegalName(name)) throw hlaapi::IllegalName(m_lrc->text(ltxt::ILLEGAL_OBJECT_NAME, name.c_str()));
  if (const std::wstring refusal = m_lrc->nameTooLong(L"object instance name", name); !refusal.empty())
    throw hlaapi::IllegalName(refusal);
  bool held = false;
  {
    // The lock covers only the lookup; the callback is queued and the request sent after it is
    // released.
    auto lock = lockMember();
    held = m_reservedNames.count(name) != 0;
  }
  if (held) {
    // Held already: the federate hears of its success again, the CRC hears nothing.
    queueCallback(std::make_unique<MsgName>(MsgName::TYPE_65, name, 0, 0));
    return;
  }
  // The name is not entered in m_reservedNames here. ObjectInstanceNameReservationSucceeded does
  // that when the answer arrives, and until then a release of this name is refused as not
  // reserved.
  MsgName request(MsgName::TYPE_62, name, 0, 0);
  if (!sendToCRC(request)) throwInternal();
}

// Unlike the service for a single name, this one does not look in m_reservedNames: names held
// already go to the CRC with the others.
void OMmgrLRC::reserveObjectInstanceNames(const std::set<std::wstring>& names) {
  if (names.empty()) exceptions::nameSetWasEmpty(m_lrc->text(ltxt::NAME_SET_EMPTY));
  MsgNameList request(MsgNameList::TYPE_63, static_cast<unsigned>(names.size()), 0, 0);
  {
    auto lock = lockMember();
    // One bad name refuses the whole set. The request is local and is sent only after the loop, so
    // a throw halfway through leaves nothing to undo.
    for (const std::wstring& name : names) {
      if (isIllegalName(name)) throw hlaapi::IllegalName(m_lrc->text(ltxt::ILLEGAL_OBJECT_NAME, name.c_str()));
      if (const std::wstring refusal = m_lrc->nameTooLong(L"object instance name", name); !refusal.empty())
        throw hlaapi::IllegalName(refusal);
      // More names than one message can carry cannot be reserved together.
      if (!request.addName(name)) throwInternal();
    }
  }
  if (!sendToCRC(request)) throwInternal();
}

void OMmgrLRC::releaseObjectInstanceNames(const std::set<std::wstring>& names) {
  // An empty set is accepted as nothing to do, whereas the reservation of an empty set is an
  // error.
  if (names.empty()) return;
  MsgNameList release(MsgNameList::TYPE_64, static_cast<unsigned>(names.size()), 0, 0);
  {
    auto lock = lockMember();
    // This first pass only checks. If A is reserved and B is not, the throw for B leaves A
    // reserved, because erasing starts in the second pass.
    for (const std::wstring& name : names) {
      auto entry = m_reservedNames.find(name);
      if (entry == m_reservedNames.end())
        throw hlaapi::ObjectInstanceNameNotReserved(m_lrc->text(ltxt::OBJECT_NAME_NOT_RESERVED, name.c_str()));
      // The value stored with a name is the handle of the object that uses it, and 0 stands for
      // reserved but unused.
      if (entry->second != 0)
        throw hlaapi::ObjectInstanceNameInUse(m_lrc->text(ltxt::OBJECT_NAME_IN_USE, name.c_str(), entry->second));
    }
    // The limit of 65535 names is tested before the first name is erased, so this refusal also
    // leaves the table as it was.
    if (names.size() > 0xFFFF) throwInternal();
    for (const std::wstring& name : names) {
      release.addName(name);
      m_reservedNames.erase(name);
    }
  }
  if (!sendToCRC(release)) throwInternal();
}

// ---- the CRC's answers ----

void OMmgrLRC::ObjectInstanceNameReservationSucceeded(std::unique_ptr<RTImessage> notice) {
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    // An answer that arrives when there is no joined federate or no object table is dropped, with
    // neither an entry nor a callback.
    if (!joinedWithTable()) return;
    // A name held already keeps its entry and the object using it.
    m_reservedNames.emplace(static_cast<const MsgName&>(*notice).name, 0u);
  }
  // Queued after the entry is made, so a federate that registers an object from within the
  // callback finds the name reserved.
  queueCallback(std::move(notice));
}

void OMmgrLRC::ObjectInstanceNamesReservationSucceeded(std::unique_ptr<RTImessage> notice) {
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    // As for a single name, the notice is dropped whole here and no callback follows.
    if (!joinedWithTable()) return;
    const auto& list = static_cast<const MsgNameList&>(*notice);
    std::wstring name;
    for (unsigned i = 0; i < list.getNameCount(); ++i)
      if (list.getName(i, name)) m_reservedNames.emplace(name, 0u);
  }
  queueCallback(std::move(notice));
}

// ---- callbacks ----

bool OMmgrLRC::callbackObjectInstanceNameReservationSucceeded(MsgName* message) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return true;
  const std::wstring& name = message->name;
  // Both lambdas refer to the string inside the message, so the message must stay alive until
  // deliver has finished with them.
  m_lrc->deliver(
      SID_objectInstanceNameReservationSucceeded, [&] { ambassador->objectInstanceNameReservationSucceeded(name); },
      [&] { return std::vector<std::wstring>{name}; });
  return true;
}

bool OMmgrLRC::callbackObjectInstanceNameReservationFailed(MsgName* message) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return true;
  const std::wstring& name = message->name;
  m_lrc->deliver(
      SID_objectInstanceNameReservationFailed, [&] { ambassador->objectInstanceNameReservationFailed(name); },
      [&] { return std::vector<std::wstring>{name}; });
  return true;
}

bool OMmgrLRC::callbackMultipleObjectInstanceNameReservation(MsgNameList* message) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return true;
  std::set<std::wstring> names;
  std::wstring name;
  for (unsigned i = 0; i < message->getNameCount(); ++i)
    if (message->getName(i, name)) names.insert(name);
  // One flag covers the whole set. A message of another type than TYPE_67 is reported as a
  // failure.
  const bool succeeded = message->getType() == MsgNameList::TYPE_67;
  m_lrc->deliver(
      succeeded ? SID_multipleObjectInstanceNameReservationSucceeded
                : SID_multipleObjectInstanceNameReservationFailed,
      [&] { federate::multipleObjectInstanceNameReservation(*ambassador, names, succeeded); },
      [&] {
        std::wstring text;
        printArg(names, text);
        return std::vector<std::wstring>{text};
      });
  return true;
}

// ---- generated names and lookups ----

std::wstring OMmgrLRC::createHLAObjectInstanceName(std::uint32_t object) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  // Eight digits are enough for 32 bits at four bits each. They come out lowest first and are
  // appended in reverse: 0x1002A yields a, 2, 0, 0, 1 and ends as "1002a". The do loop gives
  // handle 0 the digit "0".
  wchar_t digits[8];
  int n = 0;
  do {
    digits[n++] = kDigits[object & 0xF];
    object >>= 4;
  } while (object != 0);
  std::wstring name = HLA_OBJECT_INSTANCE_NAME_PREFIX;
  while (n > 0) name += digits[--n];
  return name;
}

// The inverse of createHLAObjectInstanceName, with 0 meaning that the name encodes no handle.
// Digits are read up to the first character that is not hexadecimal, in either case, so "1f" and
// "1F" after the prefix both give 31.
std::uint32_t OMmgrLRC::decodeHLAObjectInstanceName(const std::wstring& name) {
  const std::size_t prefix = HLA_OBJECT_INSTANCE_NAME_PREFIX.size();
  if (name.compare(0, prefix, HLA_OBJECT_INSTANCE_NAME_PREFIX) != 0) return 0;
  // Needs more than 32 bits: value is at most 0xFFFFFFFF before a step, so the step cannot
  // overflow and the test after it sees the excess. Nine digits "100000000" give 0x100000000 and
  // are rejected.
  std::uint64_t value = 0;
  for (std::size_t i = prefix; i < name.size(); ++i) {
    const wchar_t c = name[i];
    unsigned digit = 0;
    if (c >= L'0' && c <= L'9')
      digit = static_cast<unsigned>(c - L'0');
    else if (c >= L'a' && c <= L'f')
      digit = static_cast<unsigned>(c - L'a' + 10);
    else if (c >= L'A' && c <= L'F')
      digit = static_cast<unsigned>(c - L'A' + 10);
    else
      break;
    value = value * 16 + digit;
    // A number beyond 32 bits encodes no handle.
    if (value > 0xFFFFFFFFu) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t OMmgrLRC::getObjectInstanceId(const std::wstring& name) {
  auto lock = lockJoined();
  if (name.empty()) throw hlaapi::ObjectInstanceNotKnown(m_lrc->text(ltxt::ILLEGAL_OBJECT_NAME, L""));
  // A generated name carries its handle, so it needs no entry in either name table. If the object
  // is unknown the search ends here.
  const std::uint32_t generated = decodeHLAObjectInstanceName(name);
  if (generated != 0) {
    if (m_objects->getObject(generated)) return generated;
    throw hlaapi::ObjectInstanceNotKnown(m_lrc->text(ltxt::OBJECT_NAME_NOT_KNOWN, name.c_str()));
  }
  // Reserved names take precedence over discovered ones. A name reserved but not yet used has
  // handle 0 and is reported as not known.
  auto entry = m_reservedNames.find(name);
  if (entry == m_reservedNames.end()) {
    entry = m_discoveredNames.find(name);
    if (entry == m_discoveredNames.end()) entry = m_reservedNames.end();
  }
  if (entry == m_reservedNames.end() || entry->second == 0)
    throw hlaapi::ObjectInstanceNotKnown(m_lrc->text(ltxt::OBJECT_NAME_NOT_KNOWN, name.c_str()));
  return entry->second;
}

std::wstring OMmgrLRC::getObjectInstanceName(std::uint32_t object) {
  auto lock = lockJoined();
  const ObjectInstanceLRC& record = knownObject(object);
  // A record without a name gets the generated one, which getObjectInstanceId can turn back into
  // the same handle.
  return record.getName() ? *record.getName() : createHLAObjectInstanceName(object);
}

void OMmgrLRC::removeObjectInstanceNameRefs(std::uint32_t object, const std::wstring& name) {
  // The upper 16 bits of an object handle are compared with the federate handle: 0x0003002A
  // belongs to federate 3. Names of other federates' objects are simply forgotten.
  if ((object >> 16) != m_lrc->federateHandle()) {
    m_discoveredNames.erase(name);
    return;
  }
  // The reservation stays for a new registration.
  auto entry = m_reservedNames.find(name);
  if (entry != m_reservedNames.end()) entry->second = 0;
}

}  // namespace zorv
