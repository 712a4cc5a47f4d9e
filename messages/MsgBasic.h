#pragma once
// The fixed-size messages: header only, one 32-bit value, two 32-bit values. Each keeps its
// whole packed image inside the object, so sending one allocates nothing more.
#include "messages/RTImessage.h"

namespace zorv {

class MsgBasic : public RTImessage {
 public:
  enum MessageType : unsigned {
    TYPE_2 = 2, TYPE_3 = 3, TYPE_11 = 11, TYPE_25 = 25, TYPE_26 = 26, TYPE_28 = 28,
    TYPE_29 = 29, TYPE_31 = 31, TYPE_32 = 32, TYPE_38 = 38, TYPE_40 = 40, TYPE_41 = 41,
    TYPE_42 = 42, TYPE_43 = 43, TYPE_45 = 45, TYPE_46 = 46, TYPE_120 = 120, TYPE_122 = 122,
    TYPE_137 = 137, TYPE_139 = 139, TYPE_151 = 151, TYPE_153 = 153, TYPE_157 = 157,
    TYPE_180 = 180, TYPE_187 = 187, TYPE_189 = 189, TYPE_193 = 193, TYPE_197 = 197,
    TYPE_199 = 199, TYPE_201 = 201
  };

  MsgBasic(MessageType type, unsigned federation, unsigned federate);
  MsgBasic(MessageType type, TransportationTypeExt transportation, unsigned federation,
           unsigned federate);
  // Any length of at least 12; bytes after the header are ignored.
  MsgBasic(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  const char* pack() override;
  unsigned packedSize() override { return kHeaderSize; }

 private:
  char m_image[kHeaderSize] = {};
};

class MsgLong : public RTImessage {
 public:
  enum MessageType : unsigned {
    TYPE_1 = 1, TYPE_16 = 16, TYPE_30 = 30, TYPE_44 = 44, TYPE_52 = 52, TYPE_53 = 53,
    TYPE_54 = 54, TYPE_55 = 55, TYPE_58 = 58, TYPE_59 = 59,
    TYPE_60 = 60,  // interaction subscriber added, own callback queue only
    TYPE_61 = 61,  // interaction subscriber removed, own callback queue only
    TYPE_77 = 77, TYPE_94 = 94, TYPE_138 = 138, TYPE_142 = 142, TYPE_147 = 147, TYPE_159 = 159,
    TYPE_162 = 162, TYPE_175 = 175, TYPE_191 = 191, TYPE_195 = 195, TYPE_203 = 203,
    TYPE_166 = 166,  // how many of a member's time messages the central component has read
    TYPE_209 = 209, TYPE_210 = 210
  };
  static constexpr unsigned kPackedSize = 16;

  MsgLong(MessageType type, unsigned value, unsigned federation, unsigned federate);
  MsgLong(MessageType type, TransportationTypeExt transportation, unsigned value,
          unsigned federation, unsigned federate);
  // Exactly 16 bytes, else invalid.
  MsgLong(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getValue() const;
  void modifyValue(unsigned value);

  const char* pack() override;
  unsigned packedSize() override { return kPackedSize; }

 private:
  char m_image[kPackedSize] = {};
};

class Msg2Long : public RTImessage {
 public:
  enum MessageType : unsigned {
    TYPE_5 = 5, TYPE_56 = 56, TYPE_57 = 57, TYPE_91 = 91,
    TYPE_93 = 93,  // interaction transportation changed, own callback queue only
    TYPE_95 = 95, TYPE_115 = 115, TYPE_127 = 127, TYPE_143 = 143, TYPE_144 = 144,
    TYPE_205 = 205, TYPE_206 = 206, TYPE_212 = 212, TYPE_213 = 213
  };
  static constexpr unsigned kPackedSize = 20;

  Msg2Long(MessageType type, unsigned value1, unsigned value2);
  Msg2Long(MessageType type, TransportationTypeExt transportation, unsigned value1,
           unsigned value2);
  // Value 1 is the low half, value 2 the high half.
  Msg2Long(MessageType type, unsigned long long value);
  Msg2Long(MessageType type, TransportationTypeExt transportation, unsigned long long value);
  // Exactly 20 bytes, else invalid.
  Msg2Long(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getValue1() const;
  unsigned getValue2() const;
  unsigned long long getLongLongValue() const;
  void modifyValues(unsigned value1, unsigned value2);

  const char* pack() override;
  unsigned packedSize() override { return kPackedSize; }

 private:
  char m_image[kPackedSize] = {};
};

}  // namespace zorv
