// The logical-time library that the federate library loads with it. The standard requires the
// factories of HLAfloat64Time and HLAinteger64Time under those names (and the float one as the
// default for an empty name); the federate library makes them (its own chooser never asks this
// library for them), so this library hands a federate program the federate library's factories.
// It finds them in the federate library already loaded, or else loads the one beside itself:
// a program that calls nothing of the federate library but this function has it dropped by a
// linker that links only the libraries a program uses (--as-needed, the toolchain's default
// here). It does not link the federate library, which links this one. It knows no other time
// implementation.
#include <RTI/LogicalTimeFactory.h>

#include <dlfcn.h>

#include <string>

namespace {

using Chooser = std::unique_ptr<rti1516e::LogicalTimeFactory> (*)(std::wstring const&);

// rti1516e::HLAlogicalTimeFactoryFactory::makeLogicalTimeFactory(std::wstring const&)
constexpr char kChooser[] =
    "_ZN8rti1516e28HLAlogicalTimeFactoryFactory22makeLogicalTimeFactoryERKNSt7__cxx1112basic_stringIwSt11char_"
    "traitsIwESaIwEEE";

constexpr char kFederateLibrary[] = "libhlalink.so";

// The federate library in this library's own folder, loaded once and kept: the factories it
// makes live in it. Null when there is none.
void* federateLibraryBesideThis() {
  static void* const library = []() -> void* {
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&federateLibraryBesideThis), &self) == 0 || !self.dli_fname) return nullptr;
    const std::string path = self.dli_fname;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return ::dlopen((folder + "/" + kFederateLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return library;
}

// The federate library's chooser; null when no federate library is loaded and none lies beside
// this library (this library used on its own). A federate library opened with local symbols is
// found by its name.
Chooser federateLibraryChooser() {
  void* symbol = nullptr;
  if (void* library = ::dlopen(kFederateLibrary, RTLD_LAZY | RTLD_NOLOAD)) {
    symbol = ::dlsym(library, kChooser);
    ::dlclose(library);  // the library stays: it was loaded before and is still in use
  }
  if (symbol == nullptr) symbol = ::dlsym(RTLD_DEFAULT, kChooser);
  if (symbol == nullptr) {
    if (void* library = federateLibraryBesideThis()) symbol = ::dlsym(library, kChooser);
  }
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
