// Fuzzes the saved forms of the federate's records, as a federation restore reads them. The
// first byte chooses the record; the rest is its saved form. Whatever restores must save again
// to the size it reports, and that form must be a fixed point of restore and save.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fdd/FDDmanager.h"
#include "lrc/ddm/AttributeInstanceDDMinfo.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/IntClassPublicationLRC.h"
#include "lrc/objects/IntClassSubscriptionLRC.h"
#include "lrc/objects/ObjectClassPublication.h"
#include "lrc/objects/ObjectClassSubscriptionLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Object classes 1 A [2 attributes], 2 A.C [3], 3 B []; interaction classes 1 I, 2 I.J; three
// update rates.
const zorv::FDDmanager& fdd() {
  // Built once, on the first call, and shared by all later inputs. The reference handed out is
  // const, so records restored from one input are checked against the same classes as those of the
  // next.
  static const std::unique_ptr<zorv::FDDmanager> made = [] {
    using V = std::vector<std::wstring>;
    zorv::FDDdataModel m(nullptr, nullptr);
    // The counts must match what is added below: 4 object classes, 3 interaction classes, 1 + 2 +
    // 3 + 0 = 6 attributes, no parameters or dimensions, and 3 update rates.
    m.prepareToAddData(4, 3, 6, 0, 0, 3);
    m.addUpdateRate(L"slow", 1.0);
    m.addUpdateRate(L"fast", 60.0);
    // A rate that is positive but extreme: its period, 1 / 1e-300 = 1e300, still fits a double but
    // no integer type.
    m.addUpdateRate(L"dust", 1e-300);
    m.fixDimensions();
    std::uint32_t h = 0;
    m.addObjectClass(L"HLAobjectRoot", false, 1, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, h);
    // The first argument is the class handle, written as a literal rather than taken from h. It
    // relies on handles following the order of the addObjectClass calls: root 0, A 1, C 2, B 3.
    // Reordering the calls would put attributes on the wrong class.
    m.setAttributeProperties(0, L"HLAprivilegeToDeleteObject", L"HLAreliable", V{}, 0, 2);
    m.addObjectClass(L"A", false, 2, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, h);
    m.setAttributeProperties(1, L"a1", L"HLAbestEffort", V{}, 0, 1);
    m.setAttributeProperties(1, L"a2", L"HLAreliable", V{}, 0, 2);
    m.addObjectClass(L"C", false, 3, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 1, h);
    m.setAttributeProperties(2, L"c1", L"HLAreliable", V{}, 0, 1);
    m.setAttributeProperties(2, L"c2", L"HLAreliable", V{}, 0, 1);
    m.setAttributeProperties(2, L"c3", L"HLAreliable", V{}, 0, 1);
    // A class with no attributes, so that a record can name a valid class that has none.
    m.addObjectClass(L"B", false, 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, h);
    m.addInteractionClass(L"HLAinteractionRoot", 0, zorv::HLA_SHARING_NEITHER, L"HLAreliable", 1, V{}, 0, h);
    m.addInteractionClass(L"I", 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAbestEffort", 2, V{}, 0, h);
    m.addInteractionClass(L"J", 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAreliable", 1, V{}, 1, h);
    return std::make_unique<zorv::FDDmanager>(true, &m);
  }();
  return *made;
}

// Saves the record into an exact buffer; aborts unless the save fills it.
template <typename Record>
Bytes saveExactly(const Record& r) {
  Bytes out(r.savedSize());
  if (r.save(out.data(), static_cast<std::uint32_t>(out.size())) != out.size()) std::abort();
  return out;
}

// The input itself is not compared with the first save, since a restore may accept bytes that save
// back differently. The comparison is between the two saves. The second record must be a separate
// object, so that it gets its state from the saved bytes alone.
template <typename Record, typename Restore>
void roundTrip(Record& first, Record& second, const Bytes& data, Restore restore) {
  const std::uint32_t used = restore(first, data.data(), static_cast<std::uint32_t>(data.size()));
  // Zero means the record refused the bytes, which is a normal outcome.
  if (used == 0) return;
  // Fewer bytes than given may be used, as input can trail after the record; the record's own
  // saved form must be used up entirely.
  if (used > data.size()) std::abort();
  const Bytes again = saveExactly(first);
  if (restore(second, again.data(), static_cast<std::uint32_t>(again.size())) != again.size()) std::abort();
  if (saveExactly(second) != again) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Bytes body(data + 1, data + size);
  const zorv::FDDmanager& f = fdd();
  switch (data[0] % 8) {
    case 0: {
      zorv::AttributeInstance a, b;
      roundTrip(a, b, body, [&](zorv::AttributeInstance& r, const void* p, std::uint32_t n) { return r.restore(p, n, f); });
      break;
    }
    case 1: {
      // This record is made by a factory that reports its length through consumed, so roundTrip's
      // steps are written out here. A null result must come with a count of zero.
      std::uint32_t consumed = 0;
      std::unique_ptr<zorv::ObjectInstanceLRC> o(
          zorv::ObjectInstanceLRC::createFromSaved(body.data(), static_cast<std::uint32_t>(body.size()), f, consumed));
      if (!o) {
        if (consumed != 0) std::abort();
        break;
      }
      if (consumed == 0 || consumed > body.size()) std::abort();
      const Bytes again = saveExactly(*o);
      std::unique_ptr<zorv::ObjectInstanceLRC> p(
          zorv::ObjectInstanceLRC::createFromSaved(again.data(), static_cast<std::uint32_t>(again.size()), f, consumed));
      if (!p || consumed != again.size() || saveExactly(*p) != again) std::abort();
      break;
    }
    case 2: {
      // The two start from different interaction classes, so a constructor value that outlived the
      // restore and reached the saved bytes would make the forms differ.
      zorv::IntClassPublicationLRC a(f, 1), b(f, 2);
      roundTrip(a, b, body, [](zorv::IntClassPublicationLRC& r, const void* p, std::uint32_t n) { return r.restore(p, n); });
      break;
    }
    case 3: {
      zorv::IntClassSubscriptionLRC a, b;
      roundTrip(a, b, body, [](zorv::IntClassSubscriptionLRC& r, const void* p, std::uint32_t n) { return r.restore(p, n); });
      break;
    }
    case 4: {
      zorv::ObjectClassSubscriptionLRC a, b;
      roundTrip(a, b, body,
                [](zorv::ObjectClassSubscriptionLRC& r, const void* p, std::uint32_t n) { return r.restore(p, n); });
      break;
    }
    case 5: {
      zorv::OwnedAttributeInstanceDDMinfo a, b;
      roundTrip(a, b, body,
                [](zorv::OwnedAttributeInstanceDDMinfo& r, const void* p, std::uint32_t n) { return r.restore(p, n); });
      break;
    }
    case 6: {
      zorv::ObjectClassPublication a, b;
      roundTrip(a, b, body, [](zorv::ObjectClassPublication& r, const void* p, std::uint32_t n) { return r.restore(p, n); });
      break;
    }
    // Reached only for remainder 7, for example first byte 15.
    default: {
      zorv::UnownedAttributeInstanceDDMinfo a, b;
      roundTrip(a, b, body,
                [](zorv::UnownedAttributeInstanceDDMinfo& r, const void* p, std::uint32_t n) { return r.restore(p, n); });
      break;
    }
  }
  return 0;
}
