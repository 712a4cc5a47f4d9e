/*
 * Lays out an attribute update as one flat body and checks that layout when it arrives. The two
 * sending constructors differ only in type and region set and share build(), which sizes the body,
 * records where its sections start and fills it. The receiving constructor works out the same
 * offsets from the count and lengths in the bytes, and adopts the bytes only once they are known
 * to fit. The tag and getNextAttribute() are then read through those offsets, whichever side made
 * the message.
 */
#include "messages/MsgAttributeValues.h"

#include <cstring>

#include "messages/WireFormat.h"

namespace zorv {

MsgAttributeValues::MsgAttributeValues(TransportationTypeExt transportation, unsigned object,
                                       const AttributeList& attributes, const hlaapi::VariableLengthData& tag,
                                       const hlaapi::LogicalTime* time, unsigned long long retraction)
    : TSmessage(TYPE_87, transportation) {
  build(object, attributes, tag, time, retraction);
}

// The region set members are set before build() runs, because build() writes them into the body.
MsgAttributeValues::MsgAttributeValues(TransportationTypeExt transportation, unsigned object,
                                       const AttributeList& attributes, const hlaapi::VariableLengthData& tag,
                                       unsigned long long regionSetId, unsigned regionSetVersion,
                                       const hlaapi::LogicalTime* time, unsigned long long retraction)
    : TSmessage(TYPE_88, transportation), m_regionSetId(regionSetId), m_regionSetVersion(regionSetVersion) {
  build(object, attributes, tag, time, retraction);
}

void MsgAttributeValues::build(unsigned object, const AttributeList& attributes,
                               const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime* time,
                               unsigned long long retraction) {
  if (time) setLogicalTimePtr(time);
  if (retraction) setRetractHandle(retraction);
  // Object and count take 4 bytes each; type 88 adds an 8-byte region set id and a 4-byte version,
  // which makes 20. The receiving constructor relies on the same two sizes.
  unsigned fixed = m_type == TYPE_88 ? 20 : 8;
  unsigned long long values = 0;
  for (const auto& a : attributes) values += a.second ? a.second->size() : 0;
  unsigned long long n = attributes.size();
  unsigned long long size = fixed + 8 * n + values + tag.size();
  // The sum is kept in 64 bits so that a body too large for the 32-bit offsets and lengths is
  // caught here instead of wrapping.
  if (n > 0xFFFFFFFFull || size > 0xFFFFFFFFull) {
    invalidate();
    return;
  }
  char* p = allocateBody(size);
  if (!p) return;
  m_object = object;
  m_count = static_cast<unsigned>(n);
  m_handlesAt = fixed;
  // For type 87 with values of 3 and 5 bytes and a 4-byte tag, the handles start at 8, the lengths
  // at 16, the values at 24 and the tag at 32, in a body of 36 bytes.
  m_lengthsAt = m_handlesAt + 4 * m_count;
  m_valuesAt = m_lengthsAt + 4 * m_count;
  m_tagAt = static_cast<unsigned>(m_valuesAt + values);
  m_tagLength = static_cast<unsigned>(tag.size());
  wire::put32(p, object);
  wire::put32(p + 4, m_count);
  if (m_type == TYPE_88) {
    wire::put64(p + 8, m_regionSetId);
    wire::put32(p + 16, m_regionSetVersion);
  }
  unsigned at = m_valuesAt;
  for (unsigned i = 0; i < m_count; ++i) {
    const hlaapi::VariableLengthData* value = attributes[i].second;
    // A null value goes out with length 0, so the receiver cannot tell it from an empty one.
    unsigned length = value ? static_cast<unsigned>(value->size()) : 0;
    wire::put32(p + m_handlesAt + 4 * i, attributes[i].first);
    wire::put32(p + m_lengthsAt + 4 * i, length);
    if (length) std::memcpy(p + at, value->data(), length);
    at += length;
  }
  if (m_tagLength) std::memcpy(p + m_tagAt, tag.data(), m_tagLength);
}

MsgAttributeValues::MsgAttributeValues(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : TSmessage(bytes, length, sender) {
  if (!valid() || !bytes) {
    invalidate();
    return;
  }
  const char* all = static_cast<const char*>(bytes);
  unsigned header = headerPackedSize();
  unsigned fixed = m_type == TYPE_87 ? 8 : 20;
  if (static_cast<unsigned long long>(header) + fixed > length) {
    invalidate();
    return;
  }
  const char* p = all + header;
  unsigned long long available = length - header;
  unsigned count = wire::get32(p + 4);
  unsigned long long total = fixed + 8ull * count;
  // Both tables must fit before the loop below reads lengths from them; this also bounds the
  // count, so the 64-bit total cannot overflow.
  if (total > available) {
    invalidate();
    return;
  }
  for (unsigned i = 0; i < count; ++i) total += wire::get32(p + fixed + 4ull * count + 4ull * i);
  if (total > available) {
    invalidate();
    return;
  }
  m_object = wire::get32(p);
  m_count = count;
  if (fixed == 20) {
    m_regionSetId = wire::get64(p + 8);
    m_regionSetVersion = wire::get32(p + 16);
  }
  m_handlesAt = fixed;
  m_lengthsAt = fixed + 4 * count;
  m_valuesAt = m_lengthsAt + 4 * count;
  m_tagAt = static_cast<unsigned>(total);
  // The tag's length is not sent: whatever follows the last value is the tag, so a field appended
  // to the body would be taken for part of it.
  m_tagLength = static_cast<unsigned>(available - total);
  adoptBytes(bytes, length);
}

unsigned MsgAttributeValues::getNextAttribute(unsigned& index, unsigned& length, const void*& data) const {
  return wire::nextHandleValue(body(), m_count, m_handlesAt, m_lengthsAt, m_valuesAt, index, length, data);
}

}  // namespace zorv
