// Update requests with regions (134, relayed as 135 to the owners). crc does not evaluate
// regions: the owner's federate side filters the request by ownership and overlap, so each
// owner hears of every object of the class (and its subclasses) of which it owns requested
// attributes, with the requester's region forms and tag as they came.
#include <map>
#include <set>
#include <string>

#include "fdd/FDDmanager.h"
#include "messages/MsgRawData.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

void CrcServer::onUpdateRequestWithRegions(MsgRawData& message) {
  const std::string from = message.getSender().toString();
  // [class, R, T, attribute...], R + T data bytes, no names.
  if (message.getIntCount() < 4 || message.getNameCount() != 0) {
    m_log.warning(text::BODY_UNFIT, 134u, from.c_str(), "an object class, two lengths, at least one attribute and no names");
    return;
  }
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const FDDdataModel& fdd = *f->model;
  const std::string federation = printableName(f->name);
  std::uint32_t objectClass = 0, regionLength = 0, tagLength = 0;
  message.getInt(0, objectClass);
  message.getInt(1, regionLength);
  message.getInt(2, tagLength);
  std::string why;
  const std::uint32_t dataLength = message.getDataLength();
  if (objectClass >= fdd.getObjectClassCount())
    why = "the class lies beyond the FDD's " + std::to_string(fdd.getObjectClassCount()) + " classes";
  else if (regionLength > dataLength || tagLength != dataLength - regionLength)
    why = "the region and tag lengths " + std::to_string(regionLength) + " and " + std::to_string(tagLength) +
          " do not make up the " + std::to_string(dataLength) + " data bytes";
  std::set<std::uint32_t> attributes;
  for (unsigned i = 3; why.empty() && i < message.getIntCount(); ++i) {
    std::uint32_t attribute = 0;
    message.getInt(i, attribute);
    const std::uint32_t declaring = attribute >> 16, index = attribute & 0xFFFF;
    if (index < 1 || index > fdd.getAttributeCount(declaring) || !fdd.doesObjectClassContainClass(objectClass, declaring))
      why = "an attribute is not of the class";
    attributes.insert(attribute);
  }
  if (!why.empty()) {
    m_log.warning(text::REGION_REQUEST_UNFOUNDED, objectClass, member->handle, federation.c_str(), why.c_str());
    return;
  }
  unsigned sent = 0;
  for (auto& entry : f->objects) {
    ObjectRecord& o = entry.second;
    if (!fdd.doesObjectClassContainClass(o.registeredClass, objectClass)) continue;
    std::map<unsigned, std::vector<unsigned>> byOwner;
    for (std::uint32_t attribute : attributes) {
      auto owner = o.owners.find(attribute);
      if (owner != o.owners.end() && owner->second != member->handle) byOwner[owner->second].push_back(attribute);
    }
    for (auto& [owner, owned] : byOwner) {
      auto to = f->members.find(owner);
      if (to == f->members.end()) continue;
      const auto count = static_cast<unsigned>(owned.size());
      std::vector<unsigned> ints{o.handle, regionLength, tagLength};
      ints.insert(ints.end(), owned.begin(), owned.end());
      MsgRawData provide(MsgRawData::TYPE_135, ints, dataLength, message.getData());
      sendToMember(provide, *f, to->second);
      m_log.info(text::REGION_PROVIDE_SENT, owner, federation.c_str(), count, o.handle, regionLength, member->handle);
      ++sent;
    }
  }
  m_log.info(text::REGION_REQUEST_SERVED, objectClass, member->handle, federation.c_str(), sent);
}

}  // namespace zorv::crc
