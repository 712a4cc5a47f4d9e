#pragma once
// The class name of an exception of the 2000 interface, as the tests name what a call threw
// (the exceptions of that interface carry no name of their own).
#include <RTI/Exception.h>

#include <functional>
#include <string>
#include <typeinfo>

namespace a2000 {

inline std::string exceptionClassName(const rti1516::Exception& e) {
  // The mangled name nests the class in rti1516: its length, then the name.
  const std::string mangled = typeid(e).name();
  const std::size_t at = mangled.find("rti1516");
  if (at == std::string::npos) return mangled;
  std::size_t i = at + 7, length = 0;
  while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
  return mangled.substr(i, length);
}

// The class name of the interface exception a call throws, "" when none.
inline std::string classThrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const rti1516::Exception& e) {
    return exceptionClassName(e);
  }
  return "";
}

}  // namespace a2000
