#pragma once
// Chooses the standard interface a federate-side file is compiled for. The core is built
// twice, once per interface (ZORV_API=2010 or 2000); shared code says hlaapi:: and never
// spells rti1516e:: or rti1516:: itself.
#ifndef ZORV_API
#error "ZORV_API must be defined (2010 or 2000)"
#endif

#if ZORV_API == 2000
namespace rti1516 {}
namespace hlaapi = ::rti1516;
#else
namespace rti1516e {}
namespace hlaapi = ::rti1516e;
#endif

// The interface namespace for the few places where an alias cannot stand: declaring a class
// inside it (the handles' friend classes, the implementation records of the value types).
#if ZORV_API == 2000
#define ZORV_API_NS rti1516
#else
#define ZORV_API_NS rti1516e
#endif

namespace zorv {
constexpr bool kApi2000 = ZORV_API == 2000;
constexpr bool kHasMom = !kApi2000;
}  // namespace zorv
