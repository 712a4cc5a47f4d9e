/*
 * Lays out an interaction's body and reads it back from received bytes. The body is a 16-bit
 * class, a 16-bit parameter count, a table of handles, a table of value lengths, the values, for
 * type 136 a block behind its own length, and last the tag. The sending constructors go through
 * build, while the receiving one checks the same layout before it hands the bytes to adoptBytes.
 * Both record offsets, which the getters add to body().
 */
#include "messages/MsgInteraction.h"

#include <cstring>

#include "hla/types/HandleFriends.h"
#include "messages/WireFormat.h"

namespace zorv {

MsgInteraction::MsgInteraction(TransportationTypeExt transportation, unsigned interactionClass,
                               const ParameterMap& parameters, const hlaapi::VariableLengthData& tag,
                               const hlaapi::LogicalTime* time, unsigned long long retraction)
    : TSmessage(TYPE_89, transportation) {
  build(interactionClass, parameters, false, 0, nullptr, tag, time, retraction);
}

MsgInteraction::MsgInteraction(TransportationTypeExt transportation, unsigned interactionClass,
                               const ParameterMap& parameters, unsigned blockLength, void* block,
                               const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime* time,
                               unsigned long long retraction)
    : TSmessage(TYPE_136, transportation) {
  build(interactionClass, parameters, true, blockLength, block, tag, time, retraction);
}

MsgInteraction::MsgInteraction(TransportationTypeExt transportation, unsigned interactionClass,
                               const ParameterMap& parameters, std::vector<Serializable*>& objects,
                               const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime* time,
                               unsigned long long retraction)
    : TSmessage(TYPE_136, transportation) {
  // The block is measured first, build leaves a gap of that size, and packObjects fills it. An
  // object must therefore keep its serialized size until the constructor is done.
  unsigned blockLength = getPackedObjectBufferLength(objects);
  char* p = build(interactionClass, parameters, true, blockLength, nullptr, tag, time, retraction);
  if (p) packObjects(p + m_blockAt, blockLength, objects);
}

MsgInteraction::MsgInteraction(unsigned interactionClass, const ParameterMap& parameters,
                               const hlaapi::VariableLengthData& tag)
    : TSmessage(TYPE_146, TRANSPORTATION_RELIABLE) {
  build(interactionClass, parameters, false, 0, nullptr, tag, nullptr, 0);
}

char* MsgInteraction::build(unsigned interactionClass, const ParameterMap& parameters, bool withBlock,
                            unsigned blockLength, const void* block, const hlaapi::VariableLengthData& tag,
                            const hlaapi::LogicalTime* time, unsigned long long retraction) {
  if (time) setLogicalTimePtr(time);
  if (retraction) setRetractHandle(retraction);
  unsigned long long n = parameters.size();
  unsigned long long values = 0;
  for (const auto& p : parameters) values += p.second.size();
  // Summed in 64 bits so that the limit check sees the true size. Two values of 3 and 5 bytes with
  // a 4-byte tag take 4 + 16 + 8 + 4 = 32; a 10-byte block would add 14.
  unsigned long long size = 4 + 8 * n + values + (withBlock ? 4ull + blockLength : 0) + tag.size();
  if (n > 0xFFFF || size > 0xFFFFFFFFull) {
    invalidate();
    return nullptr;
  }
  char* p = allocateBody(size);
  if (!p) return nullptr;
  // Set only once the body exists, so a refused message keeps a count of 0 and zero lengths. With
  // two parameters the handles start at 4, the lengths at 12 and the values at 20.
  m_class = interactionClass;
  m_count = static_cast<unsigned>(n);
  m_handlesAt = 4;
  m_lengthsAt = m_handlesAt + 4 * m_count;
  m_valuesAt = m_lengthsAt + 4 * m_count;
  wire::put16(p, interactionClass);
  wire::put16(p + 2, m_count);
  unsigned i = 0;
  unsigned at = m_valuesAt;
  // The handle table, the length table and the values are filled in the same map order, which is
  // what ties a value to its handle.
  for (const auto& parameter : parameters) {
    unsigned length = static_cast<unsigned>(parameter.second.size());
    wire::put32(p + m_handlesAt + 4 * i, hlaapi::ParameterHandleFriend::getId(parameter.first));
    wire::put32(p + m_lengthsAt + 4 * i, length);
    if (length) std::memcpy(p + at, parameter.second.data(), length);
    at += length;
    ++i;
  }
  if (withBlock) {
    wire::put32(p + at, blockLength);
    at += 4;
    m_blockAt = at;
    m_blockLength = blockLength;
    if (block && blockLength) std::memcpy(p + at, block, blockLength);
    at += blockLength;
  }
  // The tag has no length field: the receiver takes whatever follows the rest as the tag, so
  // nothing may come after it.
  m_tagAt = at;
  m_tagLength = static_cast<unsigned>(tag.size());
  if (m_tagLength) std::memcpy(p + at, tag.data(), m_tagLength);
  return p;
}

MsgInteraction::MsgInteraction(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : TSmessage(bytes, length, sender) {
  if (!valid() || !bytes) {
    invalidate();
    return;
  }
  unsigned header = headerPackedSize();
  if (static_cast<unsigned long long>(header) + 4 > length) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes) + header;
  unsigned long long available = length - header;
  unsigned count = wire::get16(p + 2);
  // Both tables must fit before a length is read from them.
  unsigned long long total = 4 + 8ull * count;
  if (total > available) {
    invalidate();
    return;
  }
  // At most 65535 lengths of 32 bits are added, so the 64-bit sum cannot wrap and slip under the
  // check that follows.
  for (unsigned i = 0; i < count; ++i) total += wire::get32(p + 4 + 4ull * count + 4ull * i);
  if (total > available) {
    invalidate();
    return;
  }
  unsigned long long blockAt = 0, blockLength = 0;
  if (m_type == TYPE_136) {
    if (total + 4 > available) {
      invalidate();
      return;
    }
    blockLength = wire::get32(p + total);
    blockAt = total + 4;
    total = blockAt + blockLength;
    if (total > available) {
      invalidate();
      return;
    }
  }
  // Members are filled in after the last check. The total is no larger than the 32-bit message
  // length by now, so the casts lose nothing.
  m_class = wire::get16(p);
  m_count = count;
  m_handlesAt = 4;
  m_lengthsAt = 4 + 4 * count;
  m_valuesAt = m_lengthsAt + 4 * count;
  m_blockAt = static_cast<unsigned>(blockAt);
  m_blockLength = static_cast<unsigned>(blockLength);
  m_tagAt = static_cast<unsigned>(total);
  m_tagLength = static_cast<unsigned>(available - total);
  adoptBytes(bytes, length);
}

unsigned MsgInteraction::getNextParameter(unsigned& index, unsigned& length, const void*& data) const {
  return wire::nextHandleValue(body(), m_count, m_handlesAt, m_lengthsAt, m_valuesAt, index, length, data);
}

unsigned MsgInteraction::getPackedObjectBufferLength(std::vector<Serializable*>& objects) {
  unsigned total = 0;
  for (Serializable* object : objects)
    if (object) total += object->getSerializedSize();
  return total;
}

unsigned MsgInteraction::packObjects(char* out, unsigned capacity, std::vector<Serializable*>& objects) {
  unsigned total = getPackedObjectBufferLength(objects);
  // A total of 20 against a capacity of 10 returns 4294967276, which is -20 when read as a signed
  // int.
  if (total > capacity) return 0u - total;
  unsigned at = 0;
  for (Serializable* object : objects) {
    if (!object) continue;
    // The object is offered only the room that is left, and the next one starts where this one
    // says it ended.
    int written = object->getSerialized(out + at, capacity - at);
    if (written > 0) at += static_cast<unsigned>(written);
  }
  return total;
}

}  // namespace zorv
