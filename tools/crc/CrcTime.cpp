// Time management: each member's regulation (118, 120), constraint (121, 122), lookahead (118,
// 125, applied at once), logical time and pending request (123, and 124 for next-message
// grants), and the GALT of every member, computed from the others (CrcGalt) and sent as a 126
// whenever its value or qualifier changes. The LRCs grant advances themselves; crc only follows
// what they tell it.
//
// A constrained member grants itself from the last GALT it took and tells crc afterwards, so crc
// may not yet know how far it has gone when another member asks for regulation. crc keeps, per
// member, the GALTs it may still be deciding with (those sent since the federate-information
// request it last answered), and counts a waiting request as far as the widest of them lets it
// go. The newcomer counts toward every other member's GALT at once, from the time it will
// regulate at as crc knows it; each constrained member is then asked for its federate
// information (180), whose answer (181) comes back behind that GALT and behind every time
// message it had decided to send, and tells its logical time. Once all have answered (or a
// time-out passed) the newcomer becomes regulating (119) at the least time from which nothing
// it sends reaches into any constrained member's past.
#include <RTI/Exception.h>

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

std::string timeText(const rti1516e::LogicalTime* time) { return time ? narrow(time->toString()) : "initial"; }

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

// How long a regulation waits for the constrained members' answers: long enough for a busy
// host, short enough that a member that never answers (stopped, or its answer lost with its
// host) holds the newcomer only briefly.
constexpr auto kRegulationWait = std::chrono::milliseconds(2000);
// How long at most while crc itself lags (its input still holds unread messages), or while a
// member it waits for has been heard from within the last kRegulationWait.
constexpr auto kRegulationWaitBusy = std::chrono::milliseconds(30000);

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
  TimeState& state = member->time;
  state.lookahead = lookahead;
  state.regulating = false;
  state.regulationPending = true;
  // The others' GALT holds them at the time it will regulate from, before they are asked.
  updateGalts(*f);
  member->regulationAwaits.clear();
  for (auto& [handle, other] : f->members) {
    if (handle == member->handle || !other.time.constrained) continue;
    member->regulationAwaits[handle] = askFederateInfo(other.abonent, f->handle);
  }
  member->regulationDue = Clock::now() + kRegulationWait;
  member->regulationLook = member->regulationDue;
  if (!member->regulationAwaits.empty())
    m_log.info(text::REGULATION_HELD, member->handle, narrow(f->name).c_str(), intervalText(lookahead.get()).c_str(),
               timeText(state.regulationTime.get()).c_str(), static_cast<unsigned>(member->regulationAwaits.size()),
               static_cast<unsigned>(kRegulationWait.count()));
  settleRegulations(*f, Clock::now());
}

void CrcServer::completeRegulation(Federation& f, Member& member) {
  TimeState& state = member.time;
  const Regulation at = regulationTime(f, member);
  if (at.heldBy)
    m_log.warning(text::REGULATION_WITHIN_REACH, timeText(at.time.get()).c_str(), member.handle,
                  narrow(f.name).c_str(), intervalText(state.lookahead.get()).c_str(), at.heldBy,
                  reachText(at.heldReach).c_str(), at.heldBy);
  state.regulationTime = at.time;
  state.logicalTime = state.regulationTime;
  state.regulationPending = false;
  state.regulating = true;
  // Constrained, it is at that time now, where messages may still reach it.
  grant(state, Reach{at.time, true});
  member.regulationAwaits.clear();
  MsgTimeValue enabled(MsgTimeValue::TYPE_119, *state.logicalTime, TA_NONE);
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
    for (auto it = awaits.begin(); it != awaits.end();) {
      auto other = f.members.find(it->first);
      const bool settled =
          other == f.members.end() || !other->second.time.constrained || !owes(other->second, it->second);
      it = settled ? awaits.erase(it) : std::next(it);
    }
    if (!awaits.empty() && stillAwaited(f, member, now)) continue;
    // An answer still on its way counts for its own request when it comes, by its tag; one
    // lost holds only this regulation, never a later one, which asks with a tag of its own.
    for (const auto& entry : awaits)
      m_log.warning(text::REGULATION_UNANSWERED, entry.first, narrow(f.name).c_str(),
                    static_cast<unsigned>(kRegulationWait.count()), handle);
    due.push_back(handle);
  }
  for (unsigned handle : due) {
    auto member = f.members.find(handle);
    if (member != f.members.end() && member->second.time.regulationPending) completeRegulation(f, member->second);
  }
}

bool CrcServer::stillAwaited(const Federation& f, Member& member, Clock::time_point now) {
  if (now < member.regulationDue) return true;
  if (now >= member.regulationDue - kRegulationWait + kRegulationWaitBusy) return false;
  // Nor is an answer missing while messages wait unread in crc's own input: on a busy host crc
  // may lag its members, and the answer then waits there behind their time messages.
  if (inputWaiting()) return true;
  // Nor while a member that owes one still talks: it lives, and on a busy host its answer comes
  // late. Beginning without it would place the regulator from a time it may have passed; only
  // a member silent for the whole wait (stopped, or gone with its host) is given up on.
  Clock::time_point heard = Clock::time_point::min();
  for (const auto& entry : member.regulationAwaits) {
    auto other = f.members.find(entry.first);
    if (other != f.members.end()) heard = std::max(heard, lastHeard(other->second.abonent));
  }
  if (heard == Clock::time_point::min() || m_input.horizon() - heard >= kRegulationWait) return false;
  member.regulationLook = std::min(heard + kRegulationWait + std::chrono::milliseconds(1),
                                   member.regulationDue - kRegulationWait + kRegulationWaitBusy);
  return true;
}

void CrcServer::settleAllRegulations(Clock::time_point now) {
  for (auto& federation : m_federations) settleRegulations(*federation.second, now);
}

CrcServer::Clock::time_point CrcServer::nextRegulationDue() const {
  Clock::time_point due = Clock::time_point::max();
  for (const auto& federation : m_federations)
    for (const auto& entry : federation.second->members)
      if (entry.second.time.regulationPending)
        due = std::min(due, std::max(entry.second.regulationDue, entry.second.regulationLook));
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
  TimeState& state = m.time;
  if (state.constrained && f->timeFactory) {
    // Its logical time when it answered; crc has every time message it sent before.
    std::wstring name, type, time, lookahead;
    unsigned federate = 0;
    bool immediate = false, regulating = false, constrained = false;
    auto* info = dynamic_cast<MsgEnvFederateList*>(&message);
    const bool told = info && info->getFederateProp(federate, name, type, immediate, regulating, constrained, time,
                                                    lookahead);
    TimeValue beyond;
    bool readable = false;
    try {
      if (told) beyond = toldBeyond(*f->timeFactory, time, state.granted.get(), &readable);
      if (beyond) {
        // Further than crc knew: as far as the text may mean, and closed.
        grant(state, Reach{beyond, false});
      } else if (!readable) {
        // No time told: what crc counted its waiting request as stays counted.
        grant(state, reachOf(state));
      }
    } catch (const rti1516e::Exception&) {
      grant(state, reachOf(state));
    }
    m_log.info(text::INFO_ANSWERED, m.handle, narrow(f->name).c_str(), asked->tag,
               told ? narrow(time).c_str() : "nothing", beyond ? timeText(beyond.get()).c_str() : "what crc knew");
  }
  // From now on it decides with the GALT in force when it was asked, or a later one.
  state.mayHold = asked->since;
  m.infoAsked.erase(m.infoAsked.begin(), std::next(asked));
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
    return crc::regulationTime(*f.timeFactory, states, member.handle, member.time.logicalTime.get(),
                               member.time.lookahead.get(), &own);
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
  member->time.regulating = false;
  m_log.info(text::TIME_NOT_REGULATING, member->handle, narrow(f->name).c_str());
  updateGalts(*f);
}

void CrcServer::onConstrained(MsgTimeValue& message) {
  Federation* f = nullptr;
  Member* member = timeMember(message, f);
  if (!member) return;
  TimeValue time = timeOf(message, *f, *member);
  if (!time) return;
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
  member->time.constrained = false;
  member->time.granted.reset();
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
  TimeState& state = member->time;
  // A new request means the one before was granted (its LRC refuses one while advancing).
  if (state.pending != TA_NONE && state.requested)
    grant(state, Reach{state.requested, state.pending == TA_TARA || state.pending == TA_NMRA});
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
  member->time.logicalTime = time;
  member->time.pending = TA_NONE;
  member->time.requested.reset();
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
    if (!changed) return;
    bool waitingNext = false;
    for (const auto& entry : f.members)
      waitingNext = waitingNext || entry.second.time.pending == TA_NMR || entry.second.time.pending == TA_NMRA;
    if (!waitingNext && !anyPending) return;
  }
}

void CrcServer::timeMemberJoined(Federation& f) { updateGalts(f); }

void CrcServer::timeMemberLeft(Federation& f) {
  updateGalts(f);
  settleRegulations(f, Clock::now());
}

}  // namespace zorv::crc
