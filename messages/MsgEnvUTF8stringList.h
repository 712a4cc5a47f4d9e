#pragma once
// Lines of UTF-8 text behind a fixed prefix: a process's configuration report (152) and the
// daemon's log extracts (156). Built from single strings, or at once from a ready block of
// NUL-terminated lines.
#include <memory>
#include <string>
#include <vector>

#include "messages/RTImessage.h"

namespace zorv {

class MsgEnvUTF8stringList : public RTImessage {
 public:
  enum MessageType : unsigned { TYPE_152 = 152, TYPE_156 = 156 };
  static constexpr unsigned kFixedSize = 28;

  // From a block of `length` bytes holding `count` NUL-terminated lines.
  MsgEnvUTF8stringList(MessageType type, TransportationTypeExt transportation, unsigned startIndex,
                       unsigned count, unsigned length, char* text, unsigned federation, unsigned federate,
                       bool more, unsigned endIndex);
  // Empty, for addString.
  MsgEnvUTF8stringList(MessageType type, TransportationTypeExt transportation, unsigned startIndex,
                       unsigned reserve, unsigned federation, unsigned federate, bool more, unsigned endIndex);
  MsgEnvUTF8stringList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  // Refused once packed (always for the block form) and for text holding a NUL.
  bool addString(const std::string& text);
  unsigned getStringCount() const;
  bool getString(unsigned index, std::string& out) const;
  unsigned getStartIndex() const { return m_startIndex; }
  unsigned getEndIndex() const { return m_endIndex; }
  bool isMore() const { return m_more != 0; }
  bool isCRCreport() const { return m_federation != 0 && m_federate == 0; }
  bool isLRCreport() const { return m_federation != 0 && m_federate != 0; }

  const char* pack() override;
  unsigned packedSize() override;

 private:
  void writePrefix();

  bool m_stringForm = true;
  unsigned m_blockCount = 0;
  std::vector<std::string> m_strings;
  unsigned m_startIndex = 0;
  unsigned m_more = 0;
  unsigned m_endIndex = 0;
  unsigned m_packedSize = 0;
  std::unique_ptr<char[]> m_buffer;
};

}  // namespace zorv
