#pragma once
// Attribute update of one object instance (87), or with the sender's update region set (88):
// handles, value lengths, the values back to back and the user-supplied tag.
#include <RTI/VariableLengthData.h>

#include <utility>
#include <vector>

#include "messages/TSmessage.h"

namespace zorv {

class MsgAttributeValues : public TSmessage {
 public:
  enum MessageType : unsigned { TYPE_87 = 87, TYPE_88 = 88 };
  using AttributeList = std::vector<std::pair<unsigned, const hlaapi::VariableLengthData*>>;

  // Type 87. A given time is referred to, not owned; a non-zero retraction handle makes the
  // message time-stamp ordered.
  MsgAttributeValues(TransportationTypeExt transportation, unsigned object, const AttributeList& attributes,
                     const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime* time,
                     unsigned long long retraction);
  // Type 88.
  MsgAttributeValues(TransportationTypeExt transportation, unsigned object, const AttributeList& attributes,
                     const hlaapi::VariableLengthData& tag, unsigned long long regionSetId, unsigned regionSetVersion,
                     const hlaapi::LogicalTime* time, unsigned long long retraction);
  MsgAttributeValues(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getObject() const { return m_object; }
  unsigned getAttributeCount() const { return m_count; }
  unsigned long long getRegionSetId() const { return m_regionSetId; }
  unsigned getRegionSetVersion() const { return m_regionSetVersion; }
  const char* getTag() const { return m_tagLength ? body() + m_tagAt : nullptr; }
  unsigned getTagLength() const { return m_tagLength; }

  // Start with index 0; returns each handle with its value, then 0 with index, length and
  // data reset to 0.
  unsigned getNextAttribute(unsigned& index, unsigned& length, const void*& data) const;

 private:
  void build(unsigned object, const AttributeList& attributes, const hlaapi::VariableLengthData& tag,
             const hlaapi::LogicalTime* time, unsigned long long retraction);

  unsigned m_object = 0;
  unsigned m_count = 0;
  unsigned m_tagLength = 0;
  unsigned long long m_regionSetId = 0;
  unsigned m_regionSetVersion = 0;
  // Offsets from the start of the body.
  unsigned m_handlesAt = 0;
  unsigned m_lengthsAt = 0;
  unsigned m_valuesAt = 0;
  unsigned m_tagAt = 0;
};

}  // namespace zorv
