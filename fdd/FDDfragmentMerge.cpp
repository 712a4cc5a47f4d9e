// FDD fragment: the extension check against a base fragment and the merge of another
// fragment, which translates its transportation, dimension and class handles into ours.
#include <cstring>
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "runtime/Bitmask.h"
#include "runtime/Logger.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;

namespace {

// The texts a conflicting switch declaration throws, in part-mask bit order from bit 1.
const wchar_t* const kSwitchConflictTexts[] = {
    L"AutoProvide",
    L"ConveyRegionDesignatorSets",
    L"ConveyProducingFederate",
    L"AttributeScopeAdvisory",
    L"AttributeRelevanceAdvisory",
    L"ObjectClassRelevanceAdvisory",
    L"InteractionRelevanceAdvisory",
    L"ServiceReporting",
    L"ExceptionReporting",
    L"DelaySubscriptionEvaluation",
};
const wchar_t* const kResignActionConflictText = L"AutomaticResignAction";

// Room for any translated mask: at most 104 dimensions, plus the byte the rule "count / 8 + 1"
// may add; the model reads as many bytes as its masks are wide, never more than this.
constexpr std::size_t kMaskBuffer = FDDdataModel::kMaxMaskBytes + 1;

}  // namespace

// ---- Extension check ----------------------------------------------------------------------

bool FDDfragment::isValidExtensionOf(const FDDfragment& base) {
  try {
    std::wstring name, normalization, otherNormalization, otherName;
    std::uint32_t upperBound = 0, lower = 0, upper = 0, u = 0, l = 0, h = 0;
    for (std::uint32_t d = 1; base.getDimension(d, name, normalization, upperBound, lower, upper); ++d) {
      const std::uint32_t mine = getDimensionId(name);
      if (mine == 0 || !getDimension(mine, otherName, otherNormalization, u, l, h) ||
          otherNormalization != normalization || u != upperBound || l != lower || h != upper)
        throw Logger::wsprintf_(m_resources, msg::DIMENSION_REDEFINED, name.c_str());
    }

    std::uint32_t count = 0, sharing = 0, superclass = 0, myCount = 0, mySharing = 0, mySuper = 0;
    std::wstring member, transportation, myTransportation, declared;
    std::vector<std::wstring> dimensions, myDimensions;
    std::uint32_t ownership = 0, order = 0, myOwnership = 0, myOrder = 0, myDeclaring = 0;
    for (std::uint32_t c = 0; base.getObjectClass(c, name, count, sharing, superclass); ++c) {
      const std::uint32_t mine = c == 0 ? 0 : getObjectClassId(name);
      if ((c != 0 && mine == 0) || !getObjectClass(mine, declared, myCount, mySharing, mySuper) ||
          mySharing != sharing)
        throw Logger::wsprintf_(m_resources, msg::OBJECT_CLASS_REDEFINED, name.c_str());
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!base.getAttributeProperties(c, i, member, transportation, dimensions, ownership, order)) break;
        const std::uint32_t index = findAttributeByName(mine, member, myDeclaring);
        if (index == kNotFound ||
            !getAttributeProperties(myDeclaring, index, declared, myTransportation, myDimensions, myOwnership,
                                    myOrder) ||
            myTransportation != transportation || myDimensions != dimensions || myOwnership != ownership ||
            myOrder != order)
          throw Logger::wsprintf_(m_resources, msg::OBJECT_CLASS_REDEFINED, name.c_str());
      }
    }

    for (std::uint32_t c = 0;
         base.getInteractionClass(c, name, count, sharing, transportation, order, dimensions, superclass); ++c) {
      const std::uint32_t mine = c == 0 ? 0 : getInteractionClassId(name);
      if ((c != 0 && mine == 0) ||
          !getInteractionClass(mine, declared, myCount, mySharing, myTransportation, myOrder, myDimensions,
                               mySuper) ||
          mySharing != sharing || myTransportation != transportation || myOrder != order ||
          myDimensions != dimensions)
        throw Logger::wsprintf_(m_resources, msg::INTERACTION_CLASS_REDEFINED, name.c_str());
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!base.getParameterProperties(c, i, member)) break;
        if (findParameterByName(mine, member, myDeclaring) == kNotFound)
          throw Logger::wsprintf_(m_resources, msg::INTERACTION_CLASS_REDEFINED, name.c_str());
      }
    }
  } catch (const std::wstring&) {
    m_valid = false;
    throw;
  }
  return true;
}

// ---- Merge --------------------------------------------------------------------------------------

bool FDDfragment::merge(const FDDfragment& other) { return mergeFrom(other, nullptr); }

bool FDDfragment::mergeKeepingOwn(const FDDfragment& other, std::vector<std::wstring>& leftOut) {
  return mergeFrom(other, &leftOut);
}

bool FDDfragment::mergeFrom(const FDDfragment& other, std::vector<std::wstring>* leftOut) {
  bool changed = false;
  // Called in a handler: a definition at odds with one we hold is thrown on (the error being
  // handled), or, when ours stands, noted. Only an element we held before can be at odds with
  // ours; what fails on a new one is a limit of the model.
  auto atOdds = [leftOut](bool known, std::wstring what) {
    if (!leftOut || !known) throw;
    leftOut->push_back(std::move(what));
  };
  try {
    m_packedLength = 0;
    m_crc = 0;
    prepareToAddData(other.getObjectClassCount(), other.getInteractionCount(), other.getAttributeCount(),
                     other.getParameterCount(), other.getDimensionCount(), other.getUpdateRateCount());

    // Transportation types: the other's handles 1..6 are the predefined ones; a user-defined
    // type becomes ours by name, whether we add it or already have it. One the other knows by
    // its name alone meets our definition, or stays a name until a definition comes.
    std::vector<std::uint32_t> transportations(other.getTransportationCount() + 1);
    for (std::uint32_t t = 0; t < transportations.size(); ++t) transportations[t] = t;
    std::wstring name;
    bool reliable = false;
    for (std::uint32_t t = 7; other.getTransportation(t, name, reliable); ++t) {
      const bool known = getTransportationType(name) != 0;
      try {
        changed |= other.isTransportationNamedOnly(t) ? addTransportationName(name) : addTransportation(name, reliable);
      } catch (const std::wstring&) {
        atOdds(known, L"transportation type " + name);
      }
      transportations[t] = getTransportationType(name);
    }
    auto transportation = [&transportations](std::uint32_t t) {
      return t < transportations.size() ? transportations[t] : t;
    };

    double rate = 0;
    for (std::uint32_t r = 1; other.getUpdateRate(r, name, rate); ++r) {
      try {
        changed |= addUpdateRate(name, rate);
      } catch (const std::wstring&) {
        atOdds(true, L"update rate " + name);
      }
    }

    // Dimension d of the other (bit d - 1 of its masks) to a bit of ours.
    std::vector<std::uint32_t> dimensionBits;
    std::wstring normalization;
    std::uint32_t upperBound = 0, lower = 0, upper = 0;
    for (std::uint32_t d = 1; other.getDimension(d, name, normalization, upperBound, lower, upper); ++d) {
      const bool known = getDimensionId(name) != 0;
      try {
        changed |= addDimension(name, normalization, upperBound, lower, upper);
      } catch (const std::wstring&) {
        atOdds(known, L"dimension " + name);
      }
      dimensionBits.push_back(getDimensionId(name) - 1);
    }
    fixDimensions();
    unsigned char mask[kMaskBuffer];
    auto translate = [&](const unsigned char* theirs) -> const unsigned char* {
      if (theirs == nullptr) return nullptr;
      std::memset(mask, 0, sizeof mask);
      for (std::uint32_t d = 0; d < dimensionBits.size(); ++d)
        if (isBitSet(theirs, d)) setBitToBitmask(mask, dimensionBits[d], true);
      return mask;
    };

    // Object classes in handle order: a superclass is always met before its subclasses.
    std::vector<std::uint32_t> classes(other.getObjectClassCount(), 0);
    std::uint32_t count = 0, sharing = 0, superclass = 0, handle = 0, t = 0, ownership = 0, order = 0;
    const unsigned char* theirMask = nullptr;
    std::wstring member;
    for (std::uint32_t c = 0; other.getObjectClass(c, name, count, sharing, superclass); ++c) {
      const bool known = c == 0 || getObjectClassId(name) != 0;
      try {
        changed |= addObjectClass(name, true, count, sharing, superclass < c ? classes[superclass] : 0, handle);
      } catch (const std::wstring&) {
        atOdds(known, L"object class " + name);
        // Ours stands with its attributes; the other's subclasses go below it.
        classes[c] = c == 0 ? 0 : getObjectClassId(name);
        continue;
      }
      classes[c] = handle;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!other.getAttributeProperties(c, i, member, t, theirMask, ownership, order) || member.empty()) continue;
        try {
          changed |= setAttributeProperties(handle, member, transportation(t), translate(theirMask), ownership, order);
        } catch (const std::wstring&) {
          atOdds(known, L"attribute " + name + L"." + member);
        }
      }
    }

    std::vector<std::uint32_t> interactions(other.getInteractionCount(), 0);
    for (std::uint32_t c = 0;
         other.getInteractionClass(c, name, count, sharing, t, order, theirMask, superclass); ++c) {
      const bool scaffolding = sharing == HLA_SHARING_NOT_GIVEN;
      const bool known = c == 0 || getInteractionClassId(name) != 0;
      try {
        changed |= addInteractionClass(name, true, count, sharing, scaffolding ? 0 : transportation(t), order,
                                       scaffolding ? nullptr : translate(theirMask),
                                       superclass < c ? interactions[superclass] : 0, handle);
      } catch (const std::wstring&) {
        atOdds(known, L"interaction class " + name);
        interactions[c] = c == 0 ? 0 : getInteractionClassId(name);
        continue;
      }
      interactions[c] = handle;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!other.getParameterProperties(c, i, member) || member.empty()) continue;
        try {
          changed |= setParameterProperties(handle, member);
        } catch (const std::wstring&) {
          atOdds(known, L"parameter " + name + L"." + member);
        }
      }
    }

    // A switch declared here only as a default (the MIM's) gives way to the other's declaration,
    // which from then on counts as a module's own.
    for (std::uint32_t i = 0; i < 10; ++i) {
      const std::uint32_t bit = 1u << i;
      if ((other.m_partMask & bit) == 0) continue;
      const std::uint32_t theirs = other.m_switches & bit;
      if ((m_partMask & bit) == 0 || (m_defaultParts & bit) != 0) {
        m_switches = (m_switches & ~bit) | theirs;
        m_partMask |= bit;
        m_defaultParts &= ~bit;
        changed = true;
      } else if ((m_switches & bit) != theirs) {
        if (!leftOut) throw std::wstring(kSwitchConflictTexts[i]);
        leftOut->push_back(std::wstring(L"switch ") + kSwitchConflictTexts[i]);
      }
    }
    if (other.m_partMask & HLA_SWITCH_AUTOMATIC_RESIGN_ACTION) {
      if ((m_partMask & HLA_SWITCH_AUTOMATIC_RESIGN_ACTION) == 0 ||
          (m_defaultParts & HLA_SWITCH_AUTOMATIC_RESIGN_ACTION) != 0) {
        setAutomaticResignActionSwitch(other.getAutomaticResignAction());
        m_partMask |= HLA_SWITCH_AUTOMATIC_RESIGN_ACTION;
        m_defaultParts &= ~HLA_SWITCH_AUTOMATIC_RESIGN_ACTION;
        changed = true;
      } else if (getAutomaticResignAction() != other.getAutomaticResignAction()) {
        if (!leftOut) throw std::wstring(kResignActionConflictText);
        leftOut->push_back(std::wstring(L"switch ") + kResignActionConflictText);
      }
    }
  } catch (const std::wstring&) {
    m_valid = false;
    m_modified = m_modified || changed;
    throw;
  }
  m_modified = m_modified || changed;
  return changed;
}

}  // namespace zorv
