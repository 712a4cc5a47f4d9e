#include "messages/MsgEnvLists.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "messages/WireFormat.h"
#include "runtime/Utilities.h"

namespace zorv {

namespace {

constexpr std::size_t kMaxEntries = 0xFFFF;

// Appends with the room growing in steps; false when the 16-bit count is exhausted.
template <typename T>
bool append(std::vector<T>& entries, T&& entry, std::size_t step) {
  if (entries.size() >= kMaxEntries) return false;
  if (entries.size() == entries.capacity()) entries.reserve(entries.capacity() + step);
  entries.push_back(std::move(entry));
  return true;
}

// Room for the entries a count announces, but never more than the bytes can hold.
template <typename T>
void presize(std::vector<T>& entries, unsigned count, const ByteReader& in, std::size_t smallestEntry) {
  entries.reserve(std::min<std::size_t>(count, in.remaining() / smallestEntry));
}

std::uint16_t u16(unsigned value) { return static_cast<std::uint16_t>(value); }
std::uint32_t u32(unsigned value) { return value; }

unsigned read16(ByteReader& in) {
  std::uint16_t v = 0;
  in.read(v);
  return v;
}

unsigned read32(ByteReader& in) {
  std::uint32_t v = 0;
  in.read(v);
  return v;
}

}  // namespace

// ---- common ----

bool MsgEnvList::readName(ByteReader& in, std::wstring& out) {
  if (!in.ok()) return false;
  std::size_t n = wire::readName(in.current(), in.remaining(), out);
  if (n == 0) {
    in.fail();
    return false;
  }
  return in.skip(n);
}

std::size_t MsgEnvList::nameSize(const std::wstring& text) { return getWstringEncodedLength(text); }

unsigned MsgEnvList::packedSize() {
  if (m_packedSize == 0) {
    std::size_t size = fixedSize();
    for (unsigned i = 0, n = entryCount(); i < n; ++i) size += entrySize(i);
    size += trailerSize();
    m_packedSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(size);
  }
  return m_packedSize;
}

const char* MsgEnvList::pack() {
  if (m_buffer) return m_buffer.get();
  unsigned size = packedSize();
  if (size == 0xFFFFFFFFu) return nullptr;
  m_buffer.reset(new (std::nothrow) char[size]);
  if (!m_buffer) return nullptr;
  packHeader(m_buffer.get());
  ByteWriter out(m_buffer.get() + kHeaderSize, size - kHeaderSize);
  writeFixed(out);
  for (unsigned i = 0, n = entryCount(); i < n; ++i) writeEntry(out, i);
  writeTrailer(out);
  return m_buffer.get();
}

// ---- 204: attributes of one object instance ----

MsgEnvFedObjectAttrList::MsgEnvFedObjectAttrList(TransportationTypeExt transportation,
                                                 unsigned federation, unsigned federate, unsigned object,
                                                 unsigned reserve)
    : MsgEnvList(TYPE_204, transportation, federation, federate), m_object(object) {
  m_entries.reserve(reserve);
}

MsgEnvFedObjectAttrList::MsgEnvFedObjectAttrList(const void* bytes, unsigned length,
                                                 const libtransport::sAbonentID_t& sender)
    : MsgEnvList(bytes, length, sender) {
  if (!bytes || length < fixedSize()) {
    invalidate();
    return;
  }
  ByteReader in(bytes, length);
  in.skip(kHeaderSize);
  m_object = read32(in);
  unsigned count = read16(in);
  presize(m_entries, count, in, 14);
  parseEntries(in, count, [this](ByteReader& r) {
    Entry e;
    e.attribute = read32(r);
    e.flags = read16(r);
    e.value1 = read16(r);
    e.value2 = read16(r);
    e.value3 = read16(r);
    if (!readName(r, e.name)) return false;
    m_entries.push_back(std::move(e));
    return true;
  });
}

bool MsgEnvFedObjectAttrList::addAttrProp(unsigned attribute, const std::wstring& name, OwnershipType ownership,
                                          ScopeType scope, unsigned value1, unsigned value2, unsigned value3,
                                          bool flag) {
  if (isPacked()) return false;
  Entry e;
  e.attribute = attribute;
  e.name = name;
  if (ownership == OWNERSHIP_OWNED) e.flags |= 0x1;
  if (ownership == OWNERSHIP_ACQUIRING) e.flags |= 0x2;
  if (scope == SCOPE_IN) e.flags |= 0x10;
  if (scope == SCOPE_OUT_WITH_REGION) e.flags |= 0x20;
  if (flag) e.flags |= 0x100;
  e.value1 = value1;
  e.value2 = value2;
  e.value3 = value3;
  if (!append(m_entries, std::move(e), 10)) return false;
  markStale();
  return true;
}

bool MsgEnvFedObjectAttrList::getAttrProp(unsigned index, unsigned& attribute, std::wstring& name,
                                          OwnershipType& ownership, ScopeType& scope, unsigned& value1,
                                          unsigned& value2, unsigned& value3, bool& flag) const {
  if (index >= m_entries.size()) return false;
  const Entry& e = m_entries[index];
  attribute = e.attribute;
  name = e.name;
  ownership = (e.flags & 0x1) ? OWNERSHIP_OWNED : (e.flags & 0x2) ? OWNERSHIP_ACQUIRING : OWNERSHIP_NOT_OWNED;
  scope = (e.flags & 0x10) ? SCOPE_IN : (e.flags & 0x20) ? SCOPE_OUT_WITH_REGION : SCOPE_OUT;
  value1 = e.value1;
  value2 = e.value2;
  value3 = e.value3;
  flag = (e.flags & 0x100) != 0;
  return true;
}

std::size_t MsgEnvFedObjectAttrList::entrySize(unsigned index) const { return 12 + nameSize(m_entries[index].name); }

void MsgEnvFedObjectAttrList::writeFixed(ByteWriter& out) const {
  out.write(u32(m_object));
  out.write(u16(entryCount()));
}

void MsgEnvFedObjectAttrList::writeEntry(ByteWriter& out, unsigned index) const {
  const Entry& e = m_entries[index];
  out.write(u32(e.attribute));
  out.write(u16(e.flags));
  out.write(u16(e.value1));
  out.write(u16(e.value2));
  out.write(u16(e.value3));
  out.writeWstring(e.name);
}

// ---- 192, 196: attributes of one object class ----

MsgEnvFedClassAttrList::MsgEnvFedClassAttrList(MessageType type, TransportationTypeExt transportation,
                                               unsigned federation, unsigned federate, unsigned objectClass,
                                               unsigned reserve)
    : MsgEnvList(type, transportation, federation, federate), m_class(objectClass) {
  m_entries.reserve(reserve);
}

MsgEnvFedClassAttrList::MsgEnvFedClassAttrList(const void* bytes, unsigned length,
                                               const libtransport::sAbonentID_t& sender)
    : MsgEnvList(bytes, length, sender) {
  if (!bytes || length < fixedSize()) {
    invalidate();
    return;
  }
  ByteReader in(bytes, length);
  in.skip(kHeaderSize);
  m_class = read16(in);
  unsigned count = read16(in);
  presize(m_entries, count, in, 10);
  parseEntries(in, count, [this](ByteReader& r) {
    Entry e;
    e.attribute = read32(r);
    e.flag = read16(r) != 0;
    e.value = read16(r);
    if (!readName(r, e.name)) return false;
    m_entries.push_back(std::move(e));
    return true;
  });
}

bool MsgEnvFedClassAttrList::addAttrProp(unsigned attribute, const std::wstring& name, bool flag, unsigned value) {
  if (isPacked()) return false;
  Entry e;
  e.attribute = attribute;
  e.name = name;
  e.flag = flag;
  e.value = value;
  if (!append(m_entries, std::move(e), 10)) return false;
  markStale();
  return true;
}

bool MsgEnvFedClassAttrList::getAttrProp(unsigned index, unsigned& attribute, std::wstring& name) const {
  if (index >= m_entries.size()) return false;
  attribute = m_entries[index].attribute;
  name = m_entries[index].name;
  return true;
}

bool MsgEnvFedClassAttrList::getAttrProp(unsigned index, unsigned& attribute, std::wstring& name, bool& flag,
                                         unsigned& value) const {
  if (!getAttrProp(index, attribute, name)) return false;
  flag = m_entries[index].flag;
  value = m_entries[index].value;
  return true;
}

std::size_t MsgEnvFedClassAttrList::entrySize(unsigned index) const { return 8 + nameSize(m_entries[index].name); }

void MsgEnvFedClassAttrList::writeFixed(ByteWriter& out) const {
  out.write(u16(m_class));
  out.write(u16(entryCount()));
}

void MsgEnvFedClassAttrList::writeEntry(ByteWriter& out, unsigned index) const {
  const Entry& e = m_entries[index];
  out.write(u32(e.attribute));
  out.write(u16(e.flag ? 1 : 0));
  out.write(u16(e.value));
  out.writeWstring(e.name);
}

// ---- 190, 194: object classes ----

MsgEnvFedObjClassList::MsgEnvFedObjClassList(MessageType type, TransportationTypeExt transportation,
                                             unsigned federation, unsigned federate, unsigned reserve)
    : MsgEnvList(type, transportation, federation, federate) {
  m_entries.reserve(reserve);
}

MsgEnvFedObjClassList::MsgEnvFedObjClassList(const void* bytes, unsigned length,
                                             const libtransport::sAbonentID_t& sender)
    : MsgEnvList(bytes, length, sender) {
  if (!bytes || length < fixedSize()) {
    invalidate();
    return;
  }
  ByteReader in(bytes, length);
  in.skip(kHeaderSize);
  unsigned count = read16(in);
  presize(m_entries, count, in, 8);
  parseEntries(in, count, [this](ByteReader& r) {
    Entry e;
    e.objectClass = read16(r);
    e.value1 = read16(r);
    e.value2 = read16(r);
    if (!readName(r, e.name)) return false;
    m_entries.push_back(std::move(e));
    return true;
  });
}

bool MsgEnvFedObjClassList::addClassProp(unsigned objectClass, const std::wstring& name, unsigned value1,
                                         unsigned value2) {
  if (isPacked()) return false;
  Entry e;
  e.objectClass = objectClass;
  e.name = name;
  e.value1 = value1;
  e.value2 = value2;
  if (!append(m_entries, std::move(e), 10)) return false;
  markStale();
  return true;
}

bool MsgEnvFedObjClassList::getClassProp(unsigned index, unsigned& objectClass, std::wstring& name,
                                         unsigned& value1) const {
  if (index >= m_entries.size()) return false;
  objectClass = m_entries[index].objectClass;
  name = m_entries[index].name;
  value1 = m_entries[index].value1;
  return true;
}

bool MsgEnvFedObjClassList::getClassProp(unsigned index, unsigned& objectClass, std::wstring& name,
                                         unsigned& value1, unsigned& value2) const {
  if (!getClassProp(index, objectClass, name, value1)) return false;
  value2 = m_entries[index].value2;
  return true;
}

std::size_t MsgEnvFedObjClassList::entrySize(unsigned index) const { return 6 + nameSize(m_entries[index].name); }

void MsgEnvFedObjClassList::writeFixed(ByteWriter& out) const { out.write(u16(entryCount())); }

void MsgEnvFedObjClassList::writeEntry(ByteWriter& out, unsigned index) const {
  const Entry& e = m_entries[index];
  out.write(u16(e.objectClass));
  out.write(u16(e.value1));
  out.write(u16(e.value2));
  out.writeWstring(e.name);
}

// ---- 198, 200: interaction classes ----

MsgEnvFedIntClassList::MsgEnvFedIntClassList(MessageType type, TransportationTypeExt transportation,
                                             unsigned federation, unsigned federate, unsigned reserve)
    : MsgEnvList(type, transportation, federation, federate) {
  m_entries.reserve(reserve);
}

MsgEnvFedIntClassList::MsgEnvFedIntClassList(const void* bytes, unsigned length,
                                             const libtransport::sAbonentID_t& sender)
    : MsgEnvList(bytes, length, sender) {
  if (!bytes || length < fixedSize()) {
    invalidate();
    return;
  }
  ByteReader in(bytes, length);
  in.skip(kHeaderSize);
  unsigned count = read16(in);
  presize(m_entries, count, in, 12);
  parseEntries(in, count, [this](ByteReader& r) {
    Entry e;
    e.interactionClass = read16(r);
    e.word = read32(r);
    e.value2 = read32(r);
    if (!readName(r, e.name)) return false;
    m_entries.push_back(std::move(e));
    return true;
  });
}

bool MsgEnvFedIntClassList::addClassProp(unsigned interactionClass, const std::wstring& name, bool flag,
                                         unsigned value1, unsigned value2) {
  if (isPacked()) return false;
  Entry e;
  e.interactionClass = interactionClass;
  e.name = name;
  e.word = (value1 & 0x7FFFFFFFu) | (flag ? 0x80000000u : 0u);
  e.value2 = value2;
  if (!append(m_entries, std::move(e), 10)) return false;
  markStale();
  return true;
}

bool MsgEnvFedIntClassList::getClassProp(unsigned index, unsigned& interactionClass, std::wstring& name, bool& flag,
                                         unsigned& value1, unsigned& value2) const {
  if (index >= m_entries.size()) return false;
  const Entry& e = m_entries[index];
  interactionClass = e.interactionClass;
  name = e.name;
  flag = (e.word & 0x80000000u) != 0;
  value1 = e.word & 0x7FFFFFFFu;
  value2 = e.value2;
  return true;
}

std::size_t MsgEnvFedIntClassList::entrySize(unsigned index) const { return 10 + nameSize(m_entries[index].name); }

void MsgEnvFedIntClassList::writeFixed(ByteWriter& out) const { out.write(u16(entryCount())); }

void MsgEnvFedIntClassList::writeEntry(ByteWriter& out, unsigned index) const {
  const Entry& e = m_entries[index];
  out.write(u16(e.interactionClass));
  out.write(u32(e.word));
  out.write(u32(e.value2));
  out.writeWstring(e.name);
}

// ---- 202: object instances ----

MsgEnvFedObjectList::MsgEnvFedObjectList(TransportationTypeExt transportation, unsigned federation,
                                         unsigned federate, unsigned reserve)
    : MsgEnvList(TYPE_202, transportation, federation, federate) {
  m_entries.reserve(reserve);
}

MsgEnvFedObjectList::MsgEnvFedObjectList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : MsgEnvList(bytes, length, sender) {
  if (!bytes || length < fixedSize()) {
    invalidate();
    return;
  }
  ByteReader in(bytes, length);
  in.skip(kHeaderSize);
  unsigned count = read16(in);
  presize(m_entries, count, in, 22);
  parseEntries(in, count, [this](ByteReader& r) {
    Entry e;
    e.object = read32(r);
    e.flags = read16(r);
    for (unsigned& v : e.values) v = read16(r);
    if (!readName(r, e.name1) || !readName(r, e.name2)) return false;
    m_entries.push_back(std::move(e));
    return true;
  });
}

bool MsgEnvFedObjectList::addObjectProp(unsigned object, const std::wstring& name1, const std::wstring& name2,
                                        bool bit0, bool bit1, unsigned value1, unsigned value2, unsigned value3,
                                        unsigned value4, unsigned value5, unsigned value6) {
  if (isPacked()) return false;
  Entry e;
  e.object = object;
  e.name1 = name1;
  e.name2 = name2;
  e.flags = (bit0 ? 1u : 0u) | (bit1 ? 2u : 0u);
  unsigned values[6] = {value1, value2, value3, value4, value5, value6};
  std::copy(values, values + 6, e.values);
  if (!append(m_entries, std::move(e), 10)) return false;
  markStale();
  return true;
}

bool MsgEnvFedObjectList::getObjectProp(unsigned index, unsigned& object, std::wstring& name1, std::wstring& name2,
                                        bool& bit0, bool& bit1, unsigned& value1, unsigned& value2,
                                        unsigned& value3, unsigned& value4, unsigned& value5,
                                        unsigned& value6) const {
  if (index >= m_entries.size()) return false;
  const Entry& e = m_entries[index];
  object = e.object;
  name1 = e.name1;
  name2 = e.name2;
  bit0 = (e.flags & 1) != 0;
  bit1 = (e.flags & 2) != 0;
  value1 = e.values[0];
  value2 = e.values[1];
  value3 = e.values[2];
  value4 = e.values[3];
  value5 = e.values[4];
  value6 = e.values[5];
  return true;
}

std::size_t MsgEnvFedObjectList::entrySize(unsigned index) const {
  return 18 + nameSize(m_entries[index].name1) + nameSize(m_entries[index].name2);
}

void MsgEnvFedObjectList::writeFixed(ByteWriter& out) const { out.write(u16(entryCount())); }

void MsgEnvFedObjectList::writeEntry(ByteWriter& out, unsigned index) const {
  const Entry& e = m_entries[index];
  out.write(u32(e.object));
  out.write(u16(e.flags));
  for (unsigned v : e.values) out.write(u16(v));
  out.writeWstring(e.name1);
  out.writeWstring(e.name2);
}

// ---- 160, 181: federates ----

MsgEnvFederateList::MsgEnvFederateList(TransportationTypeExt transportation, unsigned federation,
                                       unsigned federate, unsigned reserve)
    : MsgEnvList(TYPE_160, transportation, federation, federate) {
  m_entries.reserve(reserve);
}

MsgEnvFederateList::MsgEnvFederateList(TransportationTypeExt transportation, unsigned federation,
                                       unsigned federate, const std::wstring& name, const std::wstring& type,
                                       bool immediate, bool regulating, bool constrained,
                                       const std::wstring* timeText, const std::wstring* lookaheadText)
    : MsgEnvList(TYPE_181, transportation, federation, federate) {
  Entry e;
  e.federate = federate;
  e.flags = (immediate ? 1u : 0u) | (regulating ? 2u : 0u) | (constrained ? 4u : 0u);
  e.names[0] = name;
  e.names[1] = type;
  if (timeText) e.names[2] = *timeText;
  if (lookaheadText) e.names[3] = *lookaheadText;
  m_entries.reserve(1);
  m_entries.push_back(std::move(e));
}

MsgEnvFederateList::MsgEnvFederateList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : MsgEnvList(bytes, length, sender) {
  if (!bytes || length < fixedSize()) {
    invalidate();
    return;
  }
  ByteReader in(bytes, length);
  in.skip(kHeaderSize);
  unsigned count = read16(in);
  presize(m_entries, count, in, 12);
  auto readEntry = [this](ByteReader& r) {
    Entry e;
    e.federate = read16(r);
    e.flags = read16(r);
    for (std::wstring& text : e.names)
      if (!readName(r, text)) return false;
    m_entries.push_back(std::move(e));
    return true;
  };
  if (getType() != TYPE_181) {
    parseEntries(in, count, readEntry);
    return;
  }
  // One federate's answer: its entries, then what it may tell of its time.
  for (unsigned i = 0; i < count; ++i)
    if (!in.ok() || !readEntry(in)) {
      invalidate();
      return;
    }
  if (!in.ok()) {
    invalidate();
    return;
  }
  if (in.remaining() == 0) return;
  auto readTime = [&](std::vector<unsigned char>& out) {
    const unsigned n = read16(in);
    if (!in.ok() || in.remaining() < n) {
      in.fail();
      return;
    }
    const auto* p = static_cast<const unsigned char*>(in.current());
    out.assign(p, p + n);
    in.skip(n);
  };
  TimeReport report;
  readTime(report.logicalTime);
  report.closed = (read16(in) & 1u) != 0;
  report.waiting = read16(in);
  readTime(report.requested);
  readTime(report.earliestHeld);
  if (!in.ok() || in.remaining() != 0) {
    invalidate();
    return;
  }
  m_report = std::move(report);
}

bool MsgEnvFederateList::setTimeReport(TimeReport report) {
  if (isPacked() || m_type != TYPE_181) return false;
  for (const auto* time : {&report.logicalTime, &report.requested, &report.earliestHeld})
    if (time->size() > 0xFFFF) return false;
  m_report = std::move(report);
  markStale();
  return true;
}

std::size_t MsgEnvFederateList::trailerSize() const {
  if (!m_report) return 0;
  return 2 + m_report->logicalTime.size() + 2 + 2 + 2 + m_report->requested.size() + 2 +
         m_report->earliestHeld.size();
}

void MsgEnvFederateList::writeTrailer(ByteWriter& out) const {
  if (!m_report) return;
  auto writeTime = [&](const std::vector<unsigned char>& time) {
    out.write(u16(static_cast<unsigned>(time.size())));
    out.writeBytes(time.data(), time.size());
  };
  writeTime(m_report->logicalTime);
  out.write(u16(m_report->closed ? 1u : 0u));
  out.write(u16(m_report->waiting));
  writeTime(m_report->requested);
  writeTime(m_report->earliestHeld);
}

bool MsgEnvFederateList::addFederateProp(unsigned federate, const std::wstring& name1, const std::wstring& name2,
                                         bool bit1, bool bit2, const std::wstring* name3,
                                         const std::wstring* name4) {
  if (isPacked() || m_type == TYPE_181) return false;
  Entry e;
  e.federate = federate;
  e.flags = (bit1 ? 2u : 0u) | (bit2 ? 4u : 0u);
  e.names[0] = name1;
  e.names[1] = name2;
  if (name3) e.names[2] = *name3;
  if (name4) e.names[3] = *name4;
  if (!append(m_entries, std::move(e), 10)) return false;
  markStale();
  return true;
}

bool MsgEnvFederateList::getFederateProp(unsigned index, unsigned& federate, std::wstring& name1,
                                         std::wstring& name2, bool& bit1, bool& bit2, std::wstring& name3,
                                         std::wstring& name4) const {
  if (index >= m_entries.size()) return false;
  const Entry& e = m_entries[index];
  federate = e.federate;
  name1 = e.names[0];
  name2 = e.names[1];
  name3 = e.names[2];
  name4 = e.names[3];
  bit1 = (e.flags & 2) != 0;
  bit2 = (e.flags & 4) != 0;
  return true;
}

bool MsgEnvFederateList::getFederateProp(unsigned& federate, std::wstring& name1, std::wstring& name2, bool& bit0,
                                         bool& bit1, bool& bit2, std::wstring& name3, std::wstring& name4) const {
  if (m_type != TYPE_181 || m_entries.size() != 1) return false;
  bit0 = (m_entries[0].flags & 1) != 0;
  return getFederateProp(0, federate, name1, name2, bit1, bit2, name3, name4);
}

std::size_t MsgEnvFederateList::entrySize(unsigned index) const {
  std::size_t size = 4;
  for (const std::wstring& text : m_entries[index].names) size += nameSize(text);
  return size;
}

void MsgEnvFederateList::writeFixed(ByteWriter& out) const { out.write(u16(entryCount())); }

void MsgEnvFederateList::writeEntry(ByteWriter& out, unsigned index) const {
  const Entry& e = m_entries[index];
  out.write(u16(e.federate));
  out.write(u16(e.flags));
  for (const std::wstring& text : e.names) out.writeWstring(text);
}

// ---- 158: federation executions ----

MsgEnvFedexList::MsgEnvFedexList(TransportationTypeExt transportation, unsigned reserve)
    : MsgEnvList(TYPE_158, transportation, 0, 0) {
  m_entries.reserve(reserve);
}

MsgEnvFedexList::MsgEnvFedexList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : MsgEnvList(bytes, length, sender) {
  if (!bytes || length < fixedSize()) {
    invalidate();
    return;
  }
  ByteReader in(bytes, length);
  in.skip(kHeaderSize);
  unsigned count = read16(in);
  presize(m_entries, count, in, 12);
  parseEntries(in, count, [this](ByteReader& r) {
    Entry e;
    e.handle = read16(r);
    e.value1 = read16(r);
    e.value2 = read16(r);
    for (std::wstring& text : e.names)
      if (!readName(r, text)) return false;
    m_entries.push_back(std::move(e));
    return true;
  });
}

bool MsgEnvFedexList::addFedexProp(unsigned handle, const std::wstring& name1, const std::wstring& name2,
                                   const std::wstring& name3, unsigned value1, unsigned value2) {
  if (isPacked()) return false;
  Entry e;
  e.handle = handle;
  e.names[0] = name1;
  e.names[1] = name2;
  e.names[2] = name3;
  e.value1 = value1;
  e.value2 = value2;
  if (!append(m_entries, std::move(e), 4)) return false;
  markStale();
  return true;
}

bool MsgEnvFedexList::getFedexProp(unsigned index, unsigned& handle, std::wstring& name1, std::wstring& name2,
                                   std::wstring& name3, unsigned& value1, unsigned& value2) const {
  if (index >= m_entries.size()) return false;
  const Entry& e = m_entries[index];
  handle = e.handle;
  name1 = e.names[0];
  name2 = e.names[1];
  name3 = e.names[2];
  value1 = e.value1;
  value2 = e.value2;
  return true;
}

std::size_t MsgEnvFedexList::entrySize(unsigned index) const {
  std::size_t size = 6;
  for (const std::wstring& text : m_entries[index].names) size += nameSize(text);
  return size;
}

void MsgEnvFedexList::writeFixed(ByteWriter& out) const { out.write(u16(entryCount())); }

void MsgEnvFedexList::writeEntry(ByteWriter& out, unsigned index) const {
  const Entry& e = m_entries[index];
  out.write(u16(e.handle));
  out.write(u16(e.value1));
  out.write(u16(e.value2));
  for (const std::wstring& text : e.names) out.writeWstring(text);
}

// ---- 163: synchronization points ----

MsgEnvSyncpointList::MsgEnvSyncpointList(TransportationTypeExt transportation, unsigned federation,
                                         unsigned reserve)
    : MsgEnvList(TYPE_163, transportation, federation, 0) {
  m_entries.reserve(reserve);
}

MsgEnvSyncpointList::MsgEnvSyncpointList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : MsgEnvList(bytes, length, sender) {
  if (!bytes || length < fixedSize()) {
    invalidate();
    return;
  }
  ByteReader in(bytes, length);
  in.skip(kHeaderSize);
  unsigned count = read16(in);
  presize(m_entries, count, in, 10);
  parseEntries(in, count, [this](ByteReader& r) {
    Entry e;
    e.value = read16(r);
    unsigned a = read16(r), b = read16(r), c = read16(r);
    if (!r.ok() || 2ull * (a + b + c) > r.remaining()) {
      r.fail();
      return false;
    }
    for (unsigned i = 0; i < a; ++i) e.first.push_back(read16(r));
    for (unsigned i = 0; i < b; ++i) e.second.push_back(read16(r));
    for (unsigned i = 0; i < c; ++i) e.restricted.push_back(read16(r));
    if (!readName(r, e.label)) return false;
    m_entries.push_back(std::move(e));
    return true;
  });
}

bool MsgEnvSyncpointList::addSyncpointProp(const std::wstring& label, unsigned value, const std::set<unsigned>& first,
                                           const std::vector<unsigned>& second,
                                           const std::vector<unsigned>& restricted) {
  if (isPacked()) return false;
  if (first.size() > kMaxEntries || second.size() > kMaxEntries || restricted.size() > kMaxEntries) return false;
  Entry e;
  e.label = label;
  e.value = value;
  e.first.assign(first.begin(), first.end());
  e.second = second;
  e.restricted = restricted;
  if (!append(m_entries, std::move(e), 4)) return false;
  markStale();
  return true;
}

bool MsgEnvSyncpointList::getSyncpointProp(unsigned index, std::wstring& label, unsigned& value,
                                           std::vector<unsigned>& first, std::vector<unsigned>& second) const {
  if (index >= m_entries.size()) return false;
  const Entry& e = m_entries[index];
  label = e.label;
  value = e.value;
  first = e.first;
  second = e.second;
  return true;
}

bool MsgEnvSyncpointList::getSyncpointRestrictedParticipants(unsigned index, std::vector<unsigned>* out) const {
  if (index >= m_entries.size() || m_entries[index].restricted.empty()) return false;
  if (out) *out = m_entries[index].restricted;
  return true;
}

std::size_t MsgEnvSyncpointList::entrySize(unsigned index) const {
  const Entry& e = m_entries[index];
  return 8 + 2 * (e.first.size() + e.second.size() + e.restricted.size()) + nameSize(e.label);
}

void MsgEnvSyncpointList::writeFixed(ByteWriter& out) const { out.write(u16(entryCount())); }

void MsgEnvSyncpointList::writeEntry(ByteWriter& out, unsigned index) const {
  const Entry& e = m_entries[index];
  out.write(u16(e.value));
  out.write(u16(static_cast<unsigned>(e.first.size())));
  out.write(u16(static_cast<unsigned>(e.second.size())));
  out.write(u16(static_cast<unsigned>(e.restricted.size())));
  for (unsigned h : e.first) out.write(u16(h));
  for (unsigned h : e.second) out.write(u16(h));
  for (unsigned h : e.restricted) out.write(u16(h));
  out.writeWstring(e.label);
}

}  // namespace zorv
