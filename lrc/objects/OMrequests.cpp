// Attribute value update requests and the provide callbacks.
#include "lrc/objects/OMmgrLRC.h"

namespace zorv {

void OMmgrLRC::requestAttributeValueUpdate(bool, std::uint32_t, const hlaapi::AttributeHandleSet&,
                                           const hlaapi::VariableLengthData&) {}

bool OMmgrLRC::callbackProvideAttributeValueUpdate(MsgRawData*) { return true; }

bool OMmgrLRC::callbackProvideAttributeValueUpdateRS(MsgRawData*) { return true; }

}  // namespace zorv
