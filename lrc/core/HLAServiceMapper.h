#pragma once
// Maps internal message types to the service that sends them and to the callback that
// delivers them, and service numbers to their names.
#include <string>

#include "lrc/core/HLAServiceID.h"

namespace zorv {

class HLAServiceMapper {
 public:
  static constexpr unsigned kTypes = 214;

  HLAServiceMapper();

  // 0 (none) for a type without an entry or above 213.
  unsigned getHLAserviceIDforMsg(unsigned type) const { return type < kTypes ? m_service[type] : 0; }
  unsigned getHLAcallbackIDforMsg(unsigned type) const { return type < kTypes ? m_callback[type] : 0; }
  // One blank for 0; the empty text for numbers outside the table.
  static std::wstring getHLAserviceName(unsigned id);

 private:
  unsigned m_service[kTypes];
  unsigned m_callback[kTypes];
};

}  // namespace zorv
