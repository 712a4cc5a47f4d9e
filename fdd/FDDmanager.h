#pragma once
// The FDD of a federation execution as the LRC holds it: a data model that serialises itself
// (sealed with a CRC-32) and answers the federation-wide questions in terms of 32-bit
// attribute and parameter handles: (declaring class << 16) | (index in its run + 1).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fdd/FDDdataModel.h"
#include "runtime/Utilities.h"

namespace zorv {

class FDDmanager : public Serializable, public FDDdataModel {
 public:
  static constexpr std::uint32_t attributePrivToDeleteId = 1;  // HLAprivilegeToDeleteObject
  static const std::wstring nameHLAreportServiceInvocation;
  static const std::wstring nameHLAstandardMIM;
  static constexpr const char* nameHLAdefaultSchema = "IEEE1516-DIF-2010.xsd";

  FDDmanager(Logger* logger, ResourceManager* resources);
  // A copy of the model (logger and resources included) for a new federation execution.
  FDDmanager(bool is2010, const FDDdataModel* model);
  FDDmanager(const FDDmanager&) = delete;
  FDDmanager& operator=(const FDDmanager&) = delete;
  ~FDDmanager() override;

  // A manager rebuilt from the serialised form, or null when the bytes are short, oversized,
  // undecodable or fail their checksum.
  static FDDmanager* createFromSerialized(const void* data, std::uint32_t size, Logger* logger,
                                          ResourceManager* resources);

  void countPackedLength();
  unsigned getSerializedSize() override;
  // Writes the serialised form: the length L, or minus the needed size (nothing written)
  // when the buffer is too small, or minus the bytes written when writing fell short.
  int getSerialized(void* buffer, unsigned size) override;

  bool is2010() const { return m_is2010; }
  std::uint32_t getCRC() const { return m_crc; }
  // Handle of HLAmanager.HLAfederate.HLAreport.HLAreportServiceInvocation; 0 when absent.
  std::uint32_t getReportClass() const { return m_reportClass; }

  // ---- Attributes ------------------------------------------------------------------------
  std::uint32_t getAttributeId(std::uint32_t objectClass, const std::wstring& name) const;
  std::wstring getAttributeName(std::uint32_t attribute) const;
  std::uint32_t getAttributeOrderType(std::uint32_t attribute) const;
  std::uint32_t getAttributeTransportationType(std::uint32_t attribute) const;
  bool isAttributeInClass(std::uint32_t objectClass, std::uint32_t attribute) const;
  std::uint32_t countAttributesInClass(std::uint32_t objectClass) const;
  bool hasAttributeAvailableDimensions(std::uint32_t attribute) const;
  void getAvailableDimensionsForAttribute(std::uint32_t attribute, std::vector<std::uint32_t>& dimensions) const;
  // 0 when every listed dimension is available (or none is listed); else the first that is not.
  std::uint32_t areAvailableDimensionsForAttribute(std::uint32_t attribute,
                                                   const std::vector<std::uint32_t>& dimensions) const;

  // ---- Parameters and interaction classes ------------------------------------------------
  std::uint32_t getParameterId(std::uint32_t interactionClass, const std::wstring& name) const;
  std::wstring getParameterName(std::uint32_t parameter) const;
  bool isParameterInClass(std::uint32_t interactionClass, std::uint32_t parameter) const;
  void getAvailableDimensionsForInteraction(std::uint32_t interactionClass,
                                            std::vector<std::uint32_t>& dimensions) const;
  void getInteractionDefaultSpace(std::uint32_t interactionClass, std::vector<std::uint32_t>& dimensions) const;
  std::uint32_t areAvailableDimensionsForInteraction(std::uint32_t interactionClass,
                                                     const std::vector<std::uint32_t>& dimensions) const;

  // Groups attributes by their set of available dimensions, in order of first appearance;
  // each group carries its attributes (input order) and its default space.
  void partitionAttrSetByDefSpace(
      const std::vector<std::uint32_t>& attributes,
      std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>>& groups) const;

  // The FDD written as one module text (UTF-16 units), module "HLAcurrentFDD", version "NA".
  // Defined with the module writer.
  bool encodeIntoHLAunicodeString(std::vector<std::uint16_t>& out);

 private:
  const unsigned char* attributeMask(std::uint32_t attribute) const;
  std::uint32_t firstUnavailable(const unsigned char* mask, const std::vector<std::uint32_t>& dimensions) const;

  std::uint32_t m_serializedLength = 0;
  std::uint32_t m_crc = 0;
  bool m_is2010 = false;
  std::uint32_t m_reportClass = 0;
};

}  // namespace zorv
