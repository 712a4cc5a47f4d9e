// The exception classes of the standard interface. Every class has the same shape: a copy
// of its message, returned by what().
#include <RTI/Exception.h>

#include <ostream>

#include "hla/api/flavour.h"

hlaapi::Exception::Exception() {}

hlaapi::Exception::Exception(Exception const&) {}

hlaapi::Exception& hlaapi::Exception::operator=(Exception const&) { return *this; }

hlaapi::Exception::~Exception() {}

std::wostream& hlaapi::operator<<(std::wostream& stream, Exception const& e) {
  std::wstring text = e.what();
  return stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

#define ZORV_EXCEPTION(A)                                                        \
  hlaapi::A::A(std::wstring const& message) noexcept : Exception(), _msg(message) {} \
  std::wstring hlaapi::A::what() const noexcept { return _msg; }

#if ZORV_API == 2000
#include "hla/types/ExceptionList2000.def"
#else
#include "hla/types/ExceptionList2010.def"
#endif

#undef ZORV_EXCEPTION
