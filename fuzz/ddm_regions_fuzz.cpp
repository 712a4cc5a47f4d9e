// Region messages (the bodies of 128 and 129, applied to another federate's record) and the
// saved blocks of the region records and of the whole DDM block, from arbitrary bytes. The
// first byte chooses the reader; after each run the record's webs are walked.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "lrc/ddm/DDM.h"
#include "lrc/ddm/RegionCopies.h"

namespace {

void walk(const zorv::AnotherFederateRegions& record) {
  for (const auto& e : record.updateRegionSets())
    for (const zorv::RemoteRegionRealization* r : e.second->getRealizations()) {
      if (record.findRegionRealization(r->getIdentifier()) != r) __builtin_trap();
      if (r->getRegion() && r->getRegion()->getRealizations().empty()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t kind = data[0] % 6;
  const std::uint8_t* body = data + 1;
  const std::uint32_t length = static_cast<std::uint32_t>(size - 1);
  switch (kind) {
    case 0: {
      // A regions update, applied after a set made from the same bytes.
      zorv::AnotherFederateRegions record;
      zorv::SetHeaderForm header;
      zorv::RealizationPairs pairs;
      const char* why = "";
      auto* set = new zorv::RemoteUpdateRegionSet(7, 1, 0, nullptr);
      record.addUpdateRegionSet(set);
      if (zorv::readUpdateRegionSet(body, length, header, pairs, why)) {
        std::set<zorv::RemoteUpdateRegionSet*> changed;
        record.modifyUpdateRegionSet(set, header.version, header.count, header.attributes, pairs, changed);
        record.modifyUpdateRegionSet(set, header.version + 1, header.count, header.attributes, pairs, changed);
        pairs.resize(pairs.size() / 2);
        record.modifyUpdateRegionSet(set, header.version + 2, header.count, header.attributes, pairs, changed);
      }
      std::vector<zorv::RegionForm> forms;
      if (zorv::readRegionsUpdate(body, length, forms, why)) {
        std::set<zorv::RemoteUpdateRegionSet*> changed;
        record.modifyRegions(forms, changed);
      }
      walk(record);
      break;
    }
    case 1: {
      zorv::RemoteUpdateRegionSetCopy copy(length, body, {1, 2, 3});
      (void)copy.countRegions();
      break;
    }
    case 2: {
      zorv::DDM ddm(nullptr);
      ddm.restore(body, length);
      break;
    }
    case 3: {
      zorv::RemoteRegionList list;
      zorv::DDM ddm(nullptr);
      list.restore(body, length, &ddm, nullptr);
      break;
    }
    case 4: {
      std::uint32_t used = 0;
      delete zorv::Region::createFromSaved(body, length, used);
      break;
    }
    default: {
      zorv::DDM ddm(nullptr);
      std::uint32_t used = 0;
      delete zorv::SubscriptionRegionSet::createFromSaved(body, length, &ddm, used);
      delete zorv::IntSubscriptionRegionSet::createFromSaved(body, length, &ddm, used);
      delete zorv::UpdateRegionSet::createFromSaved(body, length, &ddm, used);
      break;
    }
  }
  return 0;
}
