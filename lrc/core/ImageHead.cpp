// The LRC's own block of the federate state image.
#include "lrc/core/ImageHead.h"

#include <cstring>

#include "runtime/ByteReader.h"
#include "runtime/Utilities.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {
constexpr std::uint32_t kMaxFederate = 1000;
constexpr std::size_t kMaxCount = 0xFFFF;
}  // namespace

// A real block takes at least 20 bytes, so 0 is free to signal failure.
std::uint32_t ImageHead::encodedSize() const {
  if (syncPoints.size() > kMaxCount || joinedHandles.size() > kMaxCount || joinedNames.size() > kMaxCount) return 0;
  // Fixed part: signature 8, federate 4, switches and components 1 each, three counts of 2 make
  // 20. A new field in encode must be added here too.
  std::uint64_t size = 20 + getWstringEncodedLength(federateName);
  for (const std::wstring& label : syncPoints) size += getWstringEncodedLength(label);
  size += 2 * static_cast<std::uint64_t>(joinedHandles.size());
  for (const std::wstring& name : joinedNames) size += getWstringEncodedLength(name);
  // The sum is 64 bits wide so that a total beyond 32 bits is noticed instead of wrapping.
  return size > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(size);
}

std::uint32_t ImageHead::encode(void* buffer, std::uint32_t capacity) const {
  const std::uint32_t size = encodedSize();
  if (size == 0 || !buffer || size > capacity) return 0;
  // The writer is limited to the computed size, not to the caller's larger capacity.
  ByteWriter w(buffer, size);
  w.writeBytes(SIGNATURE, sizeof SIGNATURE);
  w.write(federate);
  w.writeWstring(federateName);
  w.write(switches);
  w.write(components);
  w.write(static_cast<std::uint16_t>(syncPoints.size()));
  for (const std::wstring& label : syncPoints) w.writeWstring(label);
  w.write(static_cast<std::uint16_t>(joinedHandles.size()));
  for (std::uint32_t handle : joinedHandles) w.write(static_cast<std::uint16_t>(handle));
  w.write(static_cast<std::uint16_t>(joinedNames.size()));
  for (const std::wstring& name : joinedNames) w.writeWstring(name);
  // Catches encodedSize and the writes above disagreeing; the buffer may then already hold part of
  // a block.
  return w.ok() && w.offset() == size ? size : 0;
}

// Reads fields in encode's order straight into the members, so after a failure the object may mix
// new and old values and should be discarded.
std::uint32_t ImageHead::decode(const void* data, std::uint32_t length, Fault& fault) {
  auto fail = [&](unsigned text, const char* part) {
    fault.text = text;
    fault.part = part;
    return 0u;
  };
  // The length test comes first so that memcmp stays inside the data; the compared 8 bytes include
  // the terminating zero.
  if (!data || length < sizeof SIGNATURE || std::memcmp(data, SIGNATURE, sizeof SIGNATURE) != 0)
    return fail(ltxt::SAVED_BLOCK_SIGNATURE, nullptr);
  ByteReader r(data, length);
  r.skip(sizeof SIGNATURE);
  if (!r.read(federate) || !r.readWstring(federateName) || !r.read(switches) || !r.read(components))
    return fail(ltxt::SAVED_BLOCK_DAMAGED, "federate");
  if (federate == 0 || federate > kMaxFederate) return fail(ltxt::SAVED_BLOCK_UNUSABLE, "federate");
  std::uint16_t count = 0;
  if (!r.read(count)) return fail(ltxt::SAVED_BLOCK_DAMAGED, "syncpoints");
  syncPoints.clear();
  for (std::uint16_t k = 0; k < count; ++k) {
    std::wstring label;
    if (!r.readWstring(label)) return fail(ltxt::SAVED_BLOCK_DAMAGED, "syncpoint");
    syncPoints.insert(std::move(label));
  }
  // Each handle takes two bytes: with 9 left, 9 / 2 allows 4, so a count of 5 is refused. This is
  // why the read in the loop needs no check of its own.
  if (!r.read(count) || count > r.remaining() / 2) return fail(ltxt::SAVED_BLOCK_DAMAGED, "fedids");
  joinedHandles.clear();
  for (std::uint16_t k = 0; k < count; ++k) {
    std::uint16_t handle = 0;
    r.read(handle);
    if (handle == 0 || handle > kMaxFederate) return fail(ltxt::SAVED_BLOCK_UNUSABLE, "fedids");
    joinedHandles.push_back(handle);
  }
  if (!r.read(count)) return fail(ltxt::SAVED_BLOCK_DAMAGED, "fednames");
  // Handles and names are matched by index, so unequal counts would leave entries without a
  // partner.
  if (count != joinedHandles.size()) return fail(ltxt::SAVED_BLOCK_UNUSABLE, "fednames");
  joinedNames.clear();
  for (std::uint16_t k = 0; k < count; ++k) {
    std::wstring name;
    if (!r.readWstring(name)) return fail(ltxt::SAVED_BLOCK_DAMAGED, "fednames");
    joinedNames.push_back(std::move(name));
  }
  // The data may be longer than this block; the offset tells the caller where the rest begins.
  return static_cast<std::uint32_t>(r.offset());
}

}  // namespace zorv
