/*
 * Ties a federate's request for an ambassador to a built FederateStack, and holds the switch test
 * that guards the optional service groups. The library's factory function calls newInstance, which
 * builds the stack before it hands the new object over to the caller. Services then call gate,
 * which reads the group's switch from that same stack.
 */
#include "api2010/RTIambassadorImpl.h"

#include <RTI/RTI1516.h>
#include <RTI/RTIambassadorFactory.h>

#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

std::unique_ptr<RTIambassadorImpl> RTIambassadorImpl::newInstance() {
  std::unique_ptr<RTIambassadorImpl> ambassador(new RTIambassadorImpl);
  // On failure the destructor takes down what has been built.
  ambassador->m_stack.build();
  return ambassador;
}

RTIambassadorImpl::~RTIambassadorImpl() = default;

void RTIambassadorImpl::gate(Gate group) const {
  // Stays false for a value without a case, so an unknown group is refused, not let through.
  bool on = false;
  unsigned text = 0;
  switch (group) {
    case Gate::SaveRestore:
      on = m_stack.useSaveRestore();
      text = ltxt::SAVE_RESTORE_OFF;
      break;
    case Gate::UpdateRates:
      on = m_stack.useUpdateRates();
      text = ltxt::UPDATE_RATES_OFF;
      break;
    case Gate::Ownership:
      on = m_stack.useOwnershipManagement();
      text = ltxt::OWNERSHIP_OFF;
      break;
    case Gate::TimeManagement:
      on = m_stack.useTimeManagement();
      text = ltxt::TIME_MANAGEMENT_OFF;
      break;
    case Gate::DDM:
      on = m_stack.useDDM();
      text = ltxt::DDM_OFF;
      break;
  }
  if (!on) throw rti1516e::RTIinternalError(Logger::wsprintf_(m_stack.lrcStrings(), text));
}

}  // namespace zorv

namespace rti1516e {

RTI_UNIQUE_PTR<RTIambassador> RTIambassadorFactory::createRTIambassador() {
  return zorv::RTIambassadorImpl::newInstance();
}

std::wstring rtiName() { return L"ZORV2"; }

std::wstring rtiVersion() { return L"2.0.0164"; }

}  // namespace rti1516e
