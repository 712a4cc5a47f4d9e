// Decoding arbitrary bytes into nested composite encoding types: either a value or
// EncoderException, never a fault; what decodes, encodes to a form that decodes to the same
// encoding again. Every allocation made while decoding is counted, and the total must stay
// proportional to the input (a damaged count must not allocate for what is not there).
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAfixedArray.h>
#include <RTI/encoding/HLAfixedRecord.h>
#include <RTI/encoding/HLAhandleEncoding.h>
#include <RTI/encoding/HLAopaqueData.h>
#include <RTI/encoding/HLAvariableArray.h>
#include <RTI/encoding/HLAvariantRecord.h>
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace rti1516e;

namespace {

bool g_counting = false;
std::size_t g_allocated = 0;
double g_worstRatio = 0;  // allocated octets per input octet, reported at exit on request

void onMalloc(const volatile void*, std::size_t size) {
  if (g_counting) g_allocated += size;
}
void onFree(const volatile void*) {}

// A clone of the heaviest prototype below costs a few KiB, and every element takes at least
// one input octet; this bound is linear in the input, which an unchecked count would break.
std::size_t allocationBound(std::size_t inputSize) { return 8192 * inputSize + (1u << 20); }

// Records of an octet, a Unicode string and a 64-bit integer, in a variable array.
std::unique_ptr<DataElement> recordList() {
  HLAfixedRecord r;
  r.appendElement(HLAoctet(Octet(0)));
  r.appendElement(HLAunicodeString());
  r.appendElement(HLAinteger64BE(Integer64(0)));
  return std::unique_ptr<DataElement>(new HLAvariableArray(r));
}

// Three variable arrays of bytes, then opaque data and a boolean.
std::unique_ptr<DataElement> arraysAndOpaque() {
  HLAfixedRecord* r = new HLAfixedRecord;
  r->appendElement(HLAfixedArray(HLAvariableArray(HLAbyte(Octet(0))), 3));
  r->appendElement(HLAopaqueData());
  r->appendElement(HLAboolean());
  return std::unique_ptr<DataElement>(r);
}

// A variant record with a 16-bit discriminant over values of every shape.
HLAvariantRecord variantPrototype() {
  HLAvariantRecord v(HLAinteger16BE(Integer16(0)));
  v.addVariant(HLAinteger16BE(Integer16(1)), HLAfloat64LE(0.0));
  v.addVariant(HLAinteger16BE(Integer16(2)), HLAvariableArray(HLAASCIIstring()));
  v.addVariantPointer(HLAinteger16BE(Integer16(3)), nullptr);
  HLAfixedRecord pair;
  pair.appendElement(HLAoctetPairLE());
  pair.appendElement(HLAunicodeChar());
  v.addVariant(HLAinteger16BE(Integer16(4)), HLAfixedArray(pair, 2));
  v.addVariant(HLAinteger16BE(Integer16(5)), HLAinteger32LE(0));
  return v;
}

// Variable arrays of variable arrays of variant records.
std::unique_ptr<DataElement> variantMatrix() {
  return std::unique_ptr<DataElement>(new HLAvariableArray(HLAvariableArray(variantPrototype())));
}

// A variant whose alternatives nest another variant.
std::unique_ptr<DataElement> nestedVariant() {
  HLAvariantRecord* v = new HLAvariantRecord(HLAoctet(Octet(0)));
  v->addVariant(HLAoctet(Octet(1)), variantPrototype());
  v->addVariant(HLAoctet(Octet(2)), HLAvariableArray(HLAfloat32BE()));
  v->addVariantPointer(HLAoctet(Octet(3)), nullptr);
  return std::unique_ptr<DataElement>(v);
}

// Variant records encode what their setters chose, not what they decoded, so only types
// without them are held to the round trip.
void decodeInto(std::unique_ptr<DataElement> (*make)(), bool roundTrip, const VariableLengthData& data,
                const std::vector<Octet>& buffer, std::size_t index) {
  std::unique_ptr<DataElement> e = make();
  try {
    e->decode(data);
  } catch (const EncoderException&) {
  }
  try {
    std::size_t end = e->decodeFrom(buffer, index);
    if (end > buffer.size()) std::abort();
    if (!roundTrip) return;
    VariableLengthData once = e->encode();
    if (once.size() != e->getEncodedLength()) std::abort();
    std::unique_ptr<DataElement> again = make();
    again->decode(once);
    VariableLengthData twice = again->encode();
    if (twice.size() != once.size() || std::memcmp(twice.data(), once.data(), once.size()) != 0) std::abort();
  } catch (const EncoderException&) {
  }
}

void reportRatio() { std::fprintf(stderr, "worst allocation per input octet: %.1f\n", g_worstRatio); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  if (std::getenv("ENCODING_FUZZ_STATS")) std::atexit(reportRatio);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const VariableLengthData data(bytes, size);
  const std::vector<Octet> buffer(bytes, bytes + size);
  // The first octet also serves as a start index into the same bytes.
  const std::size_t index = size ? bytes[0] % size : 0;

  g_allocated = 0;
  g_counting = true;
  decodeInto(recordList, true, data, buffer, index);
  decodeInto(arraysAndOpaque, true, data, buffer, index);
  decodeInto(variantMatrix, false, data, buffer, index);
  decodeInto(nestedVariant, false, data, buffer, index);
  try {
    VariableLengthData raw = HLAhandleEnc2HandleEnc(data);
    if (raw.size() + 4 > size) std::abort();
  } catch (const EncoderException&) {
  } catch (const CouldNotDecode&) {
  }
  g_counting = false;
  if (size >= 16 && double(g_allocated) / size > g_worstRatio) g_worstRatio = double(g_allocated) / size;
  if (g_allocated > allocationBound(size)) std::abort();
  return 0;
}
