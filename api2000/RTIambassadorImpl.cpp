/*
 * Builds a federate's stack, hands out references to its managers and decides whether a service
 * may run. The factory calls newInstance, which creates the ambassador and then builds its stack,
 * so a caller receives a built object or an exception. The accessors, gate and checkJoined all
 * read through m_stack, and that pointer is emptied when the destructor passes the stack to
 * dispose.
 */
#include "api2000/RTIambassadorImpl.h"

#include <RTI/RTI1516.h>
#include <RTI/RTIambassadorFactory.h>

#include "lrc/core/LRC.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// Both strings are constructed during static initialisation, so the initialiser of a global in
// another source file cannot rely on them.
const std::wstring RTIambassadorImpl::ORDER_NAME_RO = L"Receive";
const std::wstring RTIambassadorImpl::ORDER_NAME_TSO = L"TimeStamp";

RTIambassadorImpl::RTIambassadorImpl() : m_stack(std::make_unique<FederateStack>()) {}

std::unique_ptr<RTIambassadorImpl> RTIambassadorImpl::newInstance() {
  // The constructor is private, which std::make_unique cannot reach, hence the plain new.
  std::unique_ptr<RTIambassadorImpl> ambassador(new RTIambassadorImpl);
  // On failure the destructor takes down what has been built.
  ambassador->m_stack->build();
  return ambassador;
}

RTIambassadorImpl::~RTIambassadorImpl() { FederateStack::dispose(std::move(m_stack)); }

LRC& RTIambassadorImpl::lrc() const { return *m_stack->lrc(); }

DMmgrLRC& RTIambassadorImpl::declarations() const { return *m_stack->declarationManager(); }

OMmgrLRC& RTIambassadorImpl::objects() const { return *m_stack->objectManager(); }

TimeMgrLRC& RTIambassadorImpl::time() const { return *m_stack->timeManager(); }

DDM& RTIambassadorImpl::regions() const { return *m_stack->ddm(); }

// With DDM switched off, on becomes false, text becomes DDM_OFF and the throw follows. A group
// without a case would also be refused, since on starts as false.
void RTIambassadorImpl::gate(Gate group) const {
  bool on = false;
  unsigned text = 0;
  switch (group) {
    case Gate::SaveRestore:
      on = m_stack->useSaveRestore();
      text = ltxt::SAVE_RESTORE_OFF;
      break;
    case Gate::UpdateRates:
      on = m_stack->useUpdateRates();
      text = ltxt::UPDATE_RATES_OFF;
      break;
    case Gate::Ownership:
      on = m_stack->useOwnershipManagement();
      text = ltxt::OWNERSHIP_OFF;
      break;
    case Gate::TimeManagement:
      on = m_stack->useTimeManagement();
      text = ltxt::TIME_MANAGEMENT_OFF;
      break;
    case Gate::DDM:
      on = m_stack->useDDM();
      text = ltxt::DDM_OFF;
      break;
  }
  if (!on) throw rti1516::RTIinternalError(Logger::wsprintf_(m_stack->lrcStrings(), text));
}

void RTIambassadorImpl::checkJoined() const {
  const LRC& l = lrc();
  // The connection is tested first, so a federate that has neither connected nor joined gets
  // NotConnected.
  if (!l.isConnected()) throw rti1516::NotConnected(Logger::wsprintf_(m_stack->lrcStrings(), ltxt::NOT_CONNECTED));
  if (!l.isJoined())
    throw rti1516::FederateNotExecutionMember(Logger::wsprintf_(m_stack->lrcStrings(), ltxt::NOT_JOINED));
}

}  // namespace zorv

namespace rti1516 {

// The arguments are not read: everything the stack needs comes from lrc.cfg and ZORV_HOME.
RTI_UNIQUE_PTR<RTIambassador> RTIambassadorFactory::createRTIambassador(std::vector<std::wstring>&) {
  return zorv::RTIambassadorImpl::newInstance();
}

}  // namespace rti1516
