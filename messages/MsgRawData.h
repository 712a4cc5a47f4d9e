#pragma once
// General record message: an opaque data block, 32-bit values and names behind the header.
// One buffer is at once its storage and its packed form: the constructors build it whole,
// and receivers read values and names in place.
#include <memory>
#include <string>
#include <vector>

#include "messages/RTImessage.h"

namespace zorv {

class MsgRawData : public RTImessage {
 public:
  enum MessageType : unsigned {
    TYPE_6 = 6, TYPE_7 = 7, TYPE_8 = 8, TYPE_9 = 9, TYPE_13 = 13, TYPE_14 = 14, TYPE_15 = 15,
    TYPE_17 = 17, TYPE_18 = 18, TYPE_19 = 19, TYPE_20 = 20, TYPE_21 = 21, TYPE_22 = 22,
    TYPE_27 = 27, TYPE_33 = 33, TYPE_39 = 39, TYPE_47 = 47, TYPE_48 = 48, TYPE_49 = 49,
    TYPE_50 = 50, TYPE_51 = 51, TYPE_69 = 69, TYPE_70 = 70, TYPE_71 = 71, TYPE_72 = 72,
    TYPE_73 = 73,  // discovery made for the own callback queue
    TYPE_78 = 78, TYPE_79 = 79, TYPE_80 = 80, TYPE_81 = 81,  // own callback queue only
    TYPE_82 = 82, TYPE_83 = 83, TYPE_84 = 84, TYPE_85 = 85, TYPE_86 = 86,
    TYPE_90 = 90,  // attribute transportation changed, own callback queue only
    TYPE_92 = 92, TYPE_96 = 96, TYPE_97 = 97, TYPE_98 = 98, TYPE_99 = 99, TYPE_100 = 100,
    TYPE_101 = 101, TYPE_102 = 102, TYPE_103 = 103, TYPE_104 = 104, TYPE_105 = 105,
    TYPE_106 = 106, TYPE_107 = 107, TYPE_108 = 108, TYPE_109 = 109, TYPE_110 = 110,
    TYPE_111 = 111, TYPE_112 = 112, TYPE_113 = 113, TYPE_114 = 114, TYPE_116 = 116,
    TYPE_117 = 117, TYPE_128 = 128, TYPE_129 = 129, TYPE_130 = 130, TYPE_131 = 131,
    TYPE_132 = 132, TYPE_133 = 133,
    TYPE_134 = 134,  // update request with regions, to the central component only
    TYPE_135 = 135,  // provide request with regions, from the central component
    TYPE_140 = 140, TYPE_141 = 141, TYPE_145 = 145, TYPE_148 = 148, TYPE_149 = 149,
    TYPE_150 = 150,
    TYPE_164 = 164,  // the federation's FDD, grown by a later member's modules, from the central component
    TYPE_165 = 165   // a federate's interaction subscriptions, told to the federates it sends to
  };
  static constexpr unsigned kFixedSize = 20;

  // In every form the data are copied when given; with none and a non-zero length the data
  // area is zeroed for the sender to fill through getData. More than 65535 values or names
  // make the message invalid.
  MsgRawData(MessageType type, unsigned length, const void* data);
  MsgRawData(MessageType type, const std::vector<std::wstring>& names, unsigned length, const void* data);
  MsgRawData(MessageType type, const std::vector<unsigned>& values, unsigned length, const void* data);
  MsgRawData(MessageType type, const std::vector<std::wstring>& names, const std::vector<unsigned>& values,
             unsigned length, const void* data);
  // Room for intCount values (set later with modifyInt) and one name when given.
  MsgRawData(MessageType type, const std::wstring* name, unsigned intCount, unsigned length, const void* data);
  MsgRawData(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getDataLength() const { return m_dataLength; }
  // The data area inside the packed buffer, writable by the sender; null when empty.
  char* getData() const;
  unsigned getIntCount() const { return m_intCount; }
  unsigned getNameCount() const { return m_nameCount; }
  bool getInt(unsigned index, unsigned& out) const;
  bool modifyInt(unsigned index, unsigned value);
  bool getName(unsigned index, std::wstring& out) const;

  const char* pack() override;
  unsigned packedSize() override { return m_packedSize; }

 private:
  void build(const std::vector<std::wstring>* names, const std::wstring* name, const std::vector<unsigned>* values,
             unsigned intCount, unsigned length, const void* data);

  unsigned m_intCount = 0;
  unsigned m_nameCount = 0;
  unsigned m_dataLength = 0;
  unsigned m_packedSize = 0;
  // Offsets into the buffer.
  unsigned m_valuesAt = 0;
  unsigned m_namesAt = 0;
  std::unique_ptr<char[]> m_buffer;
};

}  // namespace zorv
