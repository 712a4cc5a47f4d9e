// Time management: each member's regulation (118, 120), constraint (121, 122), lookahead (118,
// 125, applied at once), logical time and pending request (123, and 124 for next-message
// grants), and the GALT of every member, computed from the others (CrcGalt) and sent as a 126
// whenever its value or qualifier changes. The LRCs grant advances themselves; crc only follows
// what they tell it.
//
// A member's LRC may grant itself before crc knows it is constrained, or how far it went, when
// another member asks for regulation. crc keeps, per member, the GALTs it may still be deciding
// with (those sent since the federate-information request it last answered), and counts a
// waiting request as far as the widest of them lets it go. The newcomer counts toward every
// other member's GALT at once, from the time it will regulate at as crc knows it; every other
// member is then asked for its federate information (180), whose answer (181) comes back behind
// that GALT and behind every time message it had decided to send, and tells its logical time
// exactly. Once all have answered (or a time-out passed) the newcomer becomes regulating (119) at
// the least time from which nothing it sends reaches into any constrained member's past, with
// that past as a floor its own LRC keeps its messages beyond.
//
// Regulating members that wait in next-message requests can hold each other's GALT where none
// has the lookahead to move it; crc then asks them where their next messages lie (a round of
// next events) and lets each go as far as the answers allow.
#include <RTI/Exception.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "messages/MsgBasic.h"
#include "messages/MsgEnvLists.h"
#include "messages/MsgTimeValue.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {

std::string narrow(const std::wstring& text) { return printableName(text); }

// Times written exactly: a float time with every digit it needs.
std::string timeText(const rti1516e::LogicalTime* time) {
  if (!time) return "initial";
  try {
    if (time->implementationName() == L"HLAfloat64Time" && time->encodedLength() == 8 && !time->isFinal()) {
      unsigned char bytes[8] = {};
      time->encode(bytes, sizeof bytes);
      std::uint64_t bits = 0;
      for (unsigned char b : bytes) bits = (bits << 8) | b;
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", value);
      return text;
    }
  } catch (const rti1516e::Exception&) {
  }
  return narrow(time->toString());
}

std::string intervalText(const rti1516e::LogicalTimeInterval* interval) {
  return interval ? narrow(interval->toString()) : "zero";
}

const char* kindName(TimeAdvanceRequestType kind) {
  switch (kind) {
    case TA_TAR: return "timeAdvanceRequest";
    case TA_TARA: return "timeAdvanceRequestAvailable";
    case TA_NMR: return "nextMessageRequest";
    case TA_NMRA: return "nextMessageRequestAvailable";
    case TA_FQR: return "flushQueueRequest";
    default: return "no request";
  }
}

std::string reachText(const Reach& reach) {
  return timeText(reach.time.get()) + (reach.open ? "" : " (closed: nothing at that time may reach it any more)");
}

// Whether a member still owes the answer to a request of that tag.
bool owes(const Member& member, std::uint32_t tag) {
  for (const auto& asked : member.infoAsked)
    if (asked.tag == tag) return true;
  return false;
}

// A grant crc learns of, or counts as given, to a constrained member.
void grant(TimeState& state, const Reach& reach) {
  if (!state.constrained) return;
  const Reach now = further(Reach{state.granted, state.grantOpen}, reach);
  state.granted = now.time;
  state.grantOpen = now.open;
}

// Rounds of GALT updates after one event: each round can change what the next computes only
// through waiting next-message requests, so a few more rounds than members always settle.
constexpr unsigned kExtraRounds = 4;

std::uint32_t millisecondsOf(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0u : static_cast<std::uint32_t>(ms);
}

// A time the answer carries in the federation's encoding; null when none or it does not decode.
TimeValue decoded(rti1516e::LogicalTimeFactory& factory, const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return nullptr;
  try {
    std::shared_ptr<rti1516e::LogicalTime> time(factory.makeInitial().release());
    time->decode(const_cast<unsigned char*>(bytes.data()), bytes.size());
    return time;
  } catch (const rti1516e::Exception&) {
    return nullptr;
  }
}

}  // namespace

// ---- the sender and what it carries ----

Member* CrcServer::timeMember(RTImessage& message, Federation*& f) {
  Member* member = senderMember(message, f);
  if (!member) return nullptr;
  if (!f->timeFactory) {
    m_log.warning(text::TIME_NO_FACTORY, narrow(f->name).c_str(), narrow(f->timeName).c_str());
    return nullptr;
  }
  return member;
}

TimeValue CrcServer::timeOf(MsgTimeValue& message, Federation& f, const Member& member) {
  const rti1516e::LogicalTime* decoded = message.restoreTimeValue(f.timeFactory.get());
  if (!decoded) {
    m_log.warning(text::TIME_UNFIT, message.getType(), member.handle, narrow(f.name).c_str(), "logical time");
    return nullptr;
  }
  return plus(*f.timeFactory, *decoded, nullptr);
}

IntervalValue CrcServer::intervalOf(MsgTimeInterval& message, Federation& f, const Member& member) {
  std::shared_ptr<rti1516e::LogicalTimeInterval> interval;
  try {
    interval.reset(f.timeFactory->makeZero().release());
  } catch (const rti1516e::Exception&) {
  }
  if (!interval || !message.restoreLogicalTimeInterval(*interval)) {
    m_log.warning(text::TIME_UNFIT, message.getType(), member.handle, narrow(f.name).c_str(), "lookahead interval");
    return nullptr;
  }
  return interval;
}

// ---- the messages ----

void CrcServer::onEnableRegulation(MsgTimeInterval& message) {
  Federation* f = nullptr;
  Member* member = timeMember(message, f);
  if (!member) return;
  IntervalValue lookahead = intervalOf(message, *f, *member);
  if (!lookahead) return;
  ++f->timeEvents;
  TimeState& state = member->time;
  state.lookahead = lookahead;
  state.regulating = false;
  state.regulationPending = true;
  // Its LRC counts the request as a TARA; a new regulation brings a floor of its own.
  state.lastKind = TA_TARA;
  state.sendFloor.reset();
  state.regulationTime.reset();
  requestChanged(*f, *member);
  // The others' GALT holds them at the time it will regulate from, before they are asked.
  updateGalts(*f);
  // Every other member is asked, not only those crc knows as constrained: a member's LRC may be
  // constrained, and may have granted itself, before crc has read its 121; its answer comes
  // behind those.
  member->regulationAwaits.clear();
  for (auto& [handle, other] : f->members) {
    if (handle == member->handle) continue;
    member->regulationAwaits[handle] = askFederateInfo(other.abonent, f->handle);
  }
  const Clock::time_point now = Clock::now();
  member->regulationAsked = now;
  member->regulationDue = now + regulationWait();
  member->regulationLook = member->regulationDue;
  if (!member->regulationAwaits.empty())
    m_log.info(text::REGULATION_HELD, member->handle, narrow(f->name).c_str(), intervalText(lookahead.get()).c_str(),
               timeText(state.regulationTime.get()).c_str(), static_cast<unsigned>(member->regulationAwaits.size()),
               static_cast<unsigned>(m_options.regulationWaitMs), static_cast<unsigned>(m_options.regulationWaitLongestMs));
  settleRegulations(*f, now);
}

void CrcServer::completeRegulation(Federation& f, Member& member) {
  TimeState& state = member.time;
  const Regulation at = regulationTime(f, member);
  if (at.heldBy)
    m_log.warning(text::REGULATION_WITHIN_REACH, timeText(at.time.get()).c_str(), member.handle,
                  narrow(f.name).c_str(), intervalText(state.lookahead.get()).c_str(), at.heldBy,
                  reachText(at.heldReach).c_str(), at.heldBy);
  ++f.timeEvents;
  state.regulationTime = at.time;
  state.logicalTime = state.regulationTime;
  state.regulationPending = false;
  state.regulating = true;
  state.lastKind = TA_TARA;
  // Its messages come past every constrained member's reach by its LRC's own comparison, also
  // where its own time arithmetic makes the time plus lookahead less than crc's does.
  state.sendFloor = at.floor.time;
  state.sendFloorClosed = at.floor.time && !at.floor.open;
  // Constrained, it is at that time now, where messages may still reach it; or at the floor,
  // where its LRC moves to when its own arithmetic leaves its first message short of it.
  grant(state, Reach{at.time, true});
  if (at.floor.time && *at.floor.time > *at.time) grant(state, Reach{at.floor.time, true});
  member.regulationAwaits.clear();
  MsgTimeValue enabled(MsgTimeValue::TYPE_119, *state.logicalTime, TA_NONE);
  if (at.floor.time) enabled.setSendFloor(*at.floor.time, !at.floor.open);
  sendToMember(enabled, f, member);
  m_log.info(text::TIME_REGULATING, member.handle, narrow(f.name).c_str(), timeText(state.logicalTime.get()).c_str(),
             intervalText(state.lookahead.get()).c_str());
  updateGalts(f);
}

void CrcServer::settleRegulations(Federation& f, Clock::time_point now) {
  // Completing one changes nothing another waits for, but sends; so one pass over a snapshot.
  std::vector<unsigned> due;
  for (auto& [handle, member] : f.members) {
    if (!member.time.regulationPending) continue;
    auto& awaits = member.regulationAwaits;
    // Settled once answered, or once the member has left; a member that is not constrained is
    // waited for too, since it may be constrained by the time it answers.
    for (auto it = awaits.begin(); it != awaits.end();) {
      auto other = f.members.find(it->first);
      const bool settled = other == f.members.end() || !owes(other->second, it->second);
      it = settled ? awaits.erase(it) : std::next(it);
    }
    if (!awaits.empty() && stillAwaited(f, member, now)) continue;
    // An answer still on its way counts for its own request when it comes, by its tag; one
    // lost holds only this regulation, never a later one, which asks with a tag of its own.
    const std::uint32_t waited = millisecondsOf(now - member.regulationAsked);
    for (const auto& entry : awaits) {
      m_log.warning(text::REGULATION_UNANSWERED, entry.first, narrow(f.name).c_str(), waited, handle);
      // One that talked all along without answering holds later regulations only briefly.
      auto other = f.members.find(entry.first);
      if (other != f.members.end() && !other->second.infoWithheld &&
          lastHeard(other->second.abonent) > member.regulationAsked && waited > m_options.regulationWaitMs) {
        other->second.infoWithheld = true;
        m_log.warning(text::INFO_WITHHELD, entry.first, narrow(f.name).c_str(), waited, entry.second,
                      static_cast<unsigned>(m_options.regulationWaitMs));
      }
    }
    due.push_back(handle);
  }
  for (unsigned handle : due) {
    auto member = f.members.find(handle);
    if (member != f.members.end() && member->second.time.regulationPending) completeRegulation(f, member->second);
  }
}

bool CrcServer::stillTalks(const Member& member, Clock::time_point horizon) const {
  const Clock::time_point heard = lastHeard(member.abonent);
  if (heard != Clock::time_point::min() && horizon - heard < regulationWait()) return true;
  // A member's LRC heartbeats every few seconds: while its next one is not overdue, it lives.
  for (const auto& [key, stream] : m_heartbeats)
    if (keyOf(stream.abonent) == keyOf(member.abonent) && stream.heard &&
        horizon - stream.last < std::chrono::milliseconds(m_options.heartbeatTimeoutMs / 2))
      return true;
  return false;
}

bool CrcServer::stillAwaited(const Federation& f, Member& member, Clock::time_point now) {
  if (now < member.regulationDue) return true;
  const Clock::time_point last = member.regulationAsked + std::chrono::milliseconds(m_options.regulationWaitLongestMs);
  if (now >= last) return false;
  // Nor is an answer missing while messages wait unread in crc's own input: on a busy host crc
  // may lag its members, and the answer then waits there behind their time messages.
  if (inputWaiting()) return true;
  // Nor while a member that owes one still talks: it lives, and on a busy host its answer comes
  // late. Beginning without it would place the regulator from a time it may have passed; only
  // a member silent for the whole wait (stopped, or gone with its host) is given up on, and one
  // that talked through a whole wait before without answering is not waited for again.
  const Clock::time_point horizon = m_input.horizon();
  for (const auto& entry : member.regulationAwaits) {
    auto other = f.members.find(entry.first);
    if (other == f.members.end() || other->second.infoWithheld) continue;
    if (stillTalks(other->second, horizon)) {
      // Looked at again soon: its talk may stop.
      member.regulationLook = std::min(now + std::chrono::milliseconds(250), last);
      return true;
    }
  }
  return false;
}

void CrcServer::settleAllRegulations(Clock::time_point now) {
  for (auto& federation : m_federations) {
    settleRegulations(*federation.second, now);
    settleNextEvents(*federation.second, now);
  }
}

CrcServer::Clock::time_point CrcServer::nextRegulationDue() const {
  Clock::time_point due = Clock::time_point::max();
  for (const auto& federation : m_federations) {
    for (const auto& entry : federation.second->members)
      if (entry.second.time.regulationPending)
        due = std::min(due, std::max(entry.second.regulationDue, entry.second.regulationLook));
    if (federation.second->nextEvents) due = std::min(due, federation.second->nextEvents->due);
  }
  return due;
}

std::uint32_t CrcServer::askFederateInfo(const libtransport::sAbonentID_t& abonent, unsigned federation) {
  // Never 0: an answer without a tag is one from a library that does not copy it.
  if (++m_infoTag == 0) ++m_infoTag;
  MsgBasic request(MsgBasic::TYPE_180, rti1516e::TRANSPORTATION_LL_RELIABLE, federation, 0);
  request.requestTag = m_infoTag;
  // Every membership of that abonent will answer it once, holding from then on the GALT in force
  // now or one sent later.
  for (auto& entry : m_federations)
    for (auto& member : entry.second->members) {
      Member& m = member.second;
      if (keyOf(m.abonent) != keyOf(abonent)) continue;
      Member::InfoAsked asked;
      asked.tag = m_infoTag;
      if (m.time.lastSent.value) {
        asked.since.initial = false;
        asked.since.add(m.time.lastSent);
      }
      m.infoAsked.push_back(asked);
      if (m.infoAsked.size() > kInfoAskedKept) m.infoAsked.pop_front();
    }
  sendToAbonent(request, abonent);
  return m_infoTag;
}

void CrcServer::onFederateInfo(RTImessage& message) {
  Federation* f = findFederation(message.getSourceFederation());
  if (!f) return;
  auto member = f->members.find(message.getSourceFederate());
  if (member == f->members.end() || keyOf(member->second.abonent) != keyOf(message.getSender())) return;
  Member& m = member->second;
  // It answers: it is no longer one that withholds its answers.
  m.infoWithheld = false;
  // The request it answers: by its tag (an answer to a request given up on counts for that
  // request alone, never for a later one); from a library that does not copy the tag, the
  // oldest unanswered, as answers come in the order asked.
  auto asked = m.infoAsked.begin();
  while (asked != m.infoAsked.end() && asked->tag != message.requestTag) ++asked;
  if (asked == m.infoAsked.end()) asked = m.infoAsked.begin();
  if (asked == m.infoAsked.end()) {
    settleRegulations(*f, Clock::now());
    return;
  }
  const std::uint32_t tag = asked->tag;
  TimeState& state = m.time;
  auto* info = dynamic_cast<MsgEnvFederateList*>(&message);
  if (state.constrained && f->timeFactory) {
    // Its logical time when it answered; crc has every time message it sent before.
    std::wstring name, type, time, lookahead;
    unsigned federate = 0;
    bool immediate = false, regulating = false, constrained = false;
    const bool told = info && info->getFederateProp(federate, name, type, immediate, regulating, constrained, time,
                                                    lookahead);
    const MsgEnvFederateList::TimeReport* report = info ? info->timeReport() : nullptr;
    TimeValue exact = report ? decoded(*f->timeFactory, report->logicalTime) : nullptr;
    TimeValue beyond;
    bool readable = false;
    std::string toldText = told ? narrow(time) : "nothing";
    try {
      if (exact) {
        // Told exactly: as far as it is, closed where its grant closed it.
        toldText = timeText(exact.get()) + (report->closed ? " (closed)" : "");
        grant(state, Reach{exact, !report->closed});
        beyond = exact;
      } else {
        if (told) beyond = toldBeyond(*f->timeFactory, time, state.granted.get(), &readable);
        if (beyond) {
          // Further than crc knew: as far as the text may mean, and closed.
          grant(state, Reach{beyond, false});
        } else if (!readable) {
          // No time told: what crc counted its waiting request as stays counted.
          grant(state, reachOf(state));
        }
      }
    } catch (const rti1516e::Exception&) {
      grant(state, reachOf(state));
    }
    m_log.info(text::INFO_ANSWERED, m.handle, narrow(f->name).c_str(), tag, toldText.c_str(),
               beyond ? timeText(beyond.get()).c_str() : "what crc knew");
  }
  // From now on it decides with the GALT in force when it was asked, or a later one.
  state.mayHold = asked->since;
  m.infoAsked.erase(m.infoAsked.begin(), std::next(asked));
  nextEventAnswered(*f, m, tag, info);
  updateGalts(*f);
  settleRegulations(*f, Clock::now());
}

Regulation CrcServer::regulationTime(const Federation& f, const Member& member) const {
  TimeStates states;
  states.reserve(f.members.size());
  for (const auto& [handle, other] : f.members) states.emplace_back(handle, &other.time);
  try {
    // A constrained regulator stays within its own GALT, as the others make it now.
    Galt own;
    if (member.time.constrained) {
      const auto galts = computeGalts(*f.timeFactory, states, m_options.galtQualifier);
      auto it = galts.find(member.handle);
      if (it != galts.end()) own = it->second;
    }
    // Never below a time the others' GALT already counted it from while it was pending: a member
    // may have been granted up to there, and the answers that shrink the reaches come too late
    // for that.
    const rti1516e::LogicalTime* promised =
        member.time.regulationPending ? member.time.regulationTime.get() : nullptr;
    return crc::regulationTime(*f.timeFactory, states, member.handle, member.time.logicalTime.get(),
                               member.time.lookahead.get(), &own, promised);
  } catch (const rti1516e::Exception&) {
    Regulation out;
    out.time = member.time.logicalTime ? member.time.logicalTime : TimeValue(f.timeFactory->makeInitial().release());
    return out;
  }
}

void CrcServer::onDisableRegulation(RTImessage& message) {
  Federation* f = nullptr;
  Member* member = timeMember(message, f);
  if (!member) return;
  ++f->timeEvents;
  member->time.regulating = false;
  member->time.sendFloor.reset();
  requestChanged(*f, *member);
  m_log.info(text::TIME_NOT_REGULATING, member->handle, narrow(f->name).c_str());
  updateGalts(*f);
}

void CrcServer::onConstrained(MsgTimeValue& message) {
  Federation* f = nullptr;
  Member* member = timeMember(message, f);
  if (!member) return;
  TimeValue time = timeOf(message, *f, *member);
  if (!time) return;
  ++f->timeEvents;
  member->time.constrained = true;
  member->time.logicalTime = time;
  // Messages at the time it is constrained at may still reach it.
  member->time.granted = time;
  member->time.grantOpen = true;
  m_log.info(text::TIME_CONSTRAINED, member->handle, narrow(f->name).c_str(), timeText(time.get()).c_str());
  updateGalts(*f);
}

void CrcServer::onDisableConstrained(RTImessage& message) {
  Federation* f = nullptr;
  Member* member = timeMember(message, f);
  if (!member) return;
  ++f->timeEvents;
  member->time.constrained = false;
  member->time.granted.reset();
  requestChanged(*f, *member);
  m_log.info(text::TIME_NOT_CONSTRAINED, member->handle, narrow(f->name).c_str());
  // A waiting TAR or TARA is granted by the LRC as constraint ends.
  settleTimeAdvance(*f, *member);
  updateGalts(*f);
  // A regulation waiting for its answer need not wait any longer.
  settleRegulations(*f, Clock::now());
}

void CrcServer::onAdvanceRequest(MsgTimeValue& message) {
  Federation* f = nullptr;
  Member* member = timeMember(message, f);
  if (!member) return;
  const TimeAdvanceRequestType kind = message.requestKind;
  if (kind < TA_TAR || kind > TA_FQR) {
    m_log.warning(text::TIME_KIND_UNFIT, message.getType(), member->handle, narrow(f->name).c_str(),
                  static_cast<unsigned>(kind));
    return;
  }
  TimeValue time = timeOf(message, *f, *member);
  if (!time) return;
  ++f->timeEvents;
  TimeState& state = member->time;
  // A new request means the one before was granted (its LRC refuses one while advancing).
  if (state.pending != TA_NONE && state.requested)
    grant(state, Reach{state.requested, state.pending == TA_TARA || state.pending == TA_NMRA});
  state.lastKind = kind;
  requestChanged(*f, *member);
  m_log.info(text::TIME_REQUEST, member->handle, narrow(f->name).c_str(), kindName(kind), timeText(time.get()).c_str(),
             kind == TA_FQR ? "; its grant is not told" : "");
  if (kind == TA_FQR) {
    // The exact grant is not sent: the logical time stays where crc last knew it, and the grant
    // counts as far as a flush may go: its time, or the widest GALT the member may hold.
    grant(state, requestReach(kind, time, state.mayHold.forKind(kind)));
    state.pending = TA_NONE;
    state.requested.reset();
  } else {
    state.pending = kind;
    state.requested = time;
    settleTimeAdvance(*f, *member);
  }
  updateGalts(*f);
}

void CrcServer::onNextMessageGrant(MsgTimeValue& message) {
  Federation* f = nullptr;
  Member* member = timeMember(message, f);
  if (!member) return;
  TimeValue time = timeOf(message, *f, *member);
  if (!time) return;
  ++f->timeEvents;
  member->time.logicalTime = time;
  member->time.pending = TA_NONE;
  member->time.requested.reset();
  if (message.requestKind == TA_NMR || message.requestKind == TA_NMRA) member->time.lastKind = message.requestKind;
  requestChanged(*f, *member);
  grant(member->time, Reach{time, message.requestKind == TA_NMRA});
  m_log.info(text::TIME_GRANTED, member->handle, narrow(f->name).c_str(), timeText(time.get()).c_str(),
             "next-message grant");
  updateGalts(*f);
}

void CrcServer::onModifyLookahead(MsgTimeInterval& message) {
  Federation* f = nullptr;
  Member* member = timeMember(message, f);
  if (!member) return;
  IntervalValue lookahead = intervalOf(message, *f, *member);
  if (!lookahead) return;
  ++f->timeEvents;
  member->time.lookahead = lookahead;
  m_log.info(text::TIME_LOOKAHEAD, member->handle, narrow(f->name).c_str(), intervalText(lookahead.get()).c_str());
  updateGalts(*f);
}

// ---- GALT ----

void CrcServer::settleTimeAdvance(Federation& f, Member& member) {
  TimeState& state = member.time;
  if (state.pending != TA_TAR && state.pending != TA_TARA) return;
  if (!state.requested) return;
  bool granted = !state.constrained;
  if (!granted) {
    try {
      granted = passes(*state.requested, state.pending, state.lastSent);
    } catch (const rti1516e::Exception&) {
      granted = false;
    }
  }
  if (!granted) return;
  grant(state, Reach{state.requested, state.pending == TA_TARA});
  state.logicalTime = state.requested;
  state.pending = TA_NONE;
  state.requested.reset();
  m_log.info(text::TIME_GRANTED, member.handle, narrow(f.name).c_str(), timeText(state.logicalTime.get()).c_str(),
             "advance request passes its GALT");
}

void CrcServer::updateGalts(Federation& f) {
  if (!f.timeFactory) return;
  const unsigned rounds = static_cast<unsigned>(f.members.size()) + kExtraRounds;
  for (unsigned round = 0; round < rounds; ++round) {
    bool anyPending = false;
    for (auto& entry : f.members)
      if (entry.second.time.regulationPending) {
        entry.second.time.regulationTime = regulationTime(f, entry.second).time;
        anyPending = true;
      }
    TimeStates states;
    states.reserve(f.members.size());
    for (const auto& [handle, member] : f.members) states.emplace_back(handle, &member.time);
    std::map<unsigned, Galt> galts;
    try {
      galts = computeGalts(*f.timeFactory, states, m_options.galtQualifier);
    } catch (const rti1516e::Exception&) {
      return;
    }
    bool changed = false;
    for (auto& [handle, member] : f.members) {
      const Galt& galt = galts[handle];
      // Before the first 126 the LRC holds GALT undefined, which an undefined one repeats.
      const Galt& before = member.time.lastSent;
      const bool same = before.value ? galt.sameAs(before) : galt.qualifier == kGaltUndefined;
      if (same) continue;
      member.time.lastSent = galt;
      // It may decide with this one from now on, also where it answers a request sent before.
      member.time.mayHold.add(galt);
      for (auto& asked : member.infoAsked) asked.since.add(galt);
      changed = true;
      MsgTimeValue message(MsgTimeValue::TYPE_126, *galt.value, static_cast<TimeAdvanceRequestType>(galt.qualifier));
      sendToMember(message, f, member);
      m_log.info(text::GALT_SENT, handle, narrow(f.name).c_str(),
                 galt.qualifier == kGaltUndefined ? "undefined" : timeText(galt.value.get()).c_str(), galt.qualifier);
      settleTimeAdvance(f, member);
    }
    // Only the GALTs just sent feed into the next round: through waiting next-message requests,
    // and, while a regulation is pending, through how far the requests they let pass may have
    // gone; without those nothing can change any more.
    if (!changed) break;
    bool waitingNext = false;
    for (const auto& entry : f.members)
      waitingNext = waitingNext || entry.second.time.pending == TA_NMR || entry.second.time.pending == TA_NMRA;
    if (!waitingNext && !anyPending) break;
  }
  considerNextEvents(f);
}

void CrcServer::timeMemberJoined(Federation& f, Member& newcomer) {
  ++f.timeEvents;
  updateGalts(f);
  // A regulation under way waits for the newcomer too: it holds the GALT sent just now, but its
  // LRC may be constrained and grant itself before it takes it.
  for (auto& [handle, member] : f.members) {
    if (handle == newcomer.handle || !member.time.regulationPending) continue;
    member.regulationAwaits[newcomer.handle] = askFederateInfo(newcomer.abonent, f.handle);
  }
}

void CrcServer::timeMemberLeft(Federation& f) {
  ++f.timeEvents;
  // A round waiting for a member that left ends without a result.
  if (f.nextEvents)
    for (const auto& entry : f.nextEvents->awaits)
      if (!f.members.count(entry.first)) {
        finishNextEvents(f);
        break;
      }
  updateGalts(f);
  settleRegulations(f, Clock::now());
}

// ---- rounds of next events ----

void CrcServer::requestChanged(Federation&, Member& member) {
  // What a round found held for the request it asked about, and no other.
  member.time.nextEventFloor.reset();
  member.time.nextEventFloorClosed = false;
  ++member.time.requestSerial;
}

void CrcServer::considerNextEvents(Federation& f) {
  if (!f.timeFactory || f.nextEvents) return;
  if (f.nextEventsTried && f.timeEvents == f.nextEventsAfter) return;
  // Regulating members whose next-message request waits: its time does not pass the GALT last
  // sent to it.
  std::map<unsigned, Bound> bounds;
  std::set<unsigned> held;
  try {
    for (const auto& [handle, member] : f.members) {
      const TimeState& state = member.time;
      const Bound bound = sendBound(*f.timeFactory, state);
      if (bound.time) bounds[handle] = bound;
      if (state.regulating && (state.pending == TA_NMR || state.pending == TA_NMRA) && state.requested &&
          state.lastSent.qualifier != kGaltUndefined && state.lastSent.value &&
          !passes(*state.requested, state.pending, state.lastSent))
        held.insert(handle);
    }
    // They hold each other where the bound that sets one's GALT is another's.
    bool cycle = false;
    for (unsigned waiter : held) {
      const Bound* least = nullptr;
      unsigned setter = 0;
      for (const auto& [handle, bound] : bounds) {
        if (handle == waiter) continue;
        if (!least || before(bound, *least)) {
          least = &bound;
          setter = handle;
        }
      }
      if (least && held.count(setter)) {
        cycle = true;
        break;
      }
    }
    if (!cycle) return;
  } catch (const rti1516e::Exception&) {
    return;
  }
  auto round = std::make_unique<Federation::NextEvents>();
  round->events = f.timeEvents;
  round->due = Clock::now() + regulationWait();
  round->bounds = bounds;
  for (unsigned handle : held) {
    Member& member = f.members.at(handle);
    Federation::NextEvents::Waiting waiting;
    waiting.kind = member.time.pending;
    waiting.requested = member.time.requested;
    waiting.serial = member.time.requestSerial;
    round->waiting[handle] = waiting;
  }
  f.nextEventsTried = true;
  f.nextEventsAfter = f.timeEvents;
  f.nextEvents = std::move(round);
  m_log.info(text::NEXT_EVENTS_ASKED, static_cast<unsigned>(held.size()), narrow(f.name).c_str());
  for (unsigned handle : held) f.nextEvents->awaits[handle] = askFederateInfo(f.members.at(handle).abonent, f.handle);
}

void CrcServer::nextEventAnswered(Federation& f, const Member& member, std::uint32_t tag,
                                  const MsgEnvFederateList* answer) {
  if (!f.nextEvents) return;
  auto asked = f.nextEvents->awaits.find(member.handle);
  if (asked == f.nextEvents->awaits.end() || asked->second != tag) return;
  f.nextEvents->awaits.erase(asked);
  Federation::NextEvents::Waiting& waiting = f.nextEvents->waiting[member.handle];
  const MsgEnvFederateList::TimeReport* report = answer ? answer->timeReport() : nullptr;
  try {
    // It still waits in the request it was asked about: it may be granted no earlier than that
    // request's time or the earliest message it holds. One granted since and waiting again, at
    // the same time too, may have sent from its grant what the others' answers do not hold yet.
    const TimeValue requested = report ? decoded(*f.timeFactory, report->requested) : nullptr;
    if (report && member.time.requestSerial == waiting.serial && report->waiting == waiting.kind && requested &&
        *requested == *waiting.requested) {
      waiting.next = waiting.requested;
      const TimeValue earliest = decoded(*f.timeFactory, report->earliestHeld);
      if (earliest && *earliest < *waiting.next) waiting.next = earliest;
      waiting.answered = true;
    }
  } catch (const rti1516e::Exception&) {
    waiting.answered = false;
  }
  if (f.nextEvents->awaits.empty()) finishNextEvents(f);
}

void CrcServer::finishNextEvents(Federation& f) {
  std::unique_ptr<Federation::NextEvents> round = std::move(f.nextEvents);
  if (!round || !f.timeFactory) return;
  try {
    for (const auto& [handle, waiting] : round->waiting) {
      auto member = f.members.find(handle);
      const bool same = member != f.members.end() && member->second.time.regulating &&
                        member->second.time.requestSerial == waiting.serial &&
                        member->second.time.pending == waiting.kind && member->second.time.requested &&
                        *member->second.time.requested == *waiting.requested;
      if (!waiting.answered || !same) {
        m_log.info(text::NEXT_EVENTS_DROPPED, narrow(f.name).c_str(),
                   "a member asked no longer waits in the request it was asked about, or did not tell");
        return;
      }
    }
    // From the moment they were asked, every message a regulating member sends lies no earlier
    // than its send bound then; an asked member's, no earlier than its grant plus lookahead,
    // and it is granted no earlier than its next event or the earliest message the others may
    // still send it. The least such bounds, found by relaxing from the next events down.
    std::map<unsigned, Bound> bounds = round->bounds;
    auto lookaheadOf = [&](unsigned handle) { return f.members.at(handle).time.lookahead; };
    auto sendsFrom = [&](unsigned handle, const Federation::NextEvents::Waiting& waiting, const Bound& grant) {
      const IntervalValue lookahead = lookaheadOf(handle);
      const bool zero = !lookahead || lookahead->isZero();
      // With lookahead 0 an NMR grant lets nothing at its time go; at a time after a closed
      // bound, nothing at that bound.
      return Bound{plus(*f.timeFactory, *grant.time, lookahead.get()),
                   zero && (waiting.kind == TA_NMR || grant.closed)};
    };
    for (const auto& [handle, waiting] : round->waiting)
      bounds[handle] = sendsFrom(handle, waiting, Bound{waiting.next, false});
    for (std::size_t pass = 0; pass <= bounds.size(); ++pass) {
      bool changed = false;
      for (const auto& [handle, waiting] : round->waiting) {
        Bound in;
        for (const auto& [other, bound] : bounds)
          if (other != handle) in = earlier(in, bound);
        const Bound grant = earlier(Bound{waiting.next, false}, in);
        const Bound sends = sendsFrom(handle, waiting, grant);
        if (before(sends, bounds[handle])) {
          bounds[handle] = sends;
          changed = true;
        }
      }
      if (!changed) break;
    }
    for (const auto& [handle, waiting] : round->waiting) {
      TimeState& state = f.members.at(handle).time;
      state.nextEventFloor = bounds[handle].time;
      state.nextEventFloorClosed = bounds[handle].closed;
      m_log.info(text::NEXT_EVENT_FOUND, handle, narrow(f.name).c_str(), timeText(waiting.requested.get()).c_str(),
                 timeText(state.nextEventFloor.get()).c_str(), state.nextEventFloorClosed ? ", nor at it" : "");
    }
  } catch (const rti1516e::Exception&) {
    return;
  }
  updateGalts(f);
}

void CrcServer::settleNextEvents(Federation& f, Clock::time_point now) {
  if (!f.nextEvents || now < f.nextEvents->due) return;
  m_log.info(text::NEXT_EVENTS_DROPPED, narrow(f.name).c_str(), "not every member asked has answered in time");
  f.nextEvents.reset();
  // Asked again: the answers may only have come late.
  f.nextEventsTried = false;
  considerNextEvents(f);
}

}  // namespace zorv::crc
