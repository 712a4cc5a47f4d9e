// Building an FDD fragment from a parsed module. It reads the module through FOMmodule, whose
// code the federate library that carries the module reader supplies, so this file is built
// with the reader's sources and not into the shared core.
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FOMmodule.h"
#include "hla/api/flavour.h"
#include "runtime/Logger.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;

namespace {
template <typename... Args>
[[noreturn]] void fail(ResourceManager* resources, unsigned number, Args... args) {
  throw Logger::wsprintf_(resources, number, args...);
}
}  // namespace

FDDfragment::FDDfragment(FOMmodule& module, Logger* logger, ResourceManager* resources)
    : FDDdataModel(logger, resources), m_name(module.getName()), m_version(module.getVersion()) {
  if (module.getStatus() != FOMmodule::kComplete) return;
  try {
    buildFromModule(module);
    m_valid = true;
  } catch (const std::wstring& error) {
    m_valid = false;
    m_error = error;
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

  // What another module of the same create or join declares, or the federation a module
  // joins: a dimension or transportation type enters by its name alone, and the merge meets
  // its definition in whatever order the modules come. A 2000 document is the whole FDD: what
  // it uses it must declare.
  auto knowDimensions = [&](const std::vector<std::wstring>& names, const std::wstring& className, unsigned where) {
    for (const std::wstring& d : names) {
      if (getDimensionId(d) != 0) continue;
      if constexpr (kApi2000) {
        const std::wstring unknown = Logger::wsprintf_(m_resources, msg::UNKNOWN_DIMENSION, d.c_str());
        fail(m_resources, where, unknown.c_str(), className.c_str());
      }
      changed |= addDimension(d, std::wstring(), 0, 0, 0);
    }
  };
  auto knowTransportation = [&](const std::wstring& t, const std::wstring& user) {
    if (t.empty() || getTransportationType(t) != 0) return;
    if constexpr (kApi2000) fail(m_resources, msg::TRANSPORTATION_UNDEFINED, t.c_str(), user.c_str());
    changed |= addTransportationName(t);
  };

  // Module positions to handles. In a fresh model they are equal; a class met again (one a
  // module declares twice among its siblings) is refused, so that no class's content is read
  // twice and no slot stays empty.
  std::vector<std::uint32_t> handles;
  handles.reserve(module.getObjectClassCount());
  std::uint32_t count = 0, sharing = 0, parent = 0, handle = 0, ownership = 0, order = 0;
  std::vector<std::wstring> dimensions;
  std::wstring member;
  for (std::uint32_t i = 0; module.getObjectClass(i, name, count, sharing, parent); ++i) {
    const std::uint32_t before = getObjectClassCount();
    changed |= addObjectClass(name, false, count, sharing, parent < handles.size() ? handles[parent] : 0, handle);
    if (i != 0 && handle < before) fail(m_resources, msg::OBJECT_CLASS_TWICE, getObjectClassName(handle).c_str());
    handles.push_back(handle);
    if (count == 0) continue;
    const std::wstring className = getObjectClassName(handle);
    module.startEnumerateAttributes(i);
    for (;;) {
      bool more = false;
      try {
        more = module.nextAttribute(member, text, dimensions, ownership, order);
      } catch (const std::wstring& error) {
        fail(m_resources, msg::IN_OBJECT_CLASS, error.c_str(), className.c_str());
      }
      if (!more) break;
      knowDimensions(dimensions, className, msg::IN_OBJECT_CLASS);
      knowTransportation(text, Logger::wsprintf_(m_resources, msg::ATTRIBUTE_USER, member.c_str(), className.c_str()));
      if (!setAttributeProperties(handle, member, text, dimensions, ownership, order))
        fail(m_resources, msg::ATTRIBUTE_TWICE, member.c_str(), className.c_str());
      changed = true;
    }
  }

  handles.clear();
  handles.reserve(module.getInteractionCount());
  for (std::uint32_t i = 0; module.getInteractionClass(i, name, count, sharing, text, order, dimensions, parent); ++i) {
    const std::uint32_t superclass = parent < handles.size() ? handles[parent] : 0;
    knowDimensions(dimensions, name, msg::IN_INTERACTION_CLASS);
    // A scaffolding class names no transportation that counts.
    if (sharing != HLA_SHARING_NOT_GIVEN) {
      const std::wstring full = superclass == 0 ? name : getInteractionClassName(superclass) + L"." + name;
      knowTransportation(text, Logger::wsprintf_(m_resources, msg::INTERACTION_USER, full.c_str()));
    }
    const std::uint32_t before = getInteractionCount();
    changed |= addInteractionClass(name, count, sharing, text, order, dimensions, superclass, handle);
    if (i != 0 && handle < before)
      fail(m_resources, msg::INTERACTION_CLASS_TWICE, getInteractionClassName(handle).c_str());
    handles.push_back(handle);
    if (count == 0) continue;
    const std::wstring className = getInteractionClassName(handle);
    module.startEnumerateParameters(i);
    for (;;) {
      bool more = false;
      try {
        more = module.nextParameter(member);
      } catch (const std::wstring& error) {
        fail(m_resources, msg::IN_INTERACTION_CLASS, error.c_str(), className.c_str());
      }
      if (!more) break;
      if (!setParameterProperties(handle, member))
        fail(m_resources, msg::PARAMETER_TWICE, member.c_str(), className.c_str());
      changed = true;
    }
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
