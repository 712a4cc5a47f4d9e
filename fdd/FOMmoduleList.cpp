// FOM module list: entries, their byte forms, the merged fragment, modules given as
// serialised fragments, merging lists and the cached standard MIM. Reading module files is
// FOMmoduleListModules.cpp.
#include "fdd/FOMmoduleList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fdd/FDDdataModelInternal.h"
#include "fdd/FDDfragment.h"
#include "fdd/FDDmanager.h"
#include "runtime/ByteReader.h"
#include "runtime/Logger.h"
#include "runtime/Utilities.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;

namespace {

constexpr const char* kSourceAdd = "FOMmoduleList.addModule";
constexpr const char* kSourceCreate = "FOMmoduleList.FOMmoduleList";

// The sum is kept in 64 bits so that three long strings cannot wrap it; callers narrow it through
// clampSize. The 8 stands for the two 32-bit words, fragmentLength and crc. This sum and writeKey
// must change together: when they disagree, writerResult reports a failure.
std::uint64_t keySize(const FOMmoduleList::ModuleInfo& m) {
  return 8 + getWstringEncodedLength(m.designator) + getWstringEncodedLength(m.name) +
         getWstringEncodedLength(m.version);
}

// Sizes are also returned as int, and negated to mean "this much is needed", so the cap is the
// largest positive int. A total of 0x80000000 becomes 0x7FFFFFFF, where a plain cast to int would
// turn it negative.
std::uint32_t clampSize(std::uint64_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::uint32_t>(n); }

// The field order is the wire order that decodeKey reads back: length, crc, designator, name,
// version.
void writeKey(ByteWriter& w, const FOMmoduleList::ModuleInfo& m) {
  w.write(m.fragmentLength);
  w.write(m.crc);
  w.writeWstring(m.designator);
  w.writeWstring(m.name);
  w.writeWstring(m.version);
}

// What a writer returns: its size when it wrote exactly what was computed, else minus the
// bytes it did write.
int writerResult(const ByteWriter& w, std::uint32_t expected) {
  const std::size_t written = w.offset();
  return w.ok() && written == expected ? static_cast<int>(expected) : -static_cast<int>(written);
}

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// ---- Construction -------------------------------------------------------------------------

FOMmoduleList::FOMmoduleList(const void* keyList, std::uint32_t length, Logger* logger, ResourceManager* resources)
    : m_logger(logger), m_resources(resources) {
  // Set before the first return, so that a null, short or broken key list leaves this status; only
  // a list whose entries were all decoded reaches kGood.
  m_status = kNothingLoaded;
  if (keyList == nullptr || length < 4) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(keyList);
  std::uint32_t count = 0;
  // Copied rather than read through a cast pointer, because the caller's bytes need not be aligned
  // for a 32-bit read.
  std::memcpy(&count, bytes, 4);
  // The count comes from outside: reserve no more than the bytes can hold.
  m_modules.reserve(std::min<std::uint32_t>(count, (length - 4) / kMinKeyBytes));
  std::uint32_t offset = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<ModuleInfo>();
    // Each entry sees only the bytes left after the earlier ones. Keys have no length of their
    // own, so the number of bytes used is the only way to find the next one.
    const std::uint32_t used = decodeKey(bytes + offset, length - offset, *entry);
    if (used == 0) return;  // status stays 1 with the entries read so far
    offset += used;
    m_modules.push_back(std::move(entry));
  }
  // A count of 0 also ends here: the list is then empty but good.
  m_status = kGood;
}

// A deep copy: each entry and the merged fragment are duplicated, so adding to, deleting from or
// merging into one list leaves the other alone. The logger and resource pointers are shared, not
// owned.
FOMmoduleList::FOMmoduleList(const FOMmoduleList& other)
    : m_status(other.m_status),
      m_merging(other.m_merging),
      m_keepEncodedFragments(other.m_keepEncodedFragments),
      m_validate(other.m_validate),
      m_schemaLocation(other.m_schemaLocation),
      m_hasSchemaLocation(other.m_hasSchemaLocation),
      m_keepModuleTexts(other.m_keepModuleTexts),
      m_logger(other.m_logger),
      m_resources(other.m_resources) {
  m_modules.reserve(other.m_modules.size());
  for (const auto& m : other.m_modules) m_modules.push_back(std::make_unique<ModuleInfo>(*m));
  if (other.m_merged) m_merged = std::make_unique<FDDfragment>(*other.m_merged);
  m_error = other.m_error;
  m_definedDataTypes = other.m_definedDataTypes;
  m_namedDataTypes = other.m_namedDataTypes;
  m_hasStandardMIM = other.m_hasStandardMIM;
}

// Defined here, where FDDfragment is a complete type, as the deleter of the unique_ptr holding the
// merged fragment needs.
FOMmoduleList::~FOMmoduleList() = default;

// Reads a file that holds one serialised fragment, whose first word is its whole length, that word
// included. On failure it returns null with m_status telling whether the file could not be opened,
// could not be read or held an invalid fragment. On success the status is left to the caller.
std::unique_ptr<FDDfragment> FOMmoduleList::readCachedMIM(const char* path) {
  auto unreadable = [this, path]() -> std::unique_ptr<FDDfragment> {
    if (m_logger != nullptr)
      m_logger->logMessage(kSourceCreate, Logger::SEVERITY_ERROR, m_resources, msg::CACHED_MIM_UNREADABLE, path);
    m_status = kCachedMIMUnreadable;
    return nullptr;
  };
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  struct stat info {};
  // The check is made on the open file, not on the path, so it describes the very file read below.
  // It also turns away a folder, which fopen may open for reading on some systems.
  if (!file || ::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (m_logger != nullptr) {
      m_logger->logMessage(kSourceCreate, Logger::SEVERITY_ERROR, m_resources, msg::MODULE_NO_DOCUMENT);
      m_logger->logMessage(kSourceCreate, Logger::SEVERITY_ERROR, m_resources, msg::CACHED_MIM_UNREADABLE, path);
    }
    m_status = kCachedMIMUnopenable;
    return nullptr;
  }
  std::uint32_t length = 0;
  if (std::fread(&length, 1, 4, file.get()) != 4) return unreadable();
  // The length word is checked against the file and a sane bound before anything is allocated.
  if (length < 4 || length > kMaxCachedMIMBytes || static_cast<std::uint64_t>(info.st_size) < length)
    return unreadable();
  // The length word is put back in front, since the fragment is decoded from its full image. With
  // a length of 100, 4 bytes come from the word already read and 96 from the file; bytes of the
  // file beyond the length are ignored.
  std::vector<unsigned char> buffer(length);
  std::memcpy(buffer.data(), &length, 4);
  if (std::fread(buffer.data() + 4, 1, length - 4, file.get()) != length - 4) return unreadable();
  file.reset();
  auto fragment = std::make_unique<FDDfragment>(buffer.data(), length, m_logger, m_resources);
  if (!fragment->isValid()) {
    m_status = kInvalidFragment;
    return nullptr;
  }
  return fragment;
}

// ---- Entries --------------------------------------------------------------------------------

const FOMmoduleList::ModuleInfo* FOMmoduleList::present(std::uint32_t index) const {
  // An empty designator marks a deleted entry. The slot itself stays, so the indexes of the other
  // entries do not move.
  if (index >= m_modules.size() || m_modules[index]->designator.empty()) return nullptr;
  return m_modules[index].get();
}

// Iterates over the entries that are not deleted: start with a negative index and pass each result
// back in until -1 comes. With entry 1 of three deleted, the calls give 0, 2 and -1.
int FOMmoduleList::getNextModule(int index) const {
  const std::size_t start = index < 0 ? 0 : static_cast<std::size_t>(index) + 1;
  for (std::size_t i = start; i < m_modules.size(); ++i)
    if (!m_modules[i]->designator.empty()) return static_cast<int>(i);
  return -1;
}

// Unlike getKey, this answers for a deleted entry too, with a pointer to an empty string; null
// means only that the index is out of range.
const std::wstring* FOMmoduleList::getDesignator(std::uint32_t index) const {
  return index < m_modules.size() ? &m_modules[index]->designator : nullptr;
}

// On false the output arguments are left untouched.
bool FOMmoduleList::getKey(std::uint32_t index, std::wstring& name, std::wstring& version,
                           std::uint32_t& fragmentLength, std::uint32_t& crc) const {
  const ModuleInfo* m = present(index);
  if (m == nullptr) return false;
  name = m->name;
  version = m->version;
  fragmentLength = m->fragmentLength;
  crc = m->crc;
  return true;
}

// Null means no such entry or a deleted one. An entry whose text was not stored gives a pointer to
// an empty vector, so callers have to test both.
const std::vector<std::uint16_t>* FOMmoduleList::getXMLcontent(std::uint32_t index) const {
  const ModuleInfo* m = present(index);
  return m ? &m->moduleText : nullptr;
}

int FOMmoduleList::findModule(const std::wstring& designator) const {
  // Runs from the back, so the entry added last wins among equal designators. The test comes
  // before the decrement, which keeps the unsigned index from wrapping on an empty list.
  for (std::size_t i = m_modules.size(); i-- > 0;)
    if (m_modules[i]->designator == designator) return static_cast<int>(i);
  return -1;
}

// Name, version, length and crc identify a module; the designator is not compared, so the same
// module loaded from two places counts as one.
int FOMmoduleList::findModule(const std::wstring& name, const std::wstring& version, std::uint32_t fragmentLength,
                              std::uint32_t crc) const {
  for (std::size_t i = m_modules.size(); i-- > 0;) {
    const ModuleInfo& m = *m_modules[i];
    if (!m.designator.empty() && m.fragmentLength == fragmentLength && m.crc == crc && m.name == name &&
        m.version == version)
      return static_cast<int>(i);
  }
  return -1;
}

// Merging is switched on even for a null model: the next fragment added then becomes the merged
// one itself, see mergeNew.
void FOMmoduleList::setManagedFragment(const FDDdataModel* model) {
  m_merged = model ? std::make_unique<FDDfragment>(*model) : nullptr;
  m_merging = true;
}

// With merging off, later modules are still recorded as entries, but nothing is combined from
// them.
void FOMmoduleList::clearManagedFragment() {
  m_merged.reset();
  m_merging = false;
}

void FOMmoduleList::clearPackedFragments() {
  if (!m_keepEncodedFragments) return;
  // Swapping with an empty vector gives the memory back, which clear() need not do. fragmentLength
  // stays, so the keys do not change and saveEncodedFragment can fill the entry again.
  for (auto& m : m_modules) std::vector<std::uint8_t>().swap(m->encodedFragment);
}

// Only the designator is emptied. What the module brought into the merged fragment stays there,
// and encodeKeys still writes the slot, so a list rebuilt from the keys has the same indexes.
bool FOMmoduleList::deleteModule(std::uint32_t index) {
  if (index >= m_modules.size()) return false;
  m_modules[index]->designator.clear();
  return true;
}

// ---- Encoded fragments ------------------------------------------------------------------------

bool FOMmoduleList::saveEncodedFragment(std::uint32_t index, const void* bytes, std::uint32_t length) {
  if (index >= m_modules.size() || bytes == nullptr) return false;
  ModuleInfo& m = *m_modules[index];
  // The bytes must have exactly the length recorded in the key, and the first ones saved are kept:
  // a second call for the same entry is refused until clearPackedFragments empties it.
  if (m.designator.empty() || length != m.fragmentLength || !m.encodedFragment.empty() || length == 0) return false;
  const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
  m.encodedFragment.assign(p, p + length);
  return true;
}

// The pointer leads into the entry's own vector and ends with it, or when clearPackedFragments
// frees the bytes.
const std::uint8_t* FOMmoduleList::getEncodedFragmentRef(std::uint32_t index) const {
  if (index >= m_modules.size() || m_modules[index]->encodedFragment.empty()) return nullptr;
  return m_modules[index]->encodedFragment.data();
}

// The length from the key, known even when the bytes are not held; a value above 0 does not
// promise that getEncodedFragmentRef returns something.
std::uint32_t FOMmoduleList::getEncodedFragmentLength(std::uint32_t index) const {
  return index < m_modules.size() ? m_modules[index]->fragmentLength : 0;
}

int FOMmoduleList::getEncodedFragment(std::uint32_t index, void* buffer, std::uint32_t capacity) const {
  if (index >= m_modules.size()) return 0;
  const ModuleInfo& m = *m_modules[index];
  // Tested before looking whether bytes are held, so a call with a null buffer can ask for the
  // size. With a fragmentLength of 120 and a capacity of 100 the answer is -120; 0 means that
  // there is nothing to copy.
  if (capacity < m.fragmentLength || buffer == nullptr) return -static_cast<int>(clampSize(m.fragmentLength));
  if (m.encodedFragment.empty()) return 0;
  const std::size_t n = std::min<std::size_t>(m.encodedFragment.size(), m.fragmentLength);
  std::memcpy(buffer, m.encodedFragment.data(), n);
  return static_cast<int>(clampSize(n));
}

// ---- Keys and module texts --------------------------------------------------------------------

std::uint32_t FOMmoduleList::getEncodedKeyLength(std::uint32_t index) const {
  return index < m_modules.size() ? clampSize(keySize(*m_modules[index])) : 0;
}

std::uint32_t FOMmoduleList::getEncodedKeyLength() const {
  // Starts with the 4 bytes of the entry count that encodeKeys writes first. Deleted entries are
  // counted in, as they are written too.
  std::uint64_t total = 4;
  for (const auto& m : m_modules) total += keySize(*m);
  return clampSize(total);
}

std::uint32_t FOMmoduleList::getEncodedModuleLength(std::uint32_t index) const {
  if (index >= m_modules.size() || m_modules[index]->moduleText.empty()) return 0;
  const ModuleInfo& m = *m_modules[index];
  // The key, a 4-byte count of units, then 2 bytes for each unit: a key of 60 bytes and a text of
  // 10 units make 84. An entry without a text gives 0 above, which getEncodedModule passes on as
  // "nothing to encode".
  return clampSize(keySize(m) + 4 + 2 * std::uint64_t(m.moduleText.size()));
}

int FOMmoduleList::encodeKey(std::uint32_t index, void* buffer, std::uint32_t capacity) const {
  if (index >= m_modules.size()) return 0;
  const std::uint32_t size = getEncodedKeyLength(index);
  if (buffer == nullptr || capacity < size) return -static_cast<int>(size);
  // The writer is given the computed size, not the caller's capacity, so that writerResult can
  // hold what was written against exactly that size.
  ByteWriter w(buffer, size);
  writeKey(w, *m_modules[index]);
  return writerResult(w, size);
}

int FOMmoduleList::encodeKeys(void* buffer, std::uint32_t capacity) const {
  const std::uint32_t size = getEncodedKeyLength();
  if (buffer == nullptr || capacity < size) return -static_cast<int>(size);
  ByteWriter w(buffer, size);
  // The count and the keys after it form the layout that the key list constructor reads.
  w.write(static_cast<std::uint32_t>(m_modules.size()));
  for (const auto& m : m_modules) writeKey(w, *m);
  return writerResult(w, size);
}

int FOMmoduleList::getEncodedModule(std::uint32_t index, void* buffer, std::uint32_t capacity) const {
  const std::uint32_t size = getEncodedModuleLength(index);
  if (size == 0) return 0;
  if (buffer == nullptr || capacity < size) return -static_cast<int>(size);
  const ModuleInfo& m = *m_modules[index];
  ByteWriter w(buffer, size);
  writeKey(w, m);
  w.write(static_cast<std::uint32_t>(m.moduleText.size()));
  // The units go out as they lie in memory, and setEncodedModule copies them back the same way,
  // with no change of byte order on either side.
  w.writeBytes(m.moduleText.data(), 2 * m.moduleText.size());
  return writerResult(w, size);
}

// Returns the number of bytes used, or 0 on failure. Success uses at least the 8 bytes of the two
// leading words, so 0 cannot be mistaken for it.
std::uint32_t FOMmoduleList::decodeKey(const void* bytes, std::uint32_t length, ModuleInfo& out) {
  if (bytes == nullptr || length < 8) return 0;
  ByteReader r(bytes, length);
  // Decoded into a local entry first, so that out keeps its old value when one of the strings is
  // malformed.
  ModuleInfo m;
  r.read(m.fragmentLength);
  r.read(m.crc);
  if (!fddimpl::readCanonicalWstring(r, m.designator) || !fddimpl::readCanonicalWstring(r, m.name) ||
      !fddimpl::readCanonicalWstring(r, m.version))
    return 0;
  out = std::move(m);
  return static_cast<std::uint32_t>(r.offset());
}

// Stores a module text in an entry that is already known. The key in front of the text finds the
// entry, with its designator left out of the comparison, so sender and receiver may have loaded
// the module under different names.
bool FOMmoduleList::setEncodedModule(const void* bytes, std::uint32_t length) {
  ModuleInfo key;
  const std::uint32_t used = decodeKey(bytes, length, key);
  if (used == 0) return false;
  const int index = findModule(key.name, key.version, key.fragmentLength, key.crc);
  if (index < 0) return false;
  ModuleInfo& m = *m_modules[index];
  // A text already stored is not replaced. The 4 bytes asked for here are the unit count copied
  // next.
  if (!m.moduleText.empty() || length - used < 4) return false;
  std::uint32_t units = 0;
  std::memcpy(&units, static_cast<const unsigned char*>(bytes) + used, 4);
  // In 64 bits: a count from outside must not wrap around to match the length. No units at
  // all would store nothing while answering that a text was stored.
  if (units == 0 || std::uint64_t(used) + 4 + 2 * std::uint64_t(units) != length) return false;
  m.moduleText.resize(units);
  std::memcpy(m.moduleText.data(), static_cast<const unsigned char*>(bytes) + used + 4, 2 * std::size_t(units));
  return true;
}

// ---- Adding and merging -----------------------------------------------------------------------

int FOMmoduleList::mergeNew(std::unique_ptr<FDDfragment>& fragment, const std::wstring& designator) {
  // Returns 1 when done or when there is nothing to merge, 0 when the merge declined and -1 when
  // it threw. Callers must not record the module for 0 or -1.
  if (!m_merging) return 1;
  if (!m_merged) {
    // The first fragment is taken over, not copied, and the caller's pointer is null afterwards. A
    // caller that still needs the fragment has to keep a plain pointer to it, as addModule does.
    m_merged = std::move(fragment);
    return 1;
  }
  try {
    if (!m_merged->merge(*fragment)) return 0;
  } catch (const std::wstring& error) {
    // merge reports a conflict by throwing its text. It is kept so that the caller can learn the
    // reason even without a logger.
    m_error = error;
    if (m_logger != nullptr) {
      m_logger->logMessageW(kSourceAdd, Logger::SEVERITY_ERROR, m_resources, msg::MODULE_MERGE_FAILED, error.c_str());
      m_logger->logMessageW(kSourceAdd, Logger::SEVERITY_ERROR, m_resources, msg::MODULE_NAME_TEXT,
                            designator.c_str());
    }
    m_status = kInvalidFragment;
    return -1;
  }
  return 1;
}

FOMmoduleList::ModuleInfo& FOMmoduleList::record(FDDfragment& fragment, const std::wstring& designator,
                                                  bool keepEncoded) {
  // Size, crc, name and version are taken from the fragment, so it must already be valid.
  auto entry = std::make_unique<ModuleInfo>();
  entry->fragmentLength = fragment.getSerializedSize();
  entry->crc = fragment.getSerializedCRC();
  entry->designator = designator;
  entry->name = fragment.getName();
  entry->version = fragment.getVersion();
  std::wstring name;
  bool reliable = false;
  // Notes the transportations this module names without defining, each with what uses it.
  // findUndefinedTransportation needs this later to tell which module is concerned. The loop ends
  // at the first index the fragment does not have.
  for (std::uint32_t t = 7; fragment.getTransportation(t, name, reliable); ++t)
    if (fragment.isTransportationNamedOnly(t))
      entry->namedTransportations.emplace_back(name, fragment.describeTransportationUser(name));
  // If the fragment does not serialise to exactly the size recorded above, the bytes are dropped
  // but the entry is kept, as if they had never been saved.
  if (keepEncoded) {
    entry->encodedFragment.resize(entry->fragmentLength);
    if (fragment.getSerialized(entry->encodedFragment.data(), entry->fragmentLength) !=
        static_cast<int>(entry->fragmentLength))
      entry->encodedFragment.clear();
  }
  // Entries live on the heap behind unique_ptr, so the returned reference stays valid when the
  // vector grows.
  m_modules.push_back(std::move(entry));
  return *m_modules.back();
}

bool FOMmoduleList::addModule(const void* bytes, std::uint32_t length, const std::wstring& designator,
                              const std::wstring& extraText) {
  m_error.clear();
  auto fragment = std::make_unique<FDDfragment>(bytes, length, m_logger, m_resources);
  if (!fragment->isValid()) {
    m_status = kInvalidFragment;
    return false;
  }
  // Set before merging, because mergeNew overwrites it when the merge throws.
  m_status = kGood;
  FDDfragment* added = fragment.get();  // stays alive: owned here or as the merged fragment
  // Merging comes before recording, so a module that does not fit leaves no entry behind.
  if (mergeNew(fragment, designator) <= 0) return false;
  ModuleInfo& m = record(*added, designator, false);
  // The key takes the length of the bytes as received in place of the size record computed. It
  // then agrees with the copy kept below, and getEncodedFragment relies on the two being equal.
  m.fragmentLength = length;
  m.extraText = extraText;
  if (m_keepEncodedFragments) {
    const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
    m.encodedFragment.assign(p, p + length);
  }
  return true;
}

bool FOMmoduleList::mergeWith(const FOMmoduleList& other) {
  // The merged fragment covers only this list's earlier modules, so it is dropped, and merging is
  // off afterwards even if nothing is appended.
  clearManagedFragment();
  bool appended = false;
  const std::size_t count = other.m_modules.size();  // the other may be this list
  for (std::size_t i = 0; i < count; ++i) {
    // The reference is to the entry on the heap, not to a slot of the vector, so push_back below
    // cannot invalidate it when both lists are the same one.
    const ModuleInfo& o = *other.m_modules[i];
    // Skips deleted entries and modules this list already has. The search also sees entries
    // appended in this loop, so duplicates within the other list are added once.
    if (o.designator.empty() || findModule(o.name, o.version, o.fragmentLength, o.crc) >= 0) continue;
    auto entry = std::make_unique<ModuleInfo>();
    entry->fragmentLength = o.fragmentLength;
    entry->crc = o.crc;
    entry->designator = o.designator;
    entry->name = o.name;
    entry->version = o.version;
    entry->extraText = o.extraText;
    // Bytes and texts are taken over only if this list is set to keep them, whatever the other
    // list does.
    if (m_keepEncodedFragments) entry->encodedFragment = o.encodedFragment;
    if (m_keepModuleTexts) entry->moduleText = o.moduleText;
    m_modules.push_back(std::move(entry));
    appended = true;
  }
  return appended;
}

// Works only on a list that never had an entry; deleted entries count as well, since their slots
// remain. A refusal here leaves the status as it was, while a file that fails sets it in
// readCachedMIM.
bool FOMmoduleList::startWithCachedMIM(const char* path) {
  if (!m_modules.empty() || m_merged) return false;
  m_error.clear();
  auto mim = readCachedMIM(path);
  if (!mim) return false;
  m_status = kGood;
  m_merging = true;
  m_merged = std::move(mim);
  m_merged->markPartsAsDefaults();
  // Recorded under the standard MIM's fixed name rather than the path, so the entry does not
  // depend on where the cache file lies.
  record(*m_merged, FDDmanager::nameHLAstandardMIM, false);
  // No data type names are collected from the cached fragment here; this flag makes
  // findUndefinedDataTypes count the standard ones as defined.
  m_hasStandardMIM = true;
  return true;
}

const std::vector<std::pair<std::wstring, std::wstring>>* FOMmoduleList::getNamedTransportations(
    std::uint32_t index) const {
  const ModuleInfo* m = present(index);
  return m ? &m->namedTransportations : nullptr;
}

bool FOMmoduleList::findUndefinedTransportation(std::wstring& designator, std::wstring& type,
                                                std::wstring& user) const {
  // The merged fragment decides, not the entries' own lists: those were noted when each module was
  // recorded and are not updated when a later module defines the type.
  if (!m_merged || !m_merged->hasTransportationNamedOnly()) return false;
  type = m_merged->firstTransportationNamedOnly();
  for (const auto& m : m_modules) {
    // A deleted module is not named as the culprit, though its parts are still in the merged
    // fragment; such a type falls through to the answer below, with an empty designator.
    if (m->designator.empty()) continue;
    for (const auto& [name, what] : m->namedTransportations)
      if (name == type) {
        designator = m->designator;
        user = what;
        return true;
      }
  }
  // Merged from bytes of no recorded module: still undefined, named from the merge.
  designator.clear();
  user = m_merged->describeTransportationUser(type);
  return true;
}

// Gives each undefined data type once, with the first use noted for it and in the order of those
// uses. If A is used by x, B by y and A by z, and only B is defined, the result is the single
// entry A used by x.
std::vector<FOMmoduleList::DataTypeUse> FOMmoduleList::findUndefinedDataTypes() const {
  std::vector<std::wstring> defined = m_definedDataTypes;
  if (m_hasStandardMIM) defined.insert(defined.end(), standardMIMdataTypes().begin(), standardMIMdataTypes().end());
  // Sorting is needed for binary_search below. It is done on a copy, so the member keeps its order
  // and the standard names may be listed in any order.
  std::sort(defined.begin(), defined.end());
  std::vector<DataTypeUse> undefined;
  for (const DataTypeUse& use : m_namedDataTypes) {
    if (std::binary_search(defined.begin(), defined.end(), use.type)) continue;
    const auto told = [&](const DataTypeUse& u) { return u.type == use.type; };
    if (std::find_if(undefined.begin(), undefined.end(), told) == undefined.end()) undefined.push_back(use);
  }
  return undefined;
}

const std::vector<std::wstring>& FOMmoduleList::standardMIMdataTypes() {
  // As resources/xml/HLAstandardMIM.xml defines them (a test holds the two together).
  static const std::vector<std::wstring> kNames = {
      L"HLAinteger16BE", L"HLAinteger32BE", L"HLAinteger64BE", L"HLAfloat32BE", L"HLAfloat64BE",
      L"HLAoctetPairBE", L"HLAinteger16LE", L"HLAinteger32LE", L"HLAinteger64LE", L"HLAfloat32LE",
      L"HLAfloat64LE", L"HLAoctetPairLE", L"HLAoctet", L"HLAASCIIchar", L"HLAunicodeChar",
      L"HLAbyte", L"HLAcount", L"HLAseconds", L"HLAmsec", L"HLAnormalizedFederateHandle",
      L"HLAindex", L"HLAinteger64Time", L"HLAfloat64Time", L"HLAboolean", L"HLAfederateState",
      L"HLAtimeState", L"HLAownership", L"HLAresignAction", L"HLAorderType", L"HLAswitch",
      L"HLAsynchPointStatus", L"HLAnormalizedServiceGroup", L"HLAASCIIstring", L"HLAunicodeString",
      L"HLAopaqueData", L"HLAtoken", L"HLAhandle", L"HLAtransportationName", L"HLAlogicalTime",
      L"HLAtimeInterval", L"HLAhandleList", L"HLAinteractionSubList", L"HLAargumentList",
      L"HLAobjectClassBasedCounts", L"HLAinteractionCounts", L"HLAsynchPointList",
      L"HLAsynchPointFederateList", L"HLAmoduleDesignatorList", L"HLAinteractionSubscription",
      L"HLAobjectClassBasedCount", L"HLAinteractionCount", L"HLAsynchPointFederate"};
  // The vector is built once, on the first call, and lives until the program ends, so callers may
  // keep the reference.
  return kNames;
}

}  // namespace zorv
