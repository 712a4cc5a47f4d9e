#pragma once
// Kind of a time advance request, carried by time messages and kept by the time manager.

namespace zorv {

enum TimeAdvanceRequestType : unsigned {
  TA_NONE = 0,
  TA_TAR = 1,   // timeAdvanceRequest
  TA_TARA = 2,  // timeAdvanceRequestAvailable (also what enabling regulation records)
  TA_NMR = 3,   // nextMessageRequest
  TA_NMRA = 4,  // nextMessageRequestAvailable
  TA_FQR = 5    // flushQueueRequest
};

}  // namespace zorv
