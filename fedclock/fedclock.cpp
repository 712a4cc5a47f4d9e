// The logical-time library that the federate library loads with it. The standard requires the
// factories of HLAfloat64Time and HLAinteger64Time under those names (and the float one as the
// default for an empty name); the federate library makes them (its own chooser never asks this
// library for them), so this library hands a federate program the federate library's factories.
// It finds them among the libraries already loaded instead of linking the federate library,
// which links this one. It knows no other time implementation.
#include <RTI/LogicalTimeFactory.h>

#include <dlfcn.h>

#include <string>

namespace {

using Chooser = std::unique_ptr<rti1516e::LogicalTimeFactory> (*)(std::wstring const&);

// rti1516e::HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(std::wstring const&)
constexpr char kChooser[] =
    "_ZN8rti1516e28HLAlogicalTimeFactoryFactory22makeLogicalTimeFactoryERKNSt7__cxx1112basic_stringIwSt11char_"
    "traitsIwESaIwEEE";

// The federate library's chooser; null when no federate library is loaded (this library used
// on its own). A federate library opened with local symbols is found by its name.
Chooser federateLibraryChooser() {
  void* symbol = nullptr;
  if (void* library = ::dlopen("libhlalink.so", RTLD_LAZY | RTLD_NOLOAD)) {
    symbol = ::dlsym(library, kChooser);
    ::dlclose(library);  // the library stays: it was loaded before and is still in use
  }
  if (symbol == nullptr) symbol = ::dlsym(RTLD_DEFAULT, kChooser);
  return reinterpret_cast<Chooser>(symbol);
}

}  // namespace

std::unique_ptr<rti1516e::LogicalTimeFactory> rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(
    std::wstring const& implementationName) {
  if (!implementationName.empty() && implementationName != L"HLAfloat64Time" &&
      implementationName != L"HLAinteger64Time")
    return std::unique_ptr<LogicalTimeFactory>();
  const Chooser choose = federateLibraryChooser();
  return choose ? choose(implementationName) : std::unique_ptr<LogicalTimeFactory>();
}
