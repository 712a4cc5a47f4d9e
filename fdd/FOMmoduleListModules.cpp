// FOM module list: the parts that read module files (the list of create and join with its
// MIM, adding a module by designator). Built with the module reader's sources, like the
// fragment's module constructor.
#include <algorithm>
#include <memory>

#include "fdd/FDDmanager.h"
#include "fdd/FDDfragment.h"
#include "fdd/FOMmodule.h"
#include "fdd/FOMmoduleList.h"
#include "runtime/Logger.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;

FOMmoduleList::FOMmoduleList(std::uint32_t reserve, bool merging, bool keepEncodedFragments, bool validate,
                             const char* schemaLocation, bool keepModuleTexts, const wchar_t* mimDesignator,
                             const char* cachedMIMPath, Logger* logger, ResourceManager* resources)
    : m_status(kNothingLoaded),
      m_merging(merging),
      m_keepEncodedFragments(keepEncodedFragments),
      m_validate(validate),
      m_schemaLocation(schemaLocation ? schemaLocation : ""),
      m_hasSchemaLocation(schemaLocation != nullptr),
      m_keepModuleTexts(keepModuleTexts),
      m_logger(logger),
      m_resources(resources) {
  // A reservation hint only; entries are owned one by one.
  m_modules.reserve(std::min<std::uint32_t>(reserve, 1024));
  if (mimDesignator == nullptr) return;
  const std::wstring designator(mimDesignator);

  std::unique_ptr<FDDfragment> base;
  if (cachedMIMPath != nullptr && *cachedMIMPath != '\0') {
    base = readCachedMIM(cachedMIMPath);
    if (!base) return;
    if (designator.empty()) {
      // The cached standard MIM itself is the first module: no encoded copy, no text.
      m_status = kGood;
      m_hasStandardMIM = true;
      FDDfragment* mim = base.get();
      mergeNew(base, designator);
      // The MIM's switches are the defaults that the FOM modules may set otherwise.
      if (m_merged) m_merged->markPartsAsDefaults();
      record(*mim, FDDmanager::nameHLAstandardMIM, false);
      return;
    }
  } else if (designator.empty()) {
    return;
  }

  std::unique_ptr<FOMmodule> module;
  auto fragment = readModule(designator, module);
  if (!fragment) return;
  if (base) {
    try {
      fragment->isValidExtensionOf(*base);
    } catch (const std::wstring& error) {
      m_error = error;
      if (m_logger != nullptr)
        m_logger->logMessageW("FOMmoduleList.FOMmoduleList", Logger::SEVERITY_ERROR, m_resources, msg::MODULE_ERROR,
                              error.c_str());
      m_status = kInvalidFragment;
      return;
    }
  }
  m_status = kGood;
  FDDfragment* mim = fragment.get();
  mergeNew(fragment, designator);
  if (m_merged) m_merged->markPartsAsDefaults();
  ModuleInfo& entry = record(*mim, designator, m_keepEncodedFragments);
  if (m_keepModuleTexts && !module->encodeIntoHLAunicodeString(entry.moduleText)) entry.moduleText.clear();
}

std::unique_ptr<FDDfragment> FOMmoduleList::readModule(const std::wstring& designator,
                                                       std::unique_ptr<FOMmodule>& module) {
  m_error.clear();
  module = std::make_unique<FOMmodule>(designator, m_validate, m_hasSchemaLocation ? m_schemaLocation.c_str() : nullptr,
                                       m_logger, m_resources);
  if (module->getStatus() != FOMmodule::kComplete) {
    m_status = module->getStatus();
    m_error = module->getErrorText();
    return nullptr;
  }
  auto fragment = std::make_unique<FDDfragment>(*module, m_logger, m_resources);
  if (!fragment->isValid()) {
    m_status = kInvalidFragment;
    m_error = fragment->getErrorText();
    return nullptr;
  }
  std::vector<std::wstring> defined;
  std::vector<std::pair<std::wstring, std::wstring>> named;
  module->getDataTypeNames(defined, named);
  m_definedDataTypes.insert(m_definedDataTypes.end(), defined.begin(), defined.end());
  for (auto& [type, user] : named) m_namedDataTypes.push_back({designator, std::move(type), std::move(user)});
  return fragment;
}

bool FOMmoduleList::addModule(const std::wstring& designator) {
  if (findModule(designator) >= 0) return false;
  std::unique_ptr<FOMmodule> module;
  auto fragment = readModule(designator, module);
  if (!fragment) return false;
  m_status = kGood;
  FDDfragment* added = fragment.get();  // stays alive: owned here or as the merged fragment
  if (mergeNew(fragment, designator) <= 0) return false;
  ModuleInfo& entry = record(*added, designator, m_keepEncodedFragments);
  if (m_keepModuleTexts && !module->encodeIntoHLAunicodeString(entry.moduleText)) entry.moduleText.clear();
  return true;
}

}  // namespace zorv
