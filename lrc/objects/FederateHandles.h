#pragma once
// Which federate handles the federate's records may keep. Subscribers and addressees index
// per-federate arrays of the object manager (one slot per handle 0 to 1000), so a record keeps
// only handles 1 to 1000; the RTI itself (65535) may stand in an interaction's subscriber list,
// where its MOM agent subscribes, and names the owner of the RTI's own attributes.
#include <cstdint>

namespace zorv {

constexpr std::uint32_t kMaxFederateHandle = 1000;
constexpr std::uint32_t kRTIfederateHandle = 65535;

// A federate that may be recorded as a subscriber or an addressee, and may index an array of
// kMaxFederateHandle + 1 slots.
constexpr bool isFederateHandle(std::uint32_t federate) {
  return federate >= 1 && federate <= kMaxFederateHandle;
}

// A subscriber of an interaction class: a federate, or the RTI's MOM agent.
constexpr bool isInteractionSubscriberHandle(std::uint32_t federate) {
  return isFederateHandle(federate) || federate == kRTIfederateHandle;
}

// The recorded owner of an attribute this federate does not own: none yet (0), a federate,
// or the RTI.
constexpr bool isOwnerHandle(std::uint32_t federate) {
  return federate <= kMaxFederateHandle || federate == kRTIfederateHandle;
}

}  // namespace zorv
