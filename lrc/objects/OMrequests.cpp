// Attribute value update requests: the federate asks the CRC, which knows the owners, for fresh
// values of one instance (85) or of every instance of a class (84); an owner hears the request
// as provideAttributeValueUpdate (86 as composed by the CRC or by its own addressee records,
// 135 with the requester's regions, filtered here by ownership).
#include <RTI/Exception.h>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// Carries update requests in both directions, with the object or class handle as the first integer
// of each message and the tag in its data bytes. The outgoing request is checked under the state
// mutex and sent only once that mutex is released. The two callbacks decode an incoming request,
// either as listed or narrowed by regions and ownership, and meet in provide, which passes the
// ambassador call and its text form to deliver. Callbacks return true even when they drop a
// message.
void OMmgrLRC::requestAttributeValueUpdate(bool perClass, std::uint32_t handle,
                                           const hlaapi::AttributeHandleSet& attributes,
                                           const hlaapi::VariableLengthData& tag) {
  std::vector<unsigned> ints;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    m_lrc->NotDisconnectedResignedSavingRestoring();
    // A class request checks attributes against the handle itself; an instance request replaces
    // this with the class under which this federate knows the object.
    std::uint32_t checkedClass = handle;
    if (perClass) {
      if (handle >= fdd().getObjectClassCount())
        throw hlaapi::ObjectClassNotDefined(m_lrc->text(ltxt::INVALID_OBJECT_CLASS, handle));
    } else {
      // With no object table the lookup counts as a miss, so the caller gets
      // ObjectInstanceNotKnown.
      const ObjectInstanceLRC* record = m_objects ? m_objects->getObject(handle) : nullptr;
      if (!record) throw hlaapi::ObjectInstanceNotKnown(m_lrc->text(ltxt::OBJECT_NOT_KNOWN, handle));
      checkedClass = record->getKnownClass();
    }
    // Tested after the state and handle checks: a bad handle still throws with an empty set, while
    // a good one sends nothing.
    if (attributes.empty()) return;
    ints.reserve(attributes.size() + 1);
    // Handle 7 with attributes 2 and 5 gives {7, 2, 5}.
    ints.push_back(handle);
    // The set is ordered by handle: the message lists the attributes ascending.
    for (const hlaapi::AttributeHandle& attribute : attributes) {
      const std::uint32_t id = hlaapi::AttributeHandleFriend::getId(attribute);
      // One undefined attribute rejects the whole request, since nothing has been sent yet.
      if (!fdd().isAttributeInClass(checkedClass, id))
        throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::ATTRIBUTE_NOT_DEFINED, checkedClass, id));
      ints.push_back(id);
    }
  }
  MsgRawData request(perClass ? MsgRawData::TYPE_84 : MsgRawData::TYPE_85, ints,
                     static_cast<unsigned>(tag.size()), tag.size() ? tag.data() : nullptr);
  request.addDestination(0u);
  // No object state was changed above, so a failed send leaves nothing to undo.
  if (!m_factory->send(&request, m_factory->getFederationID())) throwInternal();
}

// ---- provide callbacks ----

bool OMmgrLRC::callbackProvideAttributeValueUpdate(MsgRawData* message) {
  if (!message) return true;
  unsigned object = 0;
  if (!message->getInt(0, object)) {
    m_logger->logMessage("OMmgrLRC.callbackProvideAttributeValueUpdate", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::PROVIDE_REQUEST_SHORT, message->getType(), message->getIntCount());
    return true;
  }
  // Delivered as the sender composed it, an empty list included.
  hlaapi::AttributeHandleSet attributes;
  // Index 0 held the object, so attributes start at 1.
  for (unsigned i = 1, n = message->getIntCount(); i < n; ++i) {
    unsigned attribute = 0;
    if (message->getInt(i, attribute)) attributes.insert(attributes.end(), hlaapi::AttributeHandleFriend::create(attribute));
  }
  provide(object, attributes, message->getData(), message->getDataLength());
  return true;
}

// Integers are object, region length, tag length, then attributes from index 3; the data holds the
// region block followed by the tag.
bool OMmgrLRC::callbackProvideAttributeValueUpdateRS(MsgRawData* message) {
  if (!message) return true;
  unsigned object = 0, regionLength = 0, tagLength = 0;
  if (!message->getInt(0, object) || !message->getInt(1, regionLength) || !message->getInt(2, tagLength)) {
    m_logger->logMessage("OMmgrLRC.callbackProvideAttributeValueUpdateRS", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::PROVIDE_REQUEST_SHORT, message->getType(), message->getIntCount());
    return true;
  }
  const unsigned dataLength = message->getDataLength();
  // The first test keeps the unsigned subtraction from wrapping, and no sum is formed that could
  // overflow. With 10 data bytes and a region block of 6, a tag of 5 is refused because only 4
  // remain.
  if (regionLength > dataLength || tagLength > dataLength - regionLength) {
    m_logger->logMessage("OMmgrLRC.callbackProvideAttributeValueUpdateRS", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::PROVIDE_REQUEST_BLOCKS, regionLength, tagLength, dataLength);
    return true;
  }
  hlaapi::AttributeHandleSet attributes;
  {
    // Held for the table lookup and the filtering, and released before provide runs.
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined() || !m_objects) return true;
    ObjectInstanceLRC* record = m_objects->getObject(object);
    if (!record) return true;
    if (DDM* ddm = m_stack->ddm()) {
      // Only what this federate owns and updates where the requester's regions reach.
      std::set<std::uint32_t> chosen;
      if (!ddm->filterAttributesToProvide(*record, *message, chosen)) return true;
      for (std::uint32_t a : chosen) attributes.insert(hlaapi::AttributeHandleFriend::create(a));
    } else {
      // Without data distribution management the attributes this federate owns are provided.
      const FDDmanager& model = fdd();
      for (unsigned i = 3, n = message->getIntCount(); i < n; ++i) {
        unsigned attribute = 0;
        if (message->getInt(i, attribute) && record->isAttributeOwned(model, attribute))
          attributes.insert(hlaapi::AttributeHandleFriend::create(attribute));
      }
    }
  }
  // Nothing left after filtering means no callback, unlike the unfiltered path, which delivers an
  // empty list.
  if (attributes.empty()) return true;
  // The tag starts right after the region block: lengths 6 and 4 put it at bytes 6 to 9.
  provide(object, attributes, tagLength ? message->getData() + regionLength : nullptr, tagLength);
  return true;
}

void OMmgrLRC::provide(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes, const char* tagBytes,
                       unsigned tagLength) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return;
  const hlaapi::ObjectInstanceHandle handle = hlaapi::ObjectInstanceHandleFriend::create(object);
  hlaapi::VariableLengthData tag;
  // The tag refers to the message's bytes without copying them, so the message must outlive the
  // delivery. The cast is there because the call takes a non-const pointer.
  if (tagBytes && tagLength) tag.setDataPointer(const_cast<char*>(tagBytes), tagLength);
  // Both lambdas capture locals by reference, so they are valid only until this method returns.
  m_lrc->deliver(
      SID_provideAttributeValueUpdate, [&] { ambassador->provideAttributeValueUpdate(handle, attributes, tag); },
      [&] {
        std::wstring set, tagText;
        printArg(attributes, set);
        printArg(tag, tagText);
        return std::vector<std::wstring>{handle.toString(), set, tagText};
      });
}

}  // namespace zorv
