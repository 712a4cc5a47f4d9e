// Reflection of attribute values.
#include "lrc/objects/OMmgrLRC.h"

namespace zorv {

bool OMmgrLRC::callbackReflectAttributeValues(MsgAttributeValues*) { return true; }

void OMmgrLRC::filterReflectedAttributes(ObjectInstanceLRC&, const MsgAttributeValues&,
                                         hlaapi::AttributeHandleValueMap& values) {
  values.clear();
}

std::uint64_t OMmgrLRC::filterReflectedAttributesWithRates(ObjectInstanceLRC&, const MsgAttributeValues&,
                                                           hlaapi::AttributeHandleValueMap& values) {
  values.clear();
  return 0;
}

}  // namespace zorv
