/*
 * Turns a refused federate handle into one numbered warning text; without a logger or texts it
 * returns quietly and nothing is logged.
 */
#include "lrc/objects/RecordLog.h"

#include "runtime/Logger.h"

namespace zorv {

void RecordLog::refusedFederate(const char* source, unsigned number, std::uint32_t federate,
                                std::uint32_t objectOrClass) const {
  if (!logger || !texts) return;
  logger->logMessage(source, Logger::SEVERITY_WARNING, texts, number, static_cast<unsigned>(federate),
                     static_cast<unsigned>(objectOrClass));
}

}  // namespace zorv
