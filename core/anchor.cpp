// Keeps the per-interface core library non-empty while its folders are added step by step.
#include "hla/api/flavour.h"

namespace zorv {
int coreFlavour() { return ZORV_API; }
}  // namespace zorv
