#pragma once
// How the time manager tells the federate's MOM agent of a change in its time state: only
// where the interface has the MOM and the federate has an agent, and never with the LRC
// mutex held (the agent takes it itself and then sends).
#include "hla/api/flavour.h"
#include "lrc/core/LRC.h"
#include "lrc/mom/MOM_LRC.h"

namespace zorv {

template <class Tell>
void tellMom(LRC* lrc, Tell tell) {
  if constexpr (kHasMom) {
    if (MOM_LRC* agent = lrc->momAgent()) tell(*agent);
  }
}

}  // namespace zorv
