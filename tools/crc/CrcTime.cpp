// Time management: each member's regulation (118, 120), constraint (121, 122), lookahead (118,
// 125, applied at once), logical time and pending request (123, and 124 for next-message
// grants), and the GALT of every member, computed from the others (CrcGalt) and sent as a 126
// whenever its value or qualifier changes. The LRCs grant advances themselves; crc only follows
// what they tell it.
//
// A constrained member whose GALT is undefined grants itself and tells crc afterwards, so crc
// may not yet know how far it has gone when another member asks for regulation. The newcomer
// therefore counts toward every other member's GALT at once, from the time it will regulate at
// as crc knows it, so that they advance only as far as crc lets them; each constrained member
// is then asked for its federate information
// (180), whose answer (181) comes back behind that GALT and behind every time message it had
// decided to send. Once all have answered (or a time-out passed) the newcomer becomes
// regulating (119) at the least time from which nothing it sends reaches into any constrained
// member's past.
#include <RTI/Exception.h>

#include "messages/MsgBasic.h"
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

// Rounds of GALT updates after one event: each round can change what the next computes only
// through waiting next-message requests, so a few more rounds than members always settle.
constexpr unsigned kExtraRounds = 4;

// How long a regulation waits for the constrained members' answers: long enough for a busy
// host, short enough that a member that never answers (stopped, or its answer lost: it goes
// best effort) holds the newcomer only briefly.
constexpr auto kRegulationWait = std::chrono::milliseconds(2000);
// How long while crc itself lags: its input still holds unread messages.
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
    askFederateInfo(other.abonent, f->handle);
    member->regulationAwaits[handle] = other.infoAsked;
  }
  member->regulationDue = Clock::now() + kRegulationWait;
  if (!member->regulationAwaits.empty())
    m_log.info(text::REGULATION_HELD, member->handle, narrow(f->name).c_str(), intervalText(lookahead.get()).c_str(),
               timeText(state.regulationTime.get()).c_str(), static_cast<unsigned>(member->regulationAwaits.size()),
               static_cast<unsigned>(kRegulationWait.count()));
  settleRegulations(*f, Clock::now());
}

void CrcServer::completeRegulation(Federation& f, Member& member) {
  TimeState& state = member.time;
  state.regulationTime = regulationTime(f, member);
  state.logicalTime = state.regulationTime;
  state.regulationPending = false;
  state.regulating = true;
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
      const bool settled = other == f.members.end() || !other->second.time.constrained ||
                           other->second.infoAnswered >= it->second;
      it = settled ? awaits.erase(it) : std::next(it);
    }
    // Nor is an answer missing while messages wait unread in crc's own input: on a busy host
    // crc may lag its members, and the answer then waits there behind their time messages. That
    // wait is bounded too, so that a member that never answers cannot hold a regulation for good
    // beside others that keep crc busy.
    if (!awaits.empty() &&
        (now < member.regulationDue ||
         (inputWaiting() && now < member.regulationDue - kRegulationWait + kRegulationWaitBusy)))
      continue;
    // An answer still on its way counts for its own request when it comes; one lost makes
    // each later regulation wait for its time-out, never take an earlier answer for its own.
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

void CrcServer::settleAllRegulations(Clock::time_point now) {
  for (auto& federation : m_federations) settleRegulations(*federation.second, now);
}

CrcServer::Clock::time_point CrcServer::nextRegulationDue() const {
  Clock::time_point due = Clock::time_point::max();
  for (const auto& federation : m_federations)
    for (const auto& entry : federation.second->members)
      if (entry.second.time.regulationPending) due = std::min(due, entry.second.regulationDue);
  return due;
}

void CrcServer::askFederateInfo(const libtransport::sAbonentID_t& abonent, unsigned federation) {
  MsgBasic request(MsgBasic::TYPE_180, rti1516e::TRANSPORTATION_LL_RELIABLE, federation, 0);
  sendToAbonent(request, abonent);
  // Every membership of that abonent will answer it once.
  for (auto& entry : m_federations)
    for (auto& member : entry.second->members)
      if (keyOf(member.second.abonent) == keyOf(abonent)) ++member.second.infoAsked;
}

void CrcServer::onFederateInfo(RTImessage& message) {
  Federation* f = findFederation(message.getSourceFederation());
  if (!f) return;
  auto member = f->members.find(message.getSourceFederate());
  if (member == f->members.end() || keyOf(member->second.abonent) != keyOf(message.getSender())) return;
  // An answer to a request given up on already counts for nothing: it was counted then, and
  // must not stand for the answer to a later request.
  if (member->second.infoAnswered < member->second.infoAsked) ++member->second.infoAnswered;
  settleRegulations(*f, Clock::now());
}

TimeValue CrcServer::regulationTime(const Federation& f, const Member& member) const {
  TimeStates states;
  states.reserve(f.members.size());
  for (const auto& [handle, other] : f.members) states.emplace_back(handle, &other.time);
  try {
    return crc::regulationTime(*f.timeFactory, states, member.handle, member.time.logicalTime.get(),
                               member.time.lookahead.get());
  } catch (const rti1516e::Exception&) {
    return member.time.logicalTime ? member.time.logicalTime
                                   : TimeValue(f.timeFactory->makeInitial().release());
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
  member->time.reach = time;
  member->time.reachOpen = true;
  m_log.info(text::TIME_CONSTRAINED, member->handle, narrow(f->name).c_str(), timeText(time.get()).c_str());
  updateGalts(*f);
}

void CrcServer::onDisableConstrained(RTImessage& message) {
  Federation* f = nullptr;
  Member* member = timeMember(message, f);
  if (!member) return;
  member->time.constrained = false;
  member->time.reach.reset();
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
  // It may be granted as far as it asked (its LRC may have granted itself already): only the
  // available forms and a flush leave it open to messages at that time.
  if (state.constrained) {
    state.reach = time;
    state.reachOpen = kind == TA_TARA || kind == TA_NMRA || kind == TA_FQR;
  }
  m_log.info(text::TIME_REQUEST, member->handle, narrow(f->name).c_str(), kindName(kind), timeText(time.get()).c_str(),
             kind == TA_FQR ? "; its grant is not told" : "");
  if (kind == TA_FQR) {
    // The exact grant is not sent: the logical time stays where crc last knew it.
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
  if (member->time.constrained) {
    member->time.reach = time;
    member->time.reachOpen = message.requestKind == TA_NMRA;
  }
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
    for (auto& entry : f.members)
      if (entry.second.time.regulationPending) entry.second.time.regulationTime = regulationTime(f, entry.second);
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
      changed = true;
      MsgTimeValue message(MsgTimeValue::TYPE_126, *galt.value, static_cast<TimeAdvanceRequestType>(galt.qualifier));
      sendToMember(message, f, member);
      m_log.info(text::GALT_SENT, handle, narrow(f.name).c_str(),
                 galt.qualifier == kGaltUndefined ? "undefined" : timeText(galt.value.get()).c_str(), galt.qualifier);
      settleTimeAdvance(f, member);
    }
    // Only the GALTs just sent feed into the next round, through waiting next-message
    // requests; without those nothing can change any more.
    if (!changed) return;
    bool waitingNext = false;
    for (const auto& entry : f.members)
      waitingNext = waitingNext || entry.second.time.pending == TA_NMR || entry.second.time.pending == TA_NMRA;
    if (!waitingNext) return;
  }
}

void CrcServer::timeMemberJoined(Federation& f) { updateGalts(f); }

void CrcServer::timeMemberLeft(Federation& f) {
  updateGalts(f);
  settleRegulations(f, Clock::now());
}

}  // namespace zorv::crc
