// FDD fragment: construction from a data model or from its serialised form, the serialised
// form itself and the completeness test. Building from a module is FDDfragmentModule.cpp,
// the extension check and the merge FDDfragmentMerge.cpp.
#include "fdd/FDDfragment.h"

#include <cstring>
#include <vector>

#include "fdd/FDDdataModelInternal.h"
#include "runtime/ByteReader.h"
#include "runtime/CRC32.h"

namespace zorv {

namespace {
constexpr std::uint32_t kEnvelope = 12;  // length word, part mask, CRC-32
}  // namespace

FDDfragment::FDDfragment(const FDDdataModel& model)
    : FDDdataModel(model), m_modified(false), m_valid(true), m_partMask(kAllParts) {}

FDDfragment::FDDfragment(const void* data, std::uint32_t length, Logger* logger, ResourceManager* resources)
    : FDDdataModel(logger, resources) {
  readSerialized(data, length);
}

FDDfragment::~FDDfragment() = default;

void FDDfragment::readSerialized(const void* data, std::uint32_t length) {
  if (data == nullptr || length < 8) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t total = 0;
  std::memcpy(&total, bytes, 4);
  if (total > length) return;
  std::memcpy(&m_partMask, bytes + 4, 4);
  // Room for the head, two empty strings and the CRC at least.
  if (total < kEnvelope + 4) return;
  // The seal first: a corrupted form is never parsed. Bytes after L are not looked at.
  std::uint32_t stored = 0;
  std::memcpy(&stored, bytes + total - 4, 4);
  CRC32 crc;
  if (crc.calc(bytes, total - 4) != stored) return;

  ByteReader r(bytes, total - 4);
  r.skip(8);
  std::wstring name, version;
  if (!fddimpl::readCanonicalWstring(r, name) || !fddimpl::readCanonicalWstring(r, version)) return;
  // The model must fill the room up to the CRC exactly: nothing may sit between them.
  const std::uint32_t room = static_cast<std::uint32_t>(r.remaining());
  if (room == 0) return;
  const std::uint32_t consumed = decode(r.current(), room);
  if (consumed == 0 || consumed != room) return;
  m_name = std::move(name);
  m_version = std::move(version);
  m_packedLength = total;
  m_crc = stored;
  m_valid = true;
}

bool FDDfragment::isCompleteFDD(bool allSwitches) const {
  const std::uint32_t required = allSwitches ? kAllParts : kRequiredParts;
  return m_valid && (m_partMask & required) == required && firstDimensionNamedOnly().empty() &&
         !hasTransportationNamedOnly();
}

// ---- Serialised form ------------------------------------------------------------------------

void FDDfragment::countPackedLength() {
  const std::uint64_t n = std::uint64_t(getEncodedLength()) + getWstringEncodedLength(m_name) +
                          getWstringEncodedLength(m_version) + kEnvelope;
  m_packedLength = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::uint32_t>(n);
}

unsigned FDDfragment::getSerializedSize() {
  if (m_packedLength == 0) countPackedLength();
  return m_packedLength;
}

int FDDfragment::getSerialized(void* buffer, unsigned size) {
  const std::uint32_t length = getSerializedSize();
  if (buffer == nullptr || size < length) return -static_cast<int>(length);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  ByteWriter w(out, length - 4);
  w.write(length);
  w.write(m_partMask);
  w.writeWstring(m_name);
  w.writeWstring(m_version);
  if (!w.ok()) return -static_cast<int>(w.offset());
  const std::uint32_t head = static_cast<std::uint32_t>(w.offset());
  const std::uint32_t block = encode(out + head, length - 4 - head);
  const std::uint32_t written = head + block;
  if (block == 0 || written + 4 != length) return -static_cast<int>(written);
  CRC32 crc;
  m_crc = crc.calc(out, length - 4);
  std::memcpy(out + length - 4, &m_crc, 4);
  return static_cast<int>(length);
}

std::uint32_t FDDfragment::getSerializedCRC() {
  if (!m_valid) return 0;
  if (m_crc != 0) return m_crc;
  const std::uint32_t length = getSerializedSize();
  std::vector<unsigned char> scratch(length);
  if (getSerialized(scratch.data(), length) != static_cast<int>(length)) return 0;
  return m_crc;
}

}  // namespace zorv
