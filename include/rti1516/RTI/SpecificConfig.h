// IEEE 1516-2000 federate interface: platform-specific configuration.
#ifndef RTI1516_SpecificConfig_h
#define RTI1516_SpecificConfig_h

#include <memory>

// Symbols of the federate library (RTI_EXPORT) and of the logical-time library
// (FEDTIME_EXPORT). The libraries are built with hidden visibility and export exactly what
// these macros mark.
#if defined(_WIN32)
#  if defined(BUILDING_RTI)
#    define RTI_EXPORT __declspec(dllexport)
#  else
#    define RTI_EXPORT __declspec(dllimport)
#  endif
#  if defined(BUILDING_FEDTIME)
#    define FEDTIME_EXPORT __declspec(dllexport)
#  else
#    define FEDTIME_EXPORT __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define RTI_EXPORT __attribute__((visibility("default")))
#  define FEDTIME_EXPORT __attribute__((visibility("default")))
#else
#  define RTI_EXPORT
#  define FEDTIME_EXPORT
#endif

// Owning pointer returned by the factories of the interface.
#define RTI_UNIQUE_PTR std::unique_ptr

#endif  // RTI1516_SpecificConfig_h
