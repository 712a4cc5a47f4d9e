// Interactions: sending and delivery.
#include "lrc/objects/OMmgrLRC.h"

namespace zorv {

void OMmgrLRC::sendInteraction(std::uint32_t, const hlaapi::ParameterHandleValueMap&,
                               const hlaapi::VariableLengthData&) {}

std::uint64_t OMmgrLRC::sendInteraction(std::uint32_t, const hlaapi::ParameterHandleValueMap&,
                                        const hlaapi::VariableLengthData&, const hlaapi::LogicalTime&) {
  return 0;
}

bool OMmgrLRC::callbackReceiveInteraction(MsgInteraction*) { return true; }

bool OMmgrLRC::callbackReceiveInteractionRS(MsgInteraction*) { return true; }

}  // namespace zorv
