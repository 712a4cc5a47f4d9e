#pragma once
// Messages that carry one name or a list of names (wide strings in their wire form). Both
// build their packed bytes on the first pack and keep them; a list refuses additions after.
#include <memory>
#include <string>
#include <vector>

#include "messages/RTImessage.h"

namespace zorv {

class MsgName : public RTImessage {
 public:
  enum MessageType : unsigned {
    TYPE_4 = 4, TYPE_10 = 10, TYPE_34 = 34, TYPE_35 = 35, TYPE_36 = 36, TYPE_37 = 37,
    TYPE_62 = 62, TYPE_65 = 65, TYPE_68 = 68
  };

  MsgName(MessageType type, const std::wstring& name, unsigned federation, unsigned federate);
  MsgName(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  const char* pack() override;
  unsigned packedSize() override;

  // Read directly by the receivers.
  std::wstring name;

 private:
  unsigned m_packedSize = 0;
  std::unique_ptr<char[]> m_buffer;
};

class MsgNameList : public RTImessage {
 public:
  enum MessageType : unsigned {
    TYPE_12 = 12, TYPE_63 = 63, TYPE_64 = 64, TYPE_66 = 66, TYPE_67 = 67, TYPE_188 = 188
  };
  static constexpr unsigned kFixedSize = 14;

  MsgNameList(MessageType type, unsigned reserve, unsigned federation, unsigned federate);
  MsgNameList(MessageType type, TransportationTypeExt transportation, unsigned reserve,
              unsigned federation, unsigned federate);
  MsgNameList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  // False once the message was packed, or when the list already holds 65535 names.
  bool addName(const std::wstring& name);
  bool getName(unsigned index, std::wstring& out) const;
  unsigned getNameCount() const { return static_cast<unsigned>(m_names.size()); }

  const char* pack() override;
  unsigned packedSize() override;

 private:
  std::vector<std::wstring> m_names;
  unsigned m_packedSize = 0;
  std::unique_ptr<char[]> m_buffer;
};

}  // namespace zorv
