// Fuzzes what the module list reads from outside: serialised FDD fragments (sealed here with
// a correct length word and CRC so that the input reaches the string and model decoders), key
// lists and module texts. The first byte chooses the form. Whatever is accepted must write
// itself back to the same bytes; merging and the extension check must not fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FOMmoduleList.h"
#include "runtime/CRC32.h"

namespace {

void fragment(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> form(size + 8);
  const std::uint32_t length = static_cast<std::uint32_t>(form.size());
  std::memcpy(form.data(), &length, 4);
  if (size) std::memcpy(form.data() + 4, data, size);
  zorv::CRC32 crc;
  const std::uint32_t seal = crc.calc(form.data(), length - 4);
  std::memcpy(form.data() + length - 4, &seal, 4);

  zorv::FDDfragment f(form.data(), length, nullptr, nullptr);
  if (!f.isValid()) return;
  std::vector<std::uint8_t> again(f.getSerializedSize());
  if (again.size() != form.size() ||
      f.getSerialized(again.data(), static_cast<unsigned>(again.size())) != static_cast<int>(again.size()) ||
      again != form || f.getSerializedCRC() != seal)
    std::abort();
  zorv::FDDfragment copy(f);
  try {
    copy.isValidExtensionOf(f);
    copy.merge(f);
  } catch (const std::wstring&) {
  }
  zorv::FDDdataModel empty(nullptr, nullptr);
  zorv::FDDfragment into(empty);
  try {
    into.merge(f);
    f.isValidExtensionOf(into);
  } catch (const std::wstring&) {
  }
  std::vector<std::uint8_t> merged(into.getSerializedSize());
  into.getSerialized(merged.data(), static_cast<unsigned>(merged.size()));
}

void keyList(const std::uint8_t* data, std::size_t size) {
  zorv::FOMmoduleList list(data, static_cast<std::uint32_t>(size), nullptr, nullptr);
  std::vector<std::uint8_t> keys(list.getEncodedKeyLength());
  if (list.encodeKeys(keys.data(), static_cast<std::uint32_t>(keys.size())) != static_cast<int>(keys.size()))
    std::abort();
  // A list read whole writes back what it read, count included.
  if (list.getStatus() == 0 && (keys.size() > size || std::memcmp(keys.data(), data, keys.size()) != 0)) std::abort();
  for (int i = list.getNextModule(-1); i >= 0; i = list.getNextModule(i)) list.getEncodedKeyLength(i);
}

void moduleText(const std::uint8_t* data, std::size_t size) {
  zorv::FOMmoduleList::ModuleInfo key;
  const std::uint32_t used = zorv::FOMmoduleList::decodeKey(data, static_cast<std::uint32_t>(size), key);
  if (used == 0) return;
  std::vector<std::uint8_t> keys(4 + used);
  const std::uint32_t one = 1;
  std::memcpy(keys.data(), &one, 4);
  std::memcpy(keys.data() + 4, data, used);
  zorv::FOMmoduleList list(keys.data(), static_cast<std::uint32_t>(keys.size()), nullptr, nullptr);
  if (!list.setEncodedModule(data, static_cast<std::uint32_t>(size))) return;
  std::vector<std::uint8_t> text(list.getEncodedModuleLength(0));
  if (text.size() != size ||
      list.getEncodedModule(0, text.data(), static_cast<std::uint32_t>(text.size())) != static_cast<int>(size) ||
      std::memcmp(text.data(), data, size) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  switch (data[0] % 3) {
    case 0: fragment(data + 1, size - 1); break;
    case 1: keyList(data + 1, size - 1); break;
    default: moduleText(data + 1, size - 1); break;
  }
  return 0;
}
