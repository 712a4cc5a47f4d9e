// The object manager's state and lifecycle, object creation, the queries about one object, the
// monitoring answers and the "OML SAV" block.
#include "lrc/objects/OMmgrLRC.h"

#include <RTI/Exception.h>

#include "fdd/FDDmanager.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "messages/RTImessage.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

const std::wstring OMmgrLRC::HLA_OBJECT_INSTANCE_NAME_PREFIX = L"HLAOI_NAME_";

OMmgrLRC::OMmgrLRC(FederateStack* stack)
    : m_stack(stack),
      m_lrc(stack->lrc()),
      m_logger(stack->logger()),
      m_strings(stack->lrcStrings()),
      m_factory(stack->messageFactory()),
      m_updateRatesEnabled(stack->useUpdateRates()) {}

OMmgrLRC::~OMmgrLRC() { clear(); }

void OMmgrLRC::clear() {
  // Records point at the names' keys: the records go first.
  m_objects.reset();
  m_reservedNames.clear();
  m_discoveredNames.clear();
}

void OMmgrLRC::setJoined() {
  clear();
  m_objects = std::make_unique<KnownObjects>();
}

const FDDmanager& OMmgrLRC::fdd() const { return *m_lrc->fdd(); }

void OMmgrLRC::throwInternal() const { throw hlaapi::RTIinternalError(m_lrc->text(ltxt::INTERNAL_ERROR)); }

void OMmgrLRC::storeRetractableTSOmessage(std::unique_ptr<RTImessage>) {}

}  // namespace zorv
