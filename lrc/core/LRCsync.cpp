// Synchronization points (the CRC decides, the LRC keeps the labels announced to it and turns
// the CRC's messages into callbacks) and the answers to monitoring requests.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"
#include "lrc/core/FederateCalls.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "messages/MsgEnvLists.h"
#include "messages/MsgEnvUTF8stringList.h"
#include "messages/MsgName.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// ---- services ----

void LRC::registerFederationSynchronizationPoint(const std::wstring& label, const hlaapi::VariableLengthData& tag,
                                                 const std::set<hlaapi::FederateHandle>* synchronizationSet) {
  // The registration is only a request: m_syncPoints is not touched here. The CRC's verdict comes
  // back through callbackSyncpointAKN, and the label enters the set when SyncPointAnnounced runs.
  NotDisconnectedResignedSavingRestoring();
  if (label.empty()) throwInternal(ltxt::EMPTY_LABEL);
  // An empty refusal means the length is accepted; otherwise its text becomes the exception's
  // message.
  if (const std::wstring refusal = nameTooLong(L"synchronization point label", label); !refusal.empty())
    throw hlaapi::RTIinternalError(refusal);
  std::vector<unsigned> members;
  // A null set and an empty set give the same request, one without any member handles.
  if (synchronizationSet) {
    for (const hlaapi::FederateHandle& handle : *synchronizationSet)
      members.push_back(hlaapi::FederateHandleFriend::getId(handle));
    std::sort(members.begin(), members.end());
  }
  // An empty tag goes out as length 0 with a null pointer, so data() is not asked for when there
  // is nothing to read.
  MsgRawData request(MsgRawData::TYPE_18, std::vector<std::wstring>{label}, members,
                     static_cast<unsigned>(tag.size()), tag.size() ? tag.data() : nullptr);
  // Handle 0 is the CRC. It alone gets the request, as it decides about the point for the whole
  // federation.
  request.addDestination(0u);
  if (!m_factory->send(&request, m_factory->getFederationID())) throwInternal(ltxt::INTERNAL_ERROR);
}

// Tells the CRC how this federate fared at the point: 1 for success, 0 for failure. The label must
// be in m_syncPoints, so a second call before the federation is synchronized passes the check
// again and sends again.
void LRC::synchronizationPointAchieved(const std::wstring& label, bool successfully) {
  bool announced = false;
  {
    // The state check and the lookup share one hold of the mutex, so that both speak of the same
    // membership. The result is kept in a local, and the throw and the send happen after the lock
    // is released.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    NotDisconnectedResignedSavingRestoring();
    announced = m_syncPoints.count(label) != 0;
  }
  if (!announced) throw hlaapi::SynchronizationPointLabelNotAnnounced(text(ltxt::LABEL_NOT_ANNOUNCED, label.c_str()));
  // The label stays announced until the federation is synchronized.
  MsgRawData achieved(MsgRawData::TYPE_21, std::vector<std::wstring>{label},
                      std::vector<unsigned>{successfully ? 1u : 0u}, 0, nullptr);
  achieved.addDestination(0u);
  if (!m_factory->send(&achieved, m_factory->getFederationID())) throwInternal(ltxt::INTERNAL_ERROR);
}

// Gives a copy made under the lock, so the caller can walk it while announcements and
// synchronizations change the set.
std::set<std::wstring> LRC::announcedSynchronizationPoints() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_syncPoints;
}

// ---- the CRC's messages ----

void LRC::SyncPointAnnounced(std::unique_ptr<RTImessage> message) {
  const auto& notice = static_cast<const MsgRawData&>(*message);
  std::wstring label;
  // The label is checked here, before queueing, and callbackSyncpointAnnounced relies on that: it
  // reads the name without testing the result.
  if (!notice.getName(0, label) || label.empty()) {
    m_logger->logMessage("LRC.SyncPointAnnounced", Logger::SEVERITY_WARNING, m_strings, ltxt::BAD_NOTICE,
                         notice.getType());
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Tested under the lock that also covers the insert, so a late notice adds no label once the
    // federate is seen as not joined.
    if (!m_joined.load()) {
      m_logger->logMessage("LRC.SyncPointAnnounced", Logger::SEVERITY_DEBUG, m_strings, ltxt::NOT_JOINED_DROPPED,
                           notice.getType());
      return;
    }
    // The label goes in before the callback is queued. A federate that reports the point achieved
    // from inside announceSynchronizationPoint would otherwise be refused with
    // SynchronizationPointLabelNotAnnounced. A label announced twice stays in the set once, though
    // each notice queues a callback.
    m_syncPoints.insert(label);
  }
  queueCallback(std::move(message));
}

void LRC::FedexSynchronized(std::unique_ptr<RTImessage> message) {
  const auto& notice = static_cast<const MsgRawData&>(*message);
  std::wstring label;
  if (!notice.getName(0, label) || label.empty()) {
    m_logger->logMessage("LRC.FedexSynchronized", Logger::SEVERITY_WARNING, m_strings, ltxt::BAD_NOTICE,
                         notice.getType());
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_joined.load()) {
      m_logger->logMessage("LRC.FedexSynchronized", Logger::SEVERITY_DEBUG, m_strings, ltxt::NOT_JOINED_DROPPED,
                           notice.getType());
      return;
    }
    // From here on synchronizationPointAchieved refuses the label, even before the federate has
    // been told. Erasing a label that is not in the set does nothing, and the callback is queued
    // all the same.
    m_syncPoints.erase(label);
  }
  // Queued after the lock is released; the message, with its list of handles, now belongs to the
  // queue.
  queueCallback(std::move(message));
}

// ---- callbacks ----

bool LRC::callbackSyncpointAKN(MsgRawData* message) {
  std::wstring label;
  unsigned code = 0;
  // Unlike the other two notices, this one has had no check of its label in the functions above,
  // so both the label and the result code are tested here.
  if (!message->getName(0, label) || !message->getInt(0, code)) {
    m_logger->logMessage("LRC.callbackSyncpointAKN", Logger::SEVERITY_WARNING, m_strings, ltxt::BAD_NOTICE,
                         message->getType());
    return true;
  }
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  if (code == 0) {
    deliver(
        SID_synchronizationPointRegistrationSucceeded,
        [&] { ambassador->synchronizationPointRegistrationSucceeded(label); },
        [&] { return std::vector<std::wstring>{label}; });
    return true;
  }
  // 0 means success on the wire, so a failure carries the interface's reason plus one.
  const unsigned reason = code - 1;
  // For example, code 1 gives reason 0 and code 3 gives reason 2. The subtraction cannot wrap,
  // because code 0 has already returned above.
  deliver(
      SID_synchronizationPointRegistrationFailed,
      [&] { federate::synchronizationPointRegistrationFailed(*ambassador, label, reason); },
      [&] {
        std::wstring reasonText;
        printArg(static_cast<int>(reason), reasonText);
        return std::vector<std::wstring>{label, reasonText};
      });
  return true;
}

bool LRC::callbackSyncpointAnnounced(MsgRawData* message) {
  std::wstring label;
  // The result needs no test, as SyncPointAnnounced drops a notice without a label before it is
  // queued.
  message->getName(0, label);
  const hlaapi::VariableLengthData tag(message->getData(), message->getDataLength());
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  deliver(
      SID_announceSynchronizationPoint, [&] { ambassador->announceSynchronizationPoint(label, tag); },
      [&] {
        std::wstring tagText;
        printArg(tag, tagText);
        return std::vector<std::wstring>{label, tagText};
      });
  return true;
}

bool LRC::callbackFedexSynchronized(MsgRawData* message) {
  std::wstring label;
  message->getName(0, label);
  hlaapi::FederateHandleSet failed;
  // The integers of the notice are the handles of the federates that did not succeed. With none in
  // the message the set stays empty, which tells the federate that everyone succeeded; a repeated
  // handle counts once.
  for (unsigned i = 0; i < message->getIntCount(); ++i) {
    unsigned handle = 0;
    message->getInt(i, handle);
    failed.insert(hlaapi::FederateHandleFriend::create(handle));
  }
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  deliver(
      SID_federationSynchronized, [&] { federate::federationSynchronized(*ambassador, label, failed); },
      [&] {
        std::wstring setText;
        printArg(failed, setText);
        return std::vector<std::wstring>{label, setText};
      });
  return true;
}

// ---- monitoring answers: only a joined federate answers, to the abonent that asked ----

void LRC::listConfParams(std::unique_ptr<RTImessage> request) const {
  if (!m_joined.load()) {
    m_logger->logMessage("LRC.listConfParams", Logger::SEVERITY_DEBUG, m_strings, ltxt::NOT_JOINED_DROPPED,
                         request->getType());
    return;
  }
  ConfigurationManager* configuration = m_stack->configuration();
  constexpr unsigned kSize = 16000;
  // The trailing parentheses zero the buffer, so no leftover memory can reach the answer. The size
  // is also passed to getConfigurationStrings as its limit.
  std::unique_ptr<char[]> buffer(new char[kSize]());
  unsigned count = 0, length = 0;
  // Anything but 0 from getConfigurationStrings counts as failure. The asker then gets no answer,
  // only the log here tells of it.
  if (!configuration || configuration->getConfigurationStrings(kSize, buffer.get(), count, length) != 0) {
    m_logger->logMessage("LRC.listConfParams", Logger::SEVERITY_WARNING, m_strings, ltxt::CONFIGURATION_NOT_LISTED);
    return;
  }
  MsgEnvUTF8stringList answer(MsgEnvUTF8stringList::TYPE_152, hlaapi::TRANSPORTATION_BEST_EFFORT, 0, count,
                              length, buffer.get(), m_federationHandle, m_federateHandle, false, 0);
  answer.addDestination(request->getSender());
  m_factory->send(&answer, m_factory->getFederationID());
}

void LRC::reportFedInfo(std::unique_ptr<RTImessage> request) {
  std::unique_ptr<MsgEnvFederateList> answer;
  {
    // The lock spans both the choice to defer and the building of the answer. Were it released
    // between them, a new time report could be decided and the answer would describe a state whose
    // message had not gone yet.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_joined.load()) {
      m_logger->logMessage("LRC.reportFedInfo", Logger::SEVERITY_DEBUG, m_strings, ltxt::NOT_JOINED_DROPPED,
                           request->getType());
      return;
    }
    // The answer tells the time state: it goes behind the time messages that state was decided
    // with, so that the CRC, which may wait for it, knows them all by then. While one of them is
    // still to be sent, the thread that sends the last of them sends the answer too.
    TimeMgrLRC* time = m_stack->timeManager();
    // When this returns true the sender and tag are stored, and ~ReportSent later builds the
    // answer with federateInformation, so the request itself can go.
    if (time && time->deferTimeAnswer(request->getSender(), request->requestTag)) return;
    answer = federateInformation(request->getSender(), request->requestTag);
  }
  request.reset();
  if (!answer) return;
  // sendInOrder puts the answer behind time messages still being kept back; a direct send would
  // overtake them. Without a time manager there is no such order to keep.
  if (TimeMgrLRC* time = m_stack->timeManager())
    time->sendInOrder(*answer);
  else
    m_factory->send(answer.get(), m_factory->getFederationID());
}

// The caller must hold the state mutex, as reportFedInfo and ~ReportSent do; taking it here again
// would deadlock. Null means the federate is no longer joined, and both callers then send nothing.
std::unique_ptr<MsgEnvFederateList> LRC::federateInformation(const libtransport::sAbonentID_t& to,
                                                             std::uint32_t tag) {
  if (!m_joined.load()) return nullptr;
  std::wstring logicalTime, lookahead;
  bool regulating = false, constrained = false;
  MsgEnvFederateList::TimeReport report;
  // Without a time manager the texts stay empty and both flags false. The lookahead text is also
  // empty for a federate that is not regulating.
  if (const TimeMgrLRC* time = m_stack->timeManager()) {
    time->getLogicalTime(logicalTime);
    time->getLookahead(lookahead);
    regulating = time->isRegulating();
    constrained = time->isConstrained();
    time->fillTimeReport(report);
  }
  // Reliably and the low-latency way, as the time messages go to the CRC: an answer sent best
  // effort may overtake them between two hosts. It carries the request's tag, so that the CRC
  // can tell which request it answers, and the time exactly, in the federation's encoding, as the
  // text rounds it.
  auto answer = std::make_unique<MsgEnvFederateList>(hlaapi::TRANSPORTATION_LL_RELIABLE, m_federationHandle,
                                                     m_federateHandle, m_federateName, m_federateType,
                                                     m_callbackModel == kImmediate, regulating, constrained,
                                                     &logicalTime, &lookahead);
  // fillTimeReport leaves the logical time empty when there are no time values or one does not
  // encode. The answer then carries only the texts.
  if (!report.logicalTime.empty()) answer->setTimeReport(std::move(report));
  answer->requestTag = tag;
  answer->addDestination(to);
  return answer;
}

void LRC::listSyncPoints(std::unique_ptr<RTImessage> request) {
  std::unique_ptr<MsgNameList> answer;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_joined.load()) {
      m_logger->logMessage("LRC.listSyncPoints", Logger::SEVERITY_DEBUG, m_strings, ltxt::NOT_JOINED_DROPPED,
                           request->getType());
      return;
    }
    // The count given to the constructor and the labels added below must agree, so both are taken
    // under one lock: with two labels announced, the count is 2 and addName runs twice.
    answer = std::make_unique<MsgNameList>(MsgNameList::TYPE_188, hlaapi::TRANSPORTATION_BEST_EFFORT,
                                           static_cast<unsigned>(m_syncPoints.size()), m_federationHandle,
                                           m_federateHandle);
    for (const std::wstring& label : m_syncPoints) answer->addName(label);
    answer->addDestination(request->getSender());
  }
  // The sender has been copied into the answer's destinations by now, so the request is no longer
  // needed.
  request.reset();
  m_factory->send(answer.get(), m_factory->getFederationID());
}

}  // namespace zorv
