// MOM notices, only while the capability word offers the MOM (bit 1) and only to members of
// the 2010 interface: the HLAfederate instance of every member discovered to the subscribers
// of that class (72 and 82 with owner 65535) and removed when the member leaves (75); the
// subscriptions of the HLAreport classes relayed to every agent (143, 144) and replayed to
// newcomers; update requests covering an HLAfederate instance relayed to its owner (145);
// HLAmodifyAttributeState forwarded to its target (149) or answered with 148; federation-level
// MOM interactions (146): the switches set, the requests answered with their reports from what
// crc keeps; losses told with the lost member's logical time (150); a departed subscriber
// removed at its owners (141).
#include <RTI/Enums.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
#include "runtime/Logger.h"
#include "runtime/ZorvHome.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "transport/RTITransport.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {

constexpr std::uint32_t kRTI = 65535;
constexpr std::uint32_t kMomInstance = 0xFFFF0000u;

const wchar_t* const kReports[] = {
    L"HLAreportObjectClassPublication", L"HLAreportInteractionPublication", L"HLAreportObjectClassSubscription",
    L"HLAreportInteractionSubscription", L"HLAreportObjectInstancesThatCanBeDeleted",
    L"HLAreportObjectInstancesUpdated", L"HLAreportObjectInstancesReflected", L"HLAreportUpdatesSent",
    L"HLAreportReflectionsReceived", L"HLAreportInteractionsSent", L"HLAreportInteractionsReceived",
    L"HLAreportObjectInstanceInformation", L"HLAreportException", L"HLAreportServiceInvocation",
    L"HLAreportMOMexception", L"HLAreportFederateLost", L"HLAreportFOMmoduleData"};

using Bytes = std::vector<unsigned char>;

// MOM values are big-endian: counts and integers in 4 bytes, text in UTF-16 units.
void putBE32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
}

// HLAunicodeString: the number of UTF-16 units, then the units.
Bytes unicodeString(const std::wstring& text) {
  std::vector<std::uint16_t> units;
  for (wchar_t c : text) {
    const std::uint32_t u = static_cast<std::uint32_t>(c);
    if (u > 0xFFFF && u <= 0x10FFFF) {
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((u - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(u));
    }
  }
  Bytes b;
  putBE32(b, static_cast<std::uint32_t>(units.size()));
  for (std::uint16_t u : units) {
    b.push_back(static_cast<unsigned char>(u >> 8));
    b.push_back(static_cast<unsigned char>(u));
  }
  return b;
}

// The text of an HLAunicodeString that takes exactly the bytes given.
bool decodeUnicodeString(const unsigned char* p, unsigned length, std::wstring& out) {
  if (length < 4) return false;
  const std::uint32_t n = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (p[2] << 8) | p[3];
  if (n > (length - 4) / 2 || length != 4 + 2 * n) return false;
  out.clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t u = (p[4 + 2 * i] << 8) | p[5 + 2 * i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
      const std::uint32_t low = (p[6 + 2 * i] << 8) | p[7 + 2 * i];
      if (low >= 0xDC00 && low < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    out.push_back(static_cast<wchar_t>(u));
  }
  return true;
}

// HLAsynchPointList: the count, then each label, each starting at a multiple of 4 bytes from
// the start of the list.
Bytes labelList(const std::vector<std::wstring>& labels) {
  Bytes b;
  putBE32(b, static_cast<std::uint32_t>(labels.size()));
  for (const std::wstring& label : labels) {
    while (b.size() % 4 != 0) b.push_back(0);
    const Bytes one = unicodeString(label);
    b.insert(b.end(), one.begin(), one.end());
  }
  return b;
}

// HLAsynchPointFederateList: the count, then per federate its handle as HLAhandle (count 8,
// kind tag and number little-endian) and its HLAsynchPointStatus.
Bytes federateStates(const std::vector<std::pair<unsigned, std::uint32_t>>& states) {
  Bytes b;
  putBE32(b, static_cast<std::uint32_t>(states.size()));
  for (const auto& [federate, status] : states) {
    putBE32(b, 8);
    const std::uint32_t words[2] = {0x16AE0001u, federate};
    for (std::uint32_t w : words)
      for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<unsigned char>(w >> shift));
    putBE32(b, status);
  }
  return b;
}

// HLAsynchPointStatus of a federate of a point: moving to it until it has achieved it, then
// waiting for the rest of the federation.
constexpr std::uint32_t kMovingToSynchPoint = 2;
constexpr std::uint32_t kWaitingForRestOfFederation = 3;

// The installation's standard MIM as an HLAunicodeString; empty when it cannot be read.
Bytes standardMimText() {
  const char* home = zorvHome();
  if (!home || !*home) return unicodeString(L"");
  std::string path(home);
  if (path.back() != '/') path += '/';
  std::ifstream in(path + "resources/xml/HLAstandardMIM.xml", std::ios::binary);
  if (!in) return unicodeString(L"");
  std::ostringstream all;
  all << in.rdbuf();
  return unicodeString(Logger::utf8ToWstring(all.str().c_str()));
}

}  // namespace

bool CrcServer::momOn(const Federation& f) const { return (m_options.capabilities & 0x2) != 0 && f.model != nullptr; }

std::uint32_t CrcServer::momFederateClass(const Federation& f) const {
  return f.model ? f.model->getObjectClassId(L"HLAmanager.HLAfederate") : 0;
}

bool CrcServer::isReportClass(const Federation& f, std::uint32_t interactionClass) const {
  if (!f.model || interactionClass == 0) return false;
  for (const wchar_t* last : kReports)
    if (f.model->getInteractionClassId(std::wstring(L"HLAmanager.HLAfederate.HLAreport.") + last) == interactionClass)
      return true;
  return false;
}

void CrcServer::momDiscover(Federation& f, unsigned owner, const Member& subscriber) {
  const std::uint32_t federateClass = momFederateClass(f);
  auto d = subscriber.declarations.subscribedAttributes.find(federateClass);
  if (federateClass == 0 || d == subscriber.declarations.subscribedAttributes.end()) return;
  auto o = f.members.find(owner);
  if (o == f.members.end() || !o->second.is2010() || f.momAwaiting.count(owner) != 0) return;
  const std::uint32_t instance = kMomInstance | owner;
  auto& knowers = f.momKnowers[owner];
  if (knowers.insert(subscriber.handle).second) {
    MsgRawData discovery(MsgRawData::TYPE_72, std::vector<std::wstring>{L"HLAfederate." + o->second.name},
                         std::vector<unsigned>{kRTI, federateClass, instance, federateClass}, 0, nullptr);
    sendToMember(discovery, f, subscriber);
  }
  std::vector<unsigned> inScope{kRTI, instance};
  for (const auto& a : d->second) inScope.push_back(a.first);
  MsgRawData scope(MsgRawData::TYPE_82, inScope, 0, nullptr);
  sendToMember(scope, f, subscriber);
  m_log.info(text::MOM_FEDERATE_DISCOVERED, owner, subscriber.handle);
}

void CrcServer::momSubscribed(Federation& f, const Member& subscriber, std::uint32_t objectClass) {
  if (!momOn(f) || !subscriber.is2010() || objectClass == 0 || objectClass != momFederateClass(f)) return;
  for (const auto& entry : f.members) momDiscover(f, entry.first, subscriber);
}

void CrcServer::momUnsubscribed(Federation& f, const Member& subscriber, std::uint32_t objectClass,
                                const std::vector<std::uint32_t>&, bool wholeClass) {
  if (!momOn(f) || objectClass == 0 || objectClass != momFederateClass(f)) return;
  // The subscriber's LRC tells the owners itself (141 peer to peer); crc only forgets. A
  // subscriber of none of the attributes forgets the instances; a new subscription discovers
  // them again, and its departure tells no owner.
  if (wholeClass)
    for (auto& entry : f.momKnowers) entry.second.erase(subscriber.handle);
}

void CrcServer::momMemberJoined(Federation& f, const Member& newcomer) {
  if (!momOn(f) || !newcomer.is2010()) return;
  // The report subscriptions so far, so that the newcomer's agent reports to them.
  for (const auto& [handle, member] : f.members)
    for (const auto& [interactionClass, active] : member.declarations.subscribedInteractions)
      if (isReportClass(f, interactionClass)) {
        Msg2Long notice(Msg2Long::TYPE_143, interactionClass, handle);
        sendToMember(notice, f, newcomer);
      }
  // Its instance is told once its join is complete: the subscribers' LRCs answer the
  // discovery peer to peer (140), and before the newcomer's address entry holds it the
  // transport drops what is addressed to it.
  f.momAwaiting.insert(newcomer.handle);
  m_log.info(text::MOM_DISCOVERY_WAITS, newcomer.handle);
  momSettleJoins(f);
}

bool CrcServer::isAddressable(const Federation& f, unsigned federate) {
  libtransport::sFederateID_t id;
  id.federate = federate;
  id.federation = f.handle;
  libtransport::sAbonentID_t abonent;
  return m_transport.getAbonentID(id, abonent) == libtransport::RC_SUCCESS;
}

bool CrcServer::momJoinsAwaited() const {
  for (const auto& federation : m_federations)
    if (!federation.second->momAwaiting.empty()) return true;
  return false;
}

void CrcServer::momSettleJoins(Federation& f) {
  std::vector<unsigned> settled;
  for (unsigned owner : f.momAwaiting)
    if (f.members.count(owner) == 0 || isAddressable(f, owner)) settled.push_back(owner);
  for (unsigned owner : settled) {
    f.momAwaiting.erase(owner);
    if (f.members.count(owner) == 0) continue;
    // The newcomer itself too: its subscription may have come before its entry was seen.
    for (const auto& entry : f.members) momDiscover(f, owner, entry.second);
  }
}

void CrcServer::momReportSubscription(Federation& f, const Member& subscriber, std::uint32_t interactionClass,
                                      bool subscribed) {
  if (!momOn(f) || !isReportClass(f, interactionClass)) return;
  for (const auto& entry : f.members) {
    if (!entry.second.is2010()) continue;
    Msg2Long notice(subscribed ? Msg2Long::TYPE_143 : Msg2Long::TYPE_144, interactionClass, subscriber.handle);
    sendToMember(notice, f, entry.second);
  }
  m_log.info(text::MOM_REPORT_SUBSCRIBER, interactionClass, subscriber.handle, subscribed ? "subscribed" : "unsubscribed");
}

void CrcServer::momMemberLeft(Federation& f, const Member& member, bool lost, const std::string& how) {
  f.momAwaiting.erase(member.handle);
  if (!momOn(f)) return;
  // Its instance leaves its subscribers.
  auto known = f.momKnowers.find(member.handle);
  if (known != f.momKnowers.end()) {
    for (unsigned subscriber : known->second) {
      auto to = f.members.find(subscriber);
      if (to == f.members.end()) continue;
      MsgDeleteObject removal(MsgDeleteObject::TYPE_75, kMomInstance | member.handle, 0, nullptr, nullptr, 0);
      removal.setSourceFederate(f.handle, kRTI);
      removal.setTransportationType(rti1516e::TRANSPORTATION_LL_RELIABLE);
      sendToAbonent(removal, to->second.abonent);
      m_log.info(text::MOM_FEDERATE_REMOVED, member.handle, subscriber);
    }
    f.momKnowers.erase(known);
  }
  // As a subscriber it leaves the owners' lists.
  for (auto& [owner, knowers] : f.momKnowers) {
    if (knowers.erase(member.handle) == 0) continue;
    auto to = f.members.find(owner);
    if (to == f.members.end()) continue;
    MsgRawData removal(MsgRawData::TYPE_141, std::vector<unsigned>{member.handle, kMomInstance | owner}, 0, nullptr);
    sendToMember(removal, f, to->second);
    m_log.info(text::MOM_SUBSCRIBER_REMOVED, member.handle, owner);
  }
  for (const auto& [interactionClass, active] : member.declarations.subscribedInteractions)
    if (isReportClass(f, interactionClass)) momReportSubscription(f, member, interactionClass, false);
  if (!lost) return;
  // The lost member's logical time as HLAlogicalTime: the count, then the time's encoding.
  Bytes stamp;
  if (f.timeFactory) {
    try {
      std::unique_ptr<rti1516e::LogicalTime> initial;
      const rti1516e::LogicalTime* time = member.time.logicalTime.get();
      if (!time) {
        initial = f.timeFactory->makeInitial();
        time = initial.get();
      }
      const rti1516e::VariableLengthData encoded = time->encode();
      putBE32(stamp, static_cast<std::uint32_t>(encoded.size()));
      const auto* bytes = static_cast<const unsigned char*>(encoded.data());
      stamp.insert(stamp.end(), bytes, bytes + encoded.size());
    } catch (const rti1516e::Exception&) {
      stamp.clear();
    }
  }
  for (const auto& entry : f.members) {
    if (!entry.second.is2010()) continue;
    MsgRawData notice(MsgRawData::TYPE_150, std::vector<std::wstring>{member.name, std::wstring(how.begin(), how.end())},
                      std::vector<unsigned>{member.handle}, static_cast<unsigned>(stamp.size()),
                      stamp.empty() ? nullptr : stamp.data());
    sendToMember(notice, f, entry.second);
    m_log.info(text::MOM_FEDERATE_LOST_TOLD, member.handle, entry.first);
  }
}

bool CrcServer::momUpdateRequest(Federation& f, const Member& requester, MsgRawData& message) {
  if (!momOn(f)) return false;
  std::uint32_t target = 0;
  message.getInt(0, target);
  std::vector<unsigned> owners;
  if (message.getType() == 85) {
    if ((target & 0xFFFF0000u) != kMomInstance) return false;
    owners.push_back(target & 0xFFFFu);
  } else {
    const std::uint32_t federateClass = momFederateClass(f);
    if (federateClass == 0 || target != federateClass) return false;
    for (const auto& entry : f.members) owners.push_back(entry.first);
  }
  for (unsigned owner : owners) {
    auto to = f.members.find(owner);
    if (to == f.members.end() || !to->second.is2010()) continue;
    std::vector<unsigned> values{kMomInstance | owner, 0, message.getDataLength()};
    for (unsigned i = 1; i < message.getIntCount(); ++i) {
      std::uint32_t attribute = 0;
      message.getInt(i, attribute);
      values.push_back(attribute);
    }
    MsgRawData request(MsgRawData::TYPE_145, values, message.getDataLength(), message.getData());
    sendToMember(request, f, to->second);
    m_log.info(text::MOM_FORWARDED, 145u, requester.handle, owner);
  }
  return true;
}

void CrcServer::onModifyAttributeState(MsgRawData& message) {
  if (message.getIntCount() < 4) {
    m_log.warning(text::MOM_MALFORMED, 149u, message.getSourceFederate());
    return;
  }
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member || !momOn(*f)) return;
  std::uint32_t v[4] = {0, 0, 0, 0};
  for (unsigned i = 0; i < 4; ++i) message.getInt(i, v[i]);
  auto target = f->members.find(v[0]);
  if (target != f->members.end() && target->second.is2010()) {
    // The owner table follows what the target is told: its ownership queries (115) and later
    // transfers see the change.
    auto object = f->objects.find(v[1]);
    if (object != f->objects.end()) {
      auto& owners = object->second.owners;
      if (v[3] != 0) {
        owners[v[2]] = v[0];
      } else {
        auto owner = owners.find(v[2]);
        if (owner != owners.end() && owner->second == v[0]) owners.erase(owner);
      }
    }
    MsgRawData forward(MsgRawData::TYPE_149, std::vector<unsigned>{v[0], v[1], v[2], v[3]}, message.getDataLength(),
                       message.getData());
    sendToMember(forward, *f, target->second);
    m_log.info(text::MOM_FORWARDED, 149u, member->handle, v[0]);
    return;
  }
  // Nobody to carry it out: the sender's agent reports it.
  const std::uint32_t modifyClass =
      f->model->getInteractionClassId(L"HLAmanager.HLAfederate.HLAadjust.HLAmodifyAttributeState");
  MsgRawData failed(MsgRawData::TYPE_148, std::vector<std::wstring>{L"The federate addressed is not joined"},
                    std::vector<unsigned>{modifyClass}, message.getDataLength(), message.getData());
  sendToMember(failed, *f, *member);
  m_log.info(text::MOM_NOT_CARRIED_OUT, modifyClass, v[0]);
}

std::uint32_t CrcServer::momParameter(const Federation& f, std::uint32_t interactionClass, const wchar_t* name) const {
  // A parameter handle as the federate side forms it: declaring class, then index + 1.
  std::uint32_t declaring = 0;
  const std::uint32_t index = f.model->findParameterByName(interactionClass, name, declaring);
  return index == FDDdataModel::kNotFound ? 0 : (declaring << 16) | ((index + 1) & 0xFFFF);
}

void CrcServer::momFederationReport(Federation& f, const Member& requester, const wchar_t* report,
                                    const std::vector<std::pair<const wchar_t*, std::vector<unsigned char>>>& values,
                                    const MsgInteraction& request) {
  const std::wstring name = std::wstring(L"HLAmanager.HLAfederation.HLAreport.") + report;
  const std::uint32_t reportClass = f.model->getInteractionClassId(name);
  if (reportClass == 0) return;
  MsgInteraction::ParameterMap parameters;
  for (const auto& [parameter, bytes] : values) {
    const std::uint32_t handle = momParameter(f, reportClass, parameter);
    if (handle == 0) continue;
    rti1516e::VariableLengthData value;
    if (!bytes.empty()) value.setData(bytes.data(), bytes.size());
    parameters[rti1516e::ParameterHandleFriend::create(handle)] = value;
  }
  rti1516e::VariableLengthData tag;
  if (request.getTagLength() != 0) tag.setData(request.getTag(), request.getTagLength());
  MsgInteraction message(rti1516e::TRANSPORTATION_LL_RELIABLE, reportClass, parameters, tag, nullptr, 0);
  message.setSourceFederate(f.handle, kRTI);
  // Every member that subscribes the report class or a class above it.
  unsigned told = 0;
  for (const auto& [handle, member] : f.members) {
    for (std::uint32_t c = reportClass; c != 0; c = f.model->getSuperclassForInteractionClass(c)) {
      if (member.declarations.subscribedInteractions.count(c) == 0) continue;
      sendToAbonent(message, member.abonent);
      ++told;
      break;
    }
  }
  m_log.info(text::MOM_FEDERATION_REPORT, printableName(name).c_str(), requester.handle, told);
}

void CrcServer::onFederationMomInteraction(MsgInteraction& message) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member || !momOn(*f)) return;
  const std::uint32_t interactionClass = message.getInteractionClass();
  m_log.info(text::MOM_FEDERATION_INTERACTION, interactionClass, member->handle);
  if (interactionClass == 0) return;
  const auto is = [&](const wchar_t* name) {
    return interactionClass == f->model->getInteractionClassId(std::wstring(L"HLAmanager.HLAfederation.") + name);
  };
  // The value of the request's first parameter of that name; false when it has none.
  const auto find = [&](const wchar_t* name, Bytes& value) {
    const std::uint32_t wanted = momParameter(*f, interactionClass, name);
    unsigned index = 0, length = 0;
    const void* data = nullptr;
    for (unsigned n = message.getParameterCount(); n != 0; --n) {
      const std::uint32_t parameter = message.getNextParameter(index, length, data);
      if (parameter == 0 || parameter != wanted) continue;
      const auto* bytes = static_cast<const unsigned char*>(data);
      value.assign(bytes, bytes + length);
      return true;
    }
    return false;
  };
  const auto unfit = [&](const char* request, const char* parameter) {
    m_log.warning(text::MOM_FEDERATION_REQUEST_UNFIT, request, member->handle, parameter);
  };

  if (is(L"HLAadjust.HLAsetSwitches")) {
    Bytes value;
    if (!find(L"HLAautoProvide", value) || value.size() != 4) {
      unfit("HLAsetSwitches", "HLAautoProvide");
      return;
    }
    f->autoProvide = (value[0] | value[1] | value[2] | value[3]) != 0;
    for (const auto& entry : f->members) {
      MsgLong notice(MsgLong::TYPE_147, f->autoProvide ? 1u : 0u, f->handle, 0);
      sendToMember(notice, *f, entry.second);
    }
  } else if (is(L"HLArequest.HLArequestSynchronizationPoints")) {
    std::vector<std::wstring> labels;
    for (const auto& entry : f->syncPoints) labels.push_back(entry.first);
    momFederationReport(*f, *member, L"HLAreportSynchronizationPoints", {{L"HLAsyncPoints", labelList(labels)}},
                        message);
  } else if (is(L"HLArequest.HLArequestSynchronizationPointStatus")) {
    // The standard MIM's request names no point: every point in progress gets its report, in
    // label order. An object model whose request has HLAsyncPointName asks for that one point.
    Bytes value;
    std::wstring label;
    const bool named = momParameter(*f, interactionClass, L"HLAsyncPointName") != 0 && find(L"HLAsyncPointName", value);
    if (named && !decodeUnicodeString(value.data(), static_cast<unsigned>(value.size()), label)) {
      unfit("HLArequestSynchronizationPointStatus", "HLAsyncPointName");
      return;
    }
    std::vector<std::wstring> labels;
    if (named)
      labels.push_back(label);
    else
      for (const auto& entry : f->syncPoints) labels.push_back(entry.first);
    for (const std::wstring& each : labels) {
      // A label that names no point in progress has no federates.
      std::vector<std::pair<unsigned, std::uint32_t>> states;
      const auto point = f->syncPoints.find(each);
      if (point != f->syncPoints.end())
        for (const auto& [federate, achieved] : point->second.set)
          states.emplace_back(federate, achieved < 0 ? kMovingToSynchPoint : kWaitingForRestOfFederation);
      momFederationReport(*f, *member, L"HLAreportSynchronizationPointStatus",
                          {{L"HLAsyncPointName", named ? value : unicodeString(each)},
                           {L"HLAsyncPointFederates", federateStates(states)}},
                          message);
    }
  } else if (is(L"HLArequest.HLArequestFOMmoduleData")) {
    Bytes value;
    if (!find(L"HLAFOMmoduleIndicator", value) || value.size() != 4) {
      unfit("HLArequestFOMmoduleData", "HLAFOMmoduleIndicator");
      return;
    }
    // The index counts the modules of the federation from 0, the MIM first, as the federates
    // count theirs; an index beyond them, or a module whose text crc was not sent, has none.
    const std::uint32_t wanted = (std::uint32_t{value[0]} << 24) | (value[1] << 16) | (value[2] << 8) | value[3];
    Bytes text = unicodeString(L"");
    std::uint32_t n = 0;
    for (int i = f->modules->getNextModule(-1); i >= 0; i = f->modules->getNextModule(i), ++n) {
      if (n != wanted) continue;
      const std::vector<std::uint16_t>* units = f->modules->getXMLcontent(static_cast<std::uint32_t>(i));
      // The units are kept as the federate sent them: the bytes of an HLAunicodeString.
      if (units && !units->empty()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(units->data());
        text.assign(bytes, bytes + 2 * units->size());
      }
      break;
    }
    momFederationReport(*f, *member, L"HLAreportFOMmoduleData",
                        {{L"HLAFOMmoduleIndicator", value}, {L"HLAFOMmoduleData", text}}, message);
  } else if (is(L"HLArequest.HLArequestMIMdata")) {
    // The MIM is the first module; the cached standard MIM comes without a text, and its text
    // is the installation's.
    Bytes text = unicodeString(L"");
    const int first = f->modules->getNextModule(-1);
    if (first >= 0) {
      const std::vector<std::uint16_t>* units = f->modules->getXMLcontent(static_cast<std::uint32_t>(first));
      const std::wstring* designator = f->modules->getDesignator(static_cast<std::uint32_t>(first));
      if (units && !units->empty()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(units->data());
        text.assign(bytes, bytes + 2 * units->size());
      } else if (designator && *designator == FDDmanager::nameHLAstandardMIM) {
        text = standardMimText();
      }
    }
    momFederationReport(*f, *member, L"HLAreportMIMdata", {{L"HLAMIMdata", text}}, message);
  }
}

}  // namespace zorv::crc
