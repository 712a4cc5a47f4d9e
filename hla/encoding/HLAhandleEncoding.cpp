// Raw handle encodings to and from the MOM's HLAhandle form (a variable array of HLAbyte:
// 4-octet big-endian count, then the octets). The raw octets are carried, never read.
#include <RTI/encoding/HLAhandleEncoding.h>

#include <RTI/encoding/BasicDataElements.h>

#include <cstdint>
#include <vector>

#include "hla/encoding/EncodingSupport.h"

namespace rti1516e {

HLAvariableArray HandleEnc2HLAhandle(VariableLengthData const& raw) {
  HLAbyte b(Octet(0));
  HLAvariableArray array(b);
  const Octet* p = static_cast<const Octet*>(raw.data());
  for (size_t i = 0; i < raw.size(); ++i) {
    b.set(p[i]);
    array.addElement(b);
  }
  return array;
}

// The octet form the array above would encode to, written directly.
VariableLengthData HandleEnc2HLAhandleEnc(VariableLengthData const& raw) {
  std::vector<Octet> out;
  out.reserve(4 + raw.size());
  zorv::enc::appendU32BE(out, static_cast<std::uint32_t>(raw.size()));
  const Octet* p = static_cast<const Octet*>(raw.data());
  out.insert(out.end(), p, p + raw.size());
  return VariableLengthData(out.data(), out.size());
}

VariableLengthData HLAhandle2HandleEnc(HLAvariableArray const& array) {
  const size_t n = array.size();
  if (n == 0) throw CouldNotEncode(L"");
  std::vector<Octet> out(n);
  for (size_t i = 0; i < n; ++i) {
    const HLAbyte* b = dynamic_cast<const HLAbyte*>(&array.get(i));
    if (!b) zorv::enc::throwEncoder(zorv::enc::kElementTypeMismatch);
    out[i] = b->get();
  }
  return VariableLengthData(out.data(), n);
}

// Reads the form with the checks of the variable array's decode, without building one
// element object per octet.
VariableLengthData HLAhandleEnc2HandleEnc(VariableLengthData const& encoded) {
  const size_t size = encoded.size();
  if (size < 4) zorv::enc::throwEncoder(zorv::enc::kInvalidEncoding);
  const Octet* p = static_cast<const Octet*>(encoded.data());
  const size_t n = zorv::enc::getU32BE(p);
  if (n > size - 4) zorv::enc::throwEncoder(zorv::enc::kInvalidEncoding);
  if (n == 0) throw CouldNotDecode(L"");
  return VariableLengthData(p + 4, n);
}

}  // namespace rti1516e
