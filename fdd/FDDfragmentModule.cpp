// Building an FDD fragment from a parsed module. It reads the module through FOMmodule, whose
// code the federate library that carries the module reader supplies, so this file is built
// with the reader's sources and not into the shared core.
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FOMmodule.h"
#include "runtime/Logger.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;

FDDfragment::FDDfragment(FOMmodule& module, Logger* logger, ResourceManager* resources)
    : FDDdataModel(logger, resources), m_name(module.getName()), m_version(module.getVersion()) {
  if (module.getStatus() != FOMmodule::kComplete) return;
  try {
    buildFromModule(module);
    m_valid = true;
  } catch (const std::wstring& error) {
    m_valid = false;
    if (m_logger != nullptr) {
      m_logger->logMessageW("FDDfragment", Logger::SEVERITY_ERROR, m_resources, msg::MODULE_ERROR, error.c_str());
      m_logger->logMessageW("FDDfragment", Logger::SEVERITY_ERROR, m_resources, msg::MODULE_NAME_TEXT,
                            m_name.c_str());
    }
  }
}

void FDDfragment::buildFromModule(FOMmodule& module) {
  bool changed = false;
  prepareToAddData(module.getObjectClassCount(), module.getInteractionCount(), module.getAttributeCount(),
                   module.getParameterCount(), module.getDimensionCount(), module.getUpdateRateCount());

  std::wstring name, text;
  bool reliable = false;
  for (std::uint32_t i = 0; module.getTransportation(i, name, reliable); ++i) changed |= addTransportation(name, reliable);

  double rate = 0;
  for (std::uint32_t i = 0; module.getUpdateRate(i, name, rate); ++i) changed |= addUpdateRate(name, rate);

  std::uint32_t upperBound = 0, lower = 0, upper = 0;
  for (std::uint32_t i = 0; module.getDimension(i, name, text, upperBound, lower, upper); ++i)
    changed |= addDimension(name, text, upperBound, lower, upper);
  fixDimensions();

  // Module positions to handles. In a fresh model they are equal; the table keeps a module
  // that names one class twice from placing later classes under the wrong parent.
  std::vector<std::uint32_t> handles;
  handles.reserve(module.getObjectClassCount());
  std::uint32_t count = 0, sharing = 0, parent = 0, handle = 0, ownership = 0, order = 0;
  std::vector<std::wstring> dimensions;
  std::wstring member;
  for (std::uint32_t i = 0; module.getObjectClass(i, name, count, sharing, parent); ++i) {
    changed |= addObjectClass(name, false, count, sharing, parent < handles.size() ? handles[parent] : 0, handle);
    handles.push_back(handle);
    if (count == 0) continue;
    module.startEnumerateAttributes(i);
    while (module.nextAttribute(member, text, dimensions, ownership, order))
      changed |= setAttributeProperties(handle, member, text, dimensions, ownership, order);
  }

  handles.clear();
  handles.reserve(module.getInteractionCount());
  for (std::uint32_t i = 0; module.getInteractionClass(i, name, count, sharing, text, order, dimensions, parent); ++i) {
    changed |= addInteractionClass(name, count, sharing, text, order, dimensions,
                                   parent < handles.size() ? handles[parent] : 0, handle);
    handles.push_back(handle);
    if (count == 0) continue;
    module.startEnumerateParameters(i);
    while (module.nextParameter(member)) changed |= setParameterProperties(handle, member);
  }

  for (std::uint32_t bit = HLA_SWITCH_AUTO_PROVIDE; bit <= HLA_SWITCH_DELAY_SUBSCRIPTION_EVALUATION; bit <<= 1) {
    bool on = false;
    if (!module.getSwitch(static_cast<HlaSwitchMask>(bit), on)) continue;
    m_switches = on ? (m_switches | bit) : (m_switches & ~bit);
    m_partMask |= bit;
    changed = true;
  }
  hlaapi::ResignAction action;
  if (module.getAutomaticResignActionSwitch(action)) {
    setAutomaticResignActionSwitch(static_cast<std::uint32_t>(action));
    m_partMask |= HLA_SWITCH_AUTOMATIC_RESIGN_ACTION;
    changed = true;
  }
  m_modified = changed;
}

}  // namespace zorv
