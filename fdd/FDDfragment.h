#pragma once
// One FOM or MIM module's share of a federation's FDD: a data model holding only what the
// module declares, the module's name and version, a part mask of the switches it declares and
// a cached serialised form sealed with a CRC-32. Fragments check that they extend another
// fragment and merge other fragments into themselves.
//
// Serialised form (host byte order): u32 L, u32 part mask, name and version in the wide-string
// wire form, the data-model block, u32 CRC-32 of bytes 0 .. L-5.
#include <cstdint>
#include <string>
#include <vector>

#include "fdd/FDDdataModel.h"
#include "runtime/Utilities.h"

namespace zorv {

class FOMmodule;

class FDDfragment : public Serializable, public FDDdataModel {
 public:
  // Part mask: the ten switch bits of the data model and 1024 for the automatic resign action.
  static constexpr std::uint32_t kAllParts = 2047;
  // The switches a complete FDD needs when not every switch is required.
  static constexpr std::uint32_t kRequiredParts = 251;

  // Builds the fragment from a parsed module; isValid() tells whether that worked. Content
  // faults are logged (messages 48 and 12) and never leave the constructor. A dimension or
  // transportation type the module uses without declaring it enters the fragment by its name
  // alone, for the merge to meet its definition.
  FDDfragment(FOMmodule& module, Logger* logger, ResourceManager* resources);
  // A deep copy of a complete data model: empty name and version, every part declared.
  explicit FDDfragment(const FDDdataModel& model);
  // Rebuilds a fragment from its serialised form; valid only when every check passes.
  FDDfragment(const void* data, std::uint32_t length, Logger* logger, ResourceManager* resources);
  FDDfragment(const FDDfragment& other) = default;
  FDDfragment& operator=(const FDDfragment&) = delete;
  ~FDDfragment() override;

  std::wstring getName() const { return m_name; }
  std::wstring getVersion() const { return m_version; }
  bool isValid() const { return m_valid; }
  bool isModified() const { return m_modified; }
  void resetModified() { m_modified = false; }
  std::uint32_t getPartMask() const { return m_partMask; }
  // Why building failed; empty for a fragment that built.
  const std::wstring& getErrorText() const { return m_error; }

  // The switches declared so far count as defaults (those of the MIM): a module merged later
  // may declare any of them with another value, which then holds. Two later modules that
  // declare one switch differently still conflict.
  void markPartsAsDefaults() { m_defaultParts = m_partMask; }

  // Valid, every part of the required set declared (all 2047, or the 251 set) and every
  // dimension and transportation type defined by some module. A class that no module gives a sharing stays a
  // scaffolding class: the DIF schema lets a module leave sharing out.
  bool isCompleteFDD(bool allSwitches) const;

  void countPackedLength();
  unsigned getSerializedSize() override;
  // L, or minus L when the buffer is too small (nothing written), or minus the bytes written
  // when writing fell short.
  int getSerialized(void* buffer, unsigned size) override;
  // 0 for an invalid fragment or when serialising fails.
  std::uint32_t getSerializedCRC();

  // True when this fragment holds everything of the base unchanged; otherwise throws the
  // error text (a std::wstring) and marks this fragment invalid.
  bool isValidExtensionOf(const FDDfragment& base);
  // Adds the other fragment's content, translating its handles; true when this fragment
  // changed. A conflict throws its error text and marks this fragment invalid.
  bool merge(const FDDfragment& other);
  // As merge, but where the other defines something this fragment holds otherwise (a
  // dimension, a class, an attribute, a parameter, a transportation type, an update rate, a
  // switch), this fragment's definition stands and the other's is left out, named in
  // leftOut ("object class X", "attribute X.a", ...); a class left out brings none of its
  // attributes or parameters. The rest of the other merges as merge does. Only a limit of
  // the data model still throws.
  bool mergeKeepingOwn(const FDDfragment& other, std::vector<std::wstring>& leftOut);

 private:
  bool mergeFrom(const FDDfragment& other, std::vector<std::wstring>* leftOut);
  void buildFromModule(FOMmodule& module);
  void readSerialized(const void* data, std::uint32_t length);

  std::wstring m_name;
  std::wstring m_version;
  std::uint32_t m_packedLength = 0;
  std::uint32_t m_crc = 0;
  bool m_modified = false;
  bool m_valid = false;
  std::uint32_t m_partMask = 0;
  // Parts declared only as defaults; kept in memory only, never serialised.
  std::uint32_t m_defaultParts = 0;
  std::wstring m_error;
};

}  // namespace zorv
