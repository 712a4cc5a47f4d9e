// Decoding of handles, logical times and intervals from arbitrary bytes: either a value or
// the standard decode exception, and a decoded value encodes back to the same bytes' meaning.
#include <RTI/Exception.h>
#include <RTI/VariableLengthData.h>
#include <RTI/time/HLAfloat64TimeFactory.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hla/types/HandleFriends.h"

namespace {

template <typename Friend>
void decodeHandle(const rti1516e::VariableLengthData& data) {
  // Only CouldNotDecode counts as a proper refusal; another exception type passes through and ends
  // the run.
  try {
    auto handle = Friend::decode(data);
    rti1516e::VariableLengthData again = handle.encode();
    // Compares lengths only: an accepted handle must encode to as many octets as it was decoded
    // from.
    if (again.size() != data.size()) std::abort();
    (void)handle.toString();
  } catch (rti1516e::CouldNotDecode const&) {
  }
}

void decodeTimes(rti1516e::LogicalTimeFactory& factory, const std::uint8_t* bytes, std::size_t size,
                 const rti1516e::VariableLengthData& data) {
  std::vector<std::uint8_t> copy(bytes, bytes + size);  // decode takes a non-const buffer
  try {
    // The first decode uses the raw buffer overload and the second the VariableLengthData one, so
    // the two must agree on the value.
    auto t = factory.decodeLogicalTime(copy.data(), copy.size());
    auto back = factory.decodeLogicalTime(t->encode());
    if (!(*back == *t)) std::abort();
  } catch (rti1516e::CouldNotDecode const&) {
  }
  // A separate try block, so bytes refused as a time are still offered as an interval.
  try {
    auto i = factory.decodeLogicalTimeInterval(data);
    (void)i->toString();
  } catch (rti1516e::CouldNotDecode const&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  rti1516e::VariableLengthData data;
  // setDataPointer refers to the caller's memory instead of copying it, so data must not outlive
  // this call. The cast is there because the parameter is not const.
  data.setDataPointer(const_cast<std::uint8_t*>(bytes), size);
  decodeHandle<rti1516e::FederateHandleFriend>(data);
  decodeHandle<rti1516e::ObjectInstanceHandleFriend>(data);
  decodeHandle<rti1516e::AttributeHandleFriend>(data);
  decodeHandle<rti1516e::MessageRetractionHandleFriend>(data);
  decodeHandle<rti1516e::RegionHandleFriend>(data);
  rti1516e::HLAfloat64TimeFactory floatFactory;
  rti1516e::HLAinteger64TimeFactory integerFactory;
  decodeTimes(floatFactory, bytes, size, data);
  decodeTimes(integerFactory, bytes, size, data);
  return 0;
}
