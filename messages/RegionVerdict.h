#pragma once
// What a receiving federate decided of the regions of a reflection or an interaction when it
// came (never on the wire): the decision holds however late the message is delivered and
// whatever the sender or the receiver changes meanwhile.
#include <cstdint>
#include <memory>
#include <vector>

namespace zorv {

class RemoteUpdateRegionSetCopy;

struct RegionVerdict {
  // A reflection: the attributes whose regions met, ascending.
  std::vector<std::uint32_t> passed;
  // An interaction: whether its regions met.
  bool pass = false;
  // The sender's regions as sent, for a callback that conveys them; null when none.
  std::shared_ptr<const RemoteUpdateRegionSetCopy> sent;
};

}  // namespace zorv
