#pragma once
// The system's own exception texts, which the handles, the logical-time classes and the
// data-encoding classes put into the exceptions they throw. Own text N is entry N; the
// texts are fixed and never logged.
#include <string>

namespace zorv {

extern const wchar_t* const ExceptionMessages[20];

// Entries by meaning (0 and 19 are empty and unused).
enum OwnExceptionText : unsigned {
  EXC_BUFFER_TOO_SMALL = 1,
  EXC_INVALID_DATA = 2,
  EXC_INVALID_ENCODED_VALUE = 3,
  EXC_INVALID_POINTER = 4,
  EXC_INDEX_OUT_OF_BOUNDS = 5,
  EXC_VALUE_NOT_ASSIGNED = 6,
  EXC_RECORD_NOT_DEFINED = 7,
  EXC_EMPTY_ARRAY = 8,
  EXC_ELEMENT_TYPE_MISMATCH = 9,
  EXC_UNKNOWN_VARIANT = 10,
  EXC_DISCRIMINANT_NOT_UNIQUE = 11,
  EXC_DISCRIMINANT_TYPE_MISMATCH = 12,
  EXC_VALUE_TYPE_MISMATCH = 13,
  EXC_VARIANT_NOT_DEFINED = 14,
  EXC_INCOMPATIBLE_TIME = 15,
  EXC_FINAL_TIME = 16,
  EXC_INITIAL_TIME = 17,
  EXC_NEGATIVE_VALUE = 18,
};

// Throws E carrying own text n.
template <typename E>
[[noreturn]] void throwOwn(OwnExceptionText n) {
  throw E(std::wstring(ExceptionMessages[n]));
}

}  // namespace zorv
