// The DataElement base and the one way the encoding classes fail.
#include <RTI/encoding/DataElement.h>

#include <typeinfo>

#include "hla/encoding/EncodingSupport.h"
#include "hla/types/ExceptionMessages.h"
#include "runtime/Logger.h"

namespace zorv {
namespace enc {

void throwEncoder(unsigned entry) {
  throw rti1516e::EncoderException(Logger::wideLiteralToWstring(zorv::ExceptionMessages[entry]));
}

}  // namespace enc
}  // namespace zorv

namespace rti1516e {

DataElement::~DataElement() {}

bool DataElement::isSameTypeAs(DataElement const& inData) const {
  return typeid(*this) == typeid(inData);
}

Integer64 DataElement::hash() const { return 0; }

}  // namespace rti1516e
