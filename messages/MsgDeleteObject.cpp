#include "messages/MsgDeleteObject.h"

#include <cstring>

#include "messages/WireFormat.h"
#include "runtime/Utilities.h"

namespace zorv {

MsgDeleteObject::MsgDeleteObject(MessageType type, unsigned object, unsigned tagLength, const void* tag,
                                 const hlaapi::LogicalTime* time, unsigned long long retraction)
    : TSmessage(type) {
  if (time) setLogicalTimePtr(time);
  if (retraction) setRetractHandle(retraction);
  if (!tag) tagLength = 0;
  char* p = allocateBody(4ull + tagLength);
  if (!p) return;
  m_object = object;
  m_tagLength = tagLength;
  wire::put32(p, object);
  if (tagLength) std::memcpy(p + 4, tag, tagLength);
}

MsgDeleteObject::MsgDeleteObject(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : TSmessage(bytes, length, sender) {
  if (!valid() || !bytes || static_cast<unsigned long long>(headerPackedSize()) + 4 > length) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes) + headerPackedSize();
  m_object = wire::get32(p);
  m_tagLength = length - headerPackedSize() - 4;
  adoptBytes(bytes, length);
}

MsgFedexSave::MsgFedexSave(MessageType type, const std::wstring& label, unsigned participantCount,
                           const hlaapi::LogicalTime* time)
    : TSmessage(type), m_label(label) {
  if (time) setLogicalTimePtr(time);
  if (!wstringFitsWire(label)) {
    invalidate();
    return;
  }
  unsigned long long size = 4 + 4ull * participantCount + getWstringEncodedLength(label);
  char* p = allocateBody(size);
  if (!p) return;
  m_participantCount = participantCount;
  wire::put32(p, participantCount);
  std::size_t at = 4 + 4ull * participantCount;
  encodeWstring(p + at, label, size - at);
}

MsgFedexSave::MsgFedexSave(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : TSmessage(bytes, length, sender) {
  unsigned header = headerPackedSize();
  if (!valid() || !bytes || static_cast<unsigned long long>(header) + 4 > length) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes) + header;
  unsigned long long available = length - header;
  unsigned count = wire::get32(p);
  unsigned long long labelAt = 4 + 4ull * count;
  if (labelAt > available) {
    invalidate();
    return;
  }
  std::size_t n = wire::readName(p + labelAt, static_cast<std::size_t>(available - labelAt), m_label);
  if (n == 0 || labelAt + n != available) {
    invalidate();
    return;
  }
  m_participantCount = count;
  adoptBytes(bytes, length);
}

unsigned MsgFedexSave::getParticipant(unsigned index) const {
  if (index >= m_participantCount) return 0;
  return wire::get32(body() + 4 + 4ull * index);
}

bool MsgFedexSave::setParticipant(unsigned index, unsigned handle) {
  if (index >= m_participantCount) return false;
  wire::put32(body() + 4 + 4ull * index, handle);
  return true;
}

}  // namespace zorv
