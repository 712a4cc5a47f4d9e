#pragma once
// Exceptions that the 2010 interface has and the 2000 interface lacks, thrown as the 2000
// build throws them in their place. Shared code throws these instead of naming the class.
#include <RTI/Exception.h>

#include <string>

#include "hla/api/flavour.h"

namespace zorv::exceptions {

// An FDD module that does not fit the federation's FDD.
[[noreturn]] inline void inconsistentFDD(const std::wstring& text) {
#if ZORV_API == 2000
  throw hlaapi::ErrorReadingFDD(text);
#else
  throw hlaapi::InconsistentFDD(text);
#endif
}

// A resign action outside the interface's values.
[[noreturn]] inline void invalidResignAction(const std::wstring& text) {
#if ZORV_API == 2000
  throw hlaapi::RTIinternalError(text);
#else
  throw hlaapi::InvalidResignAction(text);
#endif
}

// The MIM module (the 2000 interface reads none).
[[noreturn]] inline void couldNotOpenMIM(const std::wstring& text) {
#if ZORV_API == 2000
  throw hlaapi::CouldNotOpenFDD(text);
#else
  throw hlaapi::CouldNotOpenMIM(text);
#endif
}

[[noreturn]] inline void errorReadingMIM(const std::wstring& text) {
#if ZORV_API == 2000
  throw hlaapi::ErrorReadingFDD(text);
#else
  throw hlaapi::ErrorReadingMIM(text);
#endif
}

[[noreturn]] inline void designatorIsHLAstandardMIM(const std::wstring& text) {
#if ZORV_API == 2000
  throw hlaapi::RTIinternalError(text);
#else
  throw hlaapi::DesignatorIsHLAstandardMIM(text);
#endif
}

// A retraction handle this federate did not issue; the 2000 interface names the class
// without "Message".
[[noreturn]] inline void invalidRetractionHandle(const std::wstring& text) {
#if ZORV_API == 2000
  throw hlaapi::InvalidRetractionHandle(text);
#else
  throw hlaapi::InvalidMessageRetractionHandle(text);
#endif
}

// An empty set of object instance names to reserve (the 2000 interface reserves one at a time).
[[noreturn]] inline void nameSetWasEmpty(const std::wstring& text) {
#if ZORV_API == 2000
  throw hlaapi::RTIinternalError(text);
#else
  throw hlaapi::NameSetWasEmpty(text);
#endif
}

}  // namespace zorv::exceptions
