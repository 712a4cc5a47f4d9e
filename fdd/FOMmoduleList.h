#pragma once
// The FOM and MIM modules of one federation execution as the LRC sees them: one entry per
// module, identified by the length and CRC-32 of its serialised fragment, its designator,
// name and version; the merged fragment of the modules added so far; the byte forms that
// travel to the CRC (module key, key list, module text); the cached standard MIM.
//
// Byte forms (u32 in host order, strings in the wide-string wire form):
//   key       u32 fragment length, u32 CRC, designator, name, version
//   key list  u32 entry count (deleted entries included), every entry's key in list order
//   text      the key, u32 N, N 16-bit units as stored (the module's HLAunicodeString)
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Logger;

namespace zorv {

class FDDdataModel;
class FDDfragment;
class FOMmodule;
class ResourceManager;

class FOMmoduleList {
 public:
  struct ModuleInfo {
    std::uint32_t fragmentLength = 0;
    std::uint32_t crc = 0;
    std::vector<std::uint8_t> encodedFragment;  // empty: none kept
    std::wstring designator;                    // empty: a deleted entry
    std::wstring name;
    std::wstring version;
    std::wstring extraText;
    // HLAunicodeString bytes: 4-byte big-endian count, then the units big-endian.
    std::vector<std::uint16_t> moduleText;
    // In memory only: the transportation types the module uses without defining them, each
    // with what uses it ("attribute A of object class C"), for the refusal when none defines it.
    std::vector<std::pair<std::wstring, std::wstring>> namedTransportations;
  };

  // Status values; any other non-zero status is that of the module parse that failed.
  static constexpr std::uint32_t kGood = 0;
  static constexpr std::uint32_t kNothingLoaded = 1;
  static constexpr std::uint32_t kCachedMIMUnopenable = 6;
  static constexpr std::uint32_t kCachedMIMUnreadable = 7;
  static constexpr std::uint32_t kInvalidFragment = 8;

  // The cached standard MIM is one small fragment; a length word beyond this is no such file.
  static constexpr std::uint32_t kMaxCachedMIMBytes = 16u << 20;
  // Smallest key: two u32 and three empty strings.
  static constexpr std::uint32_t kMinKeyBytes = 14;

  // The list of create and join. mimDesignator null: no MIM (status 1); empty: the cached
  // standard MIM alone; else that MIM module, checked against the cached MIM when one is given.
  FOMmoduleList(std::uint32_t reserve, bool merging, bool keepEncodedFragments, bool validate,
                const char* schemaLocation, bool keepModuleTexts, const wchar_t* mimDesignator,
                const char* cachedMIMPath, Logger* logger, ResourceManager* resources);
  // Entries rebuilt from a key list, without fragments or texts; every flag off.
  FOMmoduleList(const void* keyList, std::uint32_t length, Logger* logger, ResourceManager* resources);
  FOMmoduleList(const FOMmoduleList& other);
  FOMmoduleList& operator=(const FOMmoduleList&) = delete;
  ~FOMmoduleList();

  std::uint32_t getStatus() const { return m_status; }
  // Why the last module (or the MIM) failed: the reader's, builder's or merge's text; empty
  // after a success.
  const std::wstring& getErrorText() const { return m_error; }
  // Entries, deleted ones included.
  std::uint32_t getModuleCount() const { return static_cast<std::uint32_t>(m_modules.size()); }
  // The position of the next present entry after index (negative: from the first); -1 at the end.
  int getNextModule(int index) const;
  const std::wstring* getDesignator(std::uint32_t index) const;
  bool getKey(std::uint32_t index, std::wstring& name, std::wstring& version, std::uint32_t& fragmentLength,
              std::uint32_t& crc) const;
  const std::vector<std::uint16_t>* getXMLcontent(std::uint32_t index) const;
  // The transportation types a present entry uses without defining them; none when out of range.
  const std::vector<std::pair<std::wstring, std::wstring>>* getNamedTransportations(std::uint32_t index) const;
  int findModule(const std::wstring& designator) const;
  int findModule(const std::wstring& name, const std::wstring& version, std::uint32_t fragmentLength,
                 std::uint32_t crc) const;

  // The merged fragment; null while merging is off or before the first module.
  FDDfragment* getManagedFragment() const { return m_merged.get(); }
  void setManagedFragment(const FDDdataModel* model);
  void clearManagedFragment();
  void clearPackedFragments();
  bool deleteModule(std::uint32_t index);

  bool saveEncodedFragment(std::uint32_t index, const void* bytes, std::uint32_t length);
  const std::uint8_t* getEncodedFragmentRef(std::uint32_t index) const;
  std::uint32_t getEncodedFragmentLength(std::uint32_t index) const;
  int getEncodedFragment(std::uint32_t index, void* buffer, std::uint32_t capacity) const;

  std::uint32_t getEncodedKeyLength(std::uint32_t index) const;
  std::uint32_t getEncodedKeyLength() const;
  std::uint32_t getEncodedModuleLength(std::uint32_t index) const;
  int encodeKey(std::uint32_t index, void* buffer, std::uint32_t capacity) const;
  int encodeKeys(void* buffer, std::uint32_t capacity) const;
  int getEncodedModule(std::uint32_t index, void* buffer, std::uint32_t capacity) const;
  // Bytes used by one key, 0 when it is short or a string is malformed or runs past the end.
  static std::uint32_t decodeKey(const void* bytes, std::uint32_t length, ModuleInfo& out);
  bool setEncodedModule(const void* bytes, std::uint32_t length);

  // Reads, checks and records a module file.
  bool addModule(const std::wstring& designator);
  // Records a module given as its serialised fragment.
  bool addModule(const void* bytes, std::uint32_t length, const std::wstring& designator,
                 const std::wstring& extraText);
  // Appends the other list's present modules that this one lacks; drops the merged fragment.
  bool mergeWith(const FOMmoduleList& other);
  // Starts an empty list with the cached standard MIM file, as a create's list starts without a
  // MIM designator: its first module ("HLAstandardMIM", no encoded copy, no text) and its
  // merged fragment, merging on, the MIM's switches counting as defaults. Needs no module
  // reader. False when the list is not empty, or, with the status set, when the file cannot be
  // read.
  bool startWithCachedMIM(const char* path);

  // A transportation type that the merged fragment still knows by its name alone: no module
  // defines it. False when there is none (or no merged fragment); otherwise true with the
  // designator of the first module that uses it, and what uses it, named there.
  bool findUndefinedTransportation(std::wstring& designator, std::wstring& type, std::wstring& user) const;

  // A data type that a module read by this list names and that neither a module read by it nor,
  // where it holds the cached standard MIM, the standard MIM defines: the designator of the first
  // module that names it, the type, and what names it there. One entry per type, in the order met.
  // Data types do not enter the FDD; only the modules' documents tell them.
  struct DataTypeUse {
    std::wstring designator;
    std::wstring type;
    std::wstring user;
  };
  std::vector<DataTypeUse> findUndefinedDataTypes() const;
  // The names of the data types the standard MIM defines.
  static const std::vector<std::wstring>& standardMIMdataTypes();

 private:
  const ModuleInfo* present(std::uint32_t index) const;
  // Reads the cached standard MIM file into a fragment; null with the status set on failure.
  std::unique_ptr<FDDfragment> readCachedMIM(const char* path);
  // Merges a new fragment (or adopts it as the merged fragment). 1: record it; 0: it changed
  // nothing and is not recorded; -1: the merge failed (logged, status 8).
  int mergeNew(std::unique_ptr<FDDfragment>& fragment, const std::wstring& designator);
  // Appends an entry for the fragment; the fragment stays where it is.
  ModuleInfo& record(FDDfragment& fragment, const std::wstring& designator, bool keepEncoded);
  // Reads and builds one module file; null with the status and error text set on failure.
  std::unique_ptr<FDDfragment> readModule(const std::wstring& designator, std::unique_ptr<FOMmodule>& module);

  std::vector<std::unique_ptr<ModuleInfo>> m_modules;
  std::unique_ptr<FDDfragment> m_merged;
  // The data types of the modules read here: those defined, and those named with their users.
  std::vector<std::wstring> m_definedDataTypes;
  std::vector<DataTypeUse> m_namedDataTypes;
  bool m_hasStandardMIM = false;
  std::wstring m_error;
  std::uint32_t m_status = kNothingLoaded;
  bool m_merging = false;
  bool m_keepEncodedFragments = false;
  bool m_validate = false;
  std::string m_schemaLocation;
  bool m_hasSchemaLocation = false;
  bool m_keepModuleTexts = false;
  Logger* m_logger = nullptr;
  ResourceManager* m_resources = nullptr;
};

}  // namespace zorv
