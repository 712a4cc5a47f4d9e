// Fuzzes the federate state image as a federation restore reads it: the LRC's own block at the
// head, then the block of held messages at the end. Whatever decodes must encode again to the
// size it reports, and that form must be a fixed point of decode and encode. The blocks of the
// components between them have targets of their own (records, regions, queues).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lrc/core/ImageHead.h"
#include "lrc/core/SaveRestoreLRC.h"
#include "messages/RTImessageFactory.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A factory that rebuilds messages without a transport and logs nothing.
class QuietFactory : public zorv::RTImessageFactory {
 public:
  QuietFactory() : RTImessageFactory(nullptr, nullptr, nullptr, true, true) {}

 protected:
  unsigned putToFederate(const char*, unsigned, unsigned, unsigned, unsigned, unsigned) override { return 0; }
  unsigned putToFederates(const char*, unsigned, std::vector<unsigned>&, unsigned, unsigned, unsigned) override {
    return 0;
  }
  unsigned putToAbonent(const char*, unsigned, const libtransport::sAbonentID_t&, unsigned, unsigned) override {
    return 0;
  }
  unsigned putToAbonents(const char*, unsigned, std::vector<libtransport::sAbonentID_t>&, unsigned,
                         unsigned) override {
    return 0;
  }
};

void head(const Bytes& data) {
  zorv::ImageHead first;
  zorv::ImageHead::Fault fault;
  const std::uint32_t used = first.decode(data.data(), static_cast<std::uint32_t>(data.size()), fault);
  if (used == 0) {
    if (fault.text == 0) std::abort();
    return;
  }
  if (used > data.size()) std::abort();
  if (first.federate == 0 || first.federate > 1000 || first.joinedHandles.size() != first.joinedNames.size())
    std::abort();
  Bytes again(first.encodedSize());
  if (again.empty() || first.encode(again.data(), static_cast<std::uint32_t>(again.size())) != again.size())
    std::abort();
  zorv::ImageHead second;
  if (second.decode(again.data(), static_cast<std::uint32_t>(again.size()), fault) != again.size()) std::abort();
  Bytes third(second.encodedSize());
  if (second.encode(third.data(), static_cast<std::uint32_t>(third.size())) != third.size() || third != again)
    std::abort();
}

void held(const Bytes& data) {
  static QuietFactory factory;
  zorv::SaveRestoreLRC first(2, nullptr, L"fuzz");
  const std::uint32_t used = first.restore(data.data(), static_cast<std::uint32_t>(data.size()), &factory);
  if (used == 0) {
    if (first.heldCount() != 0) std::abort();
    return;
  }
  if (used > data.size() || used < zorv::SaveRestoreLRC::kHeadSize) std::abort();
  Bytes again(first.savedSize());
  if (first.save(again.data(), static_cast<std::uint32_t>(again.size())) != again.size()) std::abort();
  zorv::SaveRestoreLRC second(2, nullptr, L"fuzz");
  if (second.restore(again.data(), static_cast<std::uint32_t>(again.size()), &factory) != again.size()) std::abort();
  Bytes third(second.savedSize());
  if (second.save(third.data(), static_cast<std::uint32_t>(third.size())) != third.size() || third != again)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the block; the signatures are put in front so that the fuzzer
  // starts past them.
  const bool isHead = (data[0] & 1) == 0;
  const bool signed_ = (data[0] & 2) == 0;
  Bytes body;
  if (signed_) {
    const char* signature = isHead ? zorv::ImageHead::SIGNATURE : zorv::SaveRestoreLRC::SAVE_SIGNATURE;
    const std::size_t n = isHead ? sizeof zorv::ImageHead::SIGNATURE : sizeof zorv::SaveRestoreLRC::SAVE_SIGNATURE;
    body.assign(signature, signature + n);
  }
  body.insert(body.end(), data + 1, data + size);
  if (isHead)
    head(body);
  else
    held(body);
  return 0;
}
