// MOM notices, only while the capability word offers the MOM (bit 1) and only to members of
// the 2010 interface: the HLAfederate instance of every member discovered to the subscribers
// of that class (72 and 82 with owner 65535) and removed when the member leaves (75); the
// subscriptions of the HLAreport classes relayed to every agent (143, 144) and replayed to
// newcomers; update requests covering an HLAfederate instance relayed to its owner (145);
// HLAmodifyAttributeState forwarded to its target (149) or answered with 148; federation-level
// MOM interactions (146); losses told (150); a departed subscriber removed at its owners (141).
#include <RTI/Enums.h>

#include <algorithm>
#include <map>
#include <set>

#include "fdd/FDDmanager.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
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
  for (const auto& entry : f.members) {
    if (!entry.second.is2010()) continue;
    MsgRawData notice(MsgRawData::TYPE_150, std::vector<std::wstring>{member.name, std::wstring(how.begin(), how.end())},
                      std::vector<unsigned>{member.handle}, 0, nullptr);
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

void CrcServer::onFederationMomInteraction(MsgInteraction& message) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member || !momOn(*f)) return;
  const std::uint32_t interactionClass = message.getInteractionClass();
  m_log.info(text::MOM_FEDERATION_INTERACTION, interactionClass, member->handle);
  const std::uint32_t setSwitches = f->model->getInteractionClassId(L"HLAmanager.HLAfederation.HLAadjust.HLAsetSwitches");
  if (interactionClass == 0 || interactionClass != setSwitches) return;
  // A parameter handle as the federate side forms it: declaring class, then index + 1.
  std::uint32_t declaring = 0;
  const std::uint32_t index0 = f->model->findParameterByName(setSwitches, L"HLAautoProvide", declaring);
  const std::uint32_t autoProvide = index0 == FDDdataModel::kNotFound ? 0 : (declaring << 16) | ((index0 + 1) & 0xFFFF);
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  for (unsigned n = message.getParameterCount(); n != 0; --n) {
    const std::uint32_t parameter = message.getNextParameter(index, length, data);
    if (parameter != autoProvide || parameter == 0 || length != 4) continue;
    const auto* b = static_cast<const unsigned char*>(data);
    f->autoProvide = (b[0] | b[1] | b[2] | b[3]) != 0;
    for (const auto& entry : f->members) {
      MsgLong notice(MsgLong::TYPE_147, f->autoProvide ? 1u : 0u, f->handle, 0);
      sendToMember(notice, *f, entry.second);
    }
  }
}

}  // namespace zorv::crc
