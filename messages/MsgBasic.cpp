/*
 * Holds small fixed-size messages as a ready image: the header in front and, from byte 12,
 * nothing, one 32-bit value or 64 bits of value. Constructors and modifiers write values straight
 * into the image and the getters read them back from there, so there is no second copy to keep in
 * step. The header of a newly built message is written only by pack(), which therefore has to run
 * before the image is sent.
 */
#include "messages/MsgBasic.h"

#include <cstring>

#include "messages/WireFormat.h"

namespace zorv {

MsgBasic::MsgBasic(MessageType type, unsigned federation, unsigned federate)
    : RTImessage(type, federation, federate) {}

MsgBasic::MsgBasic(MessageType type, TransportationTypeExt transportation, unsigned federation,
                   unsigned federate)
    : RTImessage(type, transportation, federation, federate) {}

// The bytes are not copied into the image, since no value follows the header and pack() writes the
// header anew.
MsgBasic::MsgBasic(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {}

const char* MsgBasic::pack() {
  packHeader(m_image);
  return m_image;
}

MsgLong::MsgLong(MessageType type, unsigned value, unsigned federation, unsigned federate)
    : RTImessage(type, federation, federate) {
  wire::put32(m_image + 12, value);
}

MsgLong::MsgLong(MessageType type, TransportationTypeExt transportation, unsigned value,
                 unsigned federation, unsigned federate)
    : RTImessage(type, transportation, federation, federate) {
  wire::put32(m_image + 12, value);
}

MsgLong::MsgLong(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  // The size must match exactly: the copy below reads kPackedSize bytes whatever the length, and
  // longer input is refused rather than cut.
  if (length != kPackedSize || !bytes) {
    invalidate();
    return;
  }
  std::memcpy(m_image, bytes, kPackedSize);
}

unsigned MsgLong::getValue() const { return wire::get32(m_image + 12); }
// Changes the image in place, so a pointer from an earlier pack() sees the new value too.
void MsgLong::modifyValue(unsigned value) { wire::put32(m_image + 12, value); }

const char* MsgLong::pack() {
  packHeader(m_image);
  return m_image;
}

Msg2Long::Msg2Long(MessageType type, unsigned value1, unsigned value2) : RTImessage(type, 0, 0) {
  modifyValues(value1, value2);
}

Msg2Long::Msg2Long(MessageType type, TransportationTypeExt transportation, unsigned value1,
                   unsigned value2)
    : RTImessage(type, transportation, 0, 0) {
  modifyValues(value1, value2);
}

// The 64-bit value fills the same bytes 12 to 19 as the two 32-bit values, so a message carries
// one form or the other.
Msg2Long::Msg2Long(MessageType type, unsigned long long value) : RTImessage(type, 0, 0) {
  wire::put64(m_image + 12, value);
}

Msg2Long::Msg2Long(MessageType type, TransportationTypeExt transportation, unsigned long long value)
    : RTImessage(type, transportation, 0, 0) {
  wire::put64(m_image + 12, value);
}

Msg2Long::Msg2Long(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (length != kPackedSize || !bytes) {
    invalidate();
    return;
  }
  std::memcpy(m_image, bytes, kPackedSize);
}

unsigned Msg2Long::getValue1() const { return wire::get32(m_image + 12); }
unsigned Msg2Long::getValue2() const { return wire::get32(m_image + 16); }
unsigned long long Msg2Long::getLongLongValue() const { return wire::get64(m_image + 12); }

void Msg2Long::modifyValues(unsigned value1, unsigned value2) {
  wire::put32(m_image + 12, value1);
  wire::put32(m_image + 16, value2);
}

const char* Msg2Long::pack() {
  packHeader(m_image);
  return m_image;
}

}  // namespace zorv
