#pragma once
// Where a record reports a federate handle it refuses to keep: the stack's logger and the
// texts of lrc_strings.res. Records do no other logging. Either pointer may be null; the
// refusal stands all the same.
#include <cstdint>

class Logger;

namespace zorv {

class ResourceManager;

struct RecordLog {
  Logger* logger = nullptr;
  ResourceManager* texts = nullptr;

  // Logs text `number` (a warning) with the refused federate handle and, where the text takes
  // one, the class it concerned.
  void refusedFederate(const char* source, unsigned number, std::uint32_t federate,
                       std::uint32_t objectOrClass = 0) const;
};

}  // namespace zorv
