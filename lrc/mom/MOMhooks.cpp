// The LRC's side of the MOM agent: its life across joins and the hand-over of incoming MOM
// messages. Built only where the interface has the MOM.
#include <exception>
#include <mutex>

#include "lrc/core/LRC.h"
#include "lrc/mom/MOM_LRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

template <class T>
std::unique_ptr<T> as(std::unique_ptr<RTImessage>& message) {
  return std::unique_ptr<T>(static_cast<T*>(message.release()));
}

}  // namespace

bool LRC::createMomAgent() {
  // An agent of an earlier join is inert; its thread is stopped once the mutex is released.
  if (MOM_LRC* old = m_mom.exchange(nullptr)) {
    old->disable();
    delete m_retiredMom;  // inert and threadless: an older retiree
    m_retiredMom = old;
  }
  auto agent = std::make_unique<MOM_LRC>(this);
  if (!agent->enabled()) return false;
  m_mom = agent.release();
  return true;
}

void LRC::deleteRetiredMomAgent() {
  MOM_LRC* retired = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    retired = m_retiredMom;
    m_retiredMom = nullptr;
  }
  delete retired;
}

void LRC::deleteMomAgent() {
  deleteRetiredMomAgent();
  delete m_mom.exchange(nullptr);
}

void LRC::stopMomThreads(bool disable) {
  if (MOM_LRC* agent = m_mom.load()) {
    if (disable) agent->disable();
    agent->stopThreads();
  }
}

void LRC::dispatchToMom(std::unique_ptr<RTImessage> message) {
  MOM_LRC* agent = m_joined.load() ? m_mom.load() : nullptr;
  if (!agent) {
    // A join under way holds the mutex until its agent serves and the federate is a member:
    // what follows its reply (the replayed 143, a subscriber's 140) waits for that instead of
    // finding no agent.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    agent = m_joined.load() ? m_mom.load() : nullptr;
  }
  // Without an agent the message is freed unread.
  if (!agent) return;
  const unsigned type = message->getType();
  try {
    switch (type) {
      case 140: agent->addObjectInstanceSubscriber(as<MsgRawData>(message)); return;
      case 141: agent->removeObjectInstanceSubscriber(as<MsgRawData>(message)); return;
      case 142: agent->addUpdateRegionSetSubscriber(as<MsgLong>(message)); return;
      case 143: agent->addInteractionSibscriber(as<Msg2Long>(message)); return;
      case 144: agent->removeInteractionSibscriber(as<Msg2Long>(message)); return;
      case 145: agent->provideAttributeUpdate(as<MsgRawData>(message)); return;
      case 146: agent->receiveInteraction(as<MsgInteraction>(message)); return;
      case 148: agent->reportMOMexception(as<MsgRawData>(message)); return;
      case 149: agent->modifyAttributeState(as<MsgRawData>(message)); return;
      case 150: agent->reportFederateLost(as<MsgRawData>(message)); return;
      default: return;
    }
  } catch (const std::exception& e) {
    m_logger->logMessage("LRC.dispatchToMom", Logger::SEVERITY_ERROR, m_strings, ltxt::MOM_HANDLER_FAILED, type, e.what());
  } catch (...) {
    m_logger->logMessage("LRC.dispatchToMom", Logger::SEVERITY_ERROR, m_strings, ltxt::MOM_HANDLER_FAILED, type, "?");
  }
}

}  // namespace zorv
