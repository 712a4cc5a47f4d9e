#pragma once
// Interaction (89), interaction with the sender's regions (136: a block of serialized
// regions after the values) and interaction to the RTI (146: always reliable, never timed).
#include <RTI/Handle.h>
#include <RTI/VariableLengthData.h>

#include <map>
#include <vector>

#include "messages/TSmessage.h"
#include "runtime/Utilities.h"

namespace zorv {

class MsgInteraction : public TSmessage {
 public:
  enum MessageType : unsigned { TYPE_89 = 89, TYPE_136 = 136, TYPE_146 = 146 };
  using ParameterMap = std::map<hlaapi::ParameterHandle, hlaapi::VariableLengthData>;

  // Type 89; parameters in ascending handle order.
  MsgInteraction(TransportationTypeExt transportation, unsigned interactionClass,
                 const ParameterMap& parameters, const hlaapi::VariableLengthData& tag,
                 const hlaapi::LogicalTime* time, unsigned long long retraction);
  // Type 136 with a ready block.
  MsgInteraction(TransportationTypeExt transportation, unsigned interactionClass,
                 const ParameterMap& parameters, unsigned blockLength, void* block,
                 const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime* time,
                 unsigned long long retraction);
  // Type 136 whose block is the objects serialized back to back.
  MsgInteraction(TransportationTypeExt transportation, unsigned interactionClass,
                 const ParameterMap& parameters, std::vector<Serializable*>& objects,
                 const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime* time,
                 unsigned long long retraction);
  // Type 146.
  MsgInteraction(unsigned interactionClass, const ParameterMap& parameters, const hlaapi::VariableLengthData& tag);
  MsgInteraction(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getInteractionClass() const { return m_class; }
  unsigned getParameterCount() const { return m_count; }
  const char* getTag() const { return m_tagLength ? body() + m_tagAt : nullptr; }
  unsigned getTagLength() const { return m_tagLength; }
  const char* getBlock() const { return m_blockLength ? body() + m_blockAt : nullptr; }
  unsigned getBlockLength() const { return m_blockLength; }

  // Start with index 0; returns each handle with its value, then 0 with index, length and
  // data reset to 0.
  unsigned getNextParameter(unsigned& index, unsigned& length, const void*& data) const;

  static unsigned getPackedObjectBufferLength(std::vector<Serializable*>& objects);
  // Writes the objects back to back and returns their total size; when they do not fit
  // writes nothing and returns the size negated (as a 32-bit value).
  static unsigned packObjects(char* out, unsigned capacity, std::vector<Serializable*>& objects);

 private:
  // Lays out the body; block bytes are copied when given, else left for the caller.
  char* build(unsigned interactionClass, const ParameterMap& parameters, bool withBlock, unsigned blockLength,
              const void* block, const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime* time,
              unsigned long long retraction);

  unsigned m_class = 0;
  unsigned m_count = 0;
  unsigned m_tagLength = 0;
  unsigned m_blockLength = 0;
  // Offsets from the start of the body.
  unsigned m_handlesAt = 0;
  unsigned m_lengthsAt = 0;
  unsigned m_valuesAt = 0;
  unsigned m_blockAt = 0;
  unsigned m_tagAt = 0;
};

}  // namespace zorv
