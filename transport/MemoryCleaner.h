#pragma once
// The start of the sweeper `shmsweep`, which removes a process's shared-memory files once the
// process has died.
#include <sys/types.h>

#include <string>
#include <vector>

namespace libtransport {

class TransportSettings;

// The environment variable through which the sweeper learns its parent's process id.
constexpr const char* kSweeperParentVariable = "ZORV_SHMSWEEP_PARENT";

// Forks the sweeper <ZORV_HOME>/bin/shmsweep with the paths as its arguments; the child's
// process id, negative when the fork failed. The sweeper learns of its parent's death from
// the thread that calls this, so that thread must live as long as the process.
pid_t startMemoryCleaner(const std::vector<std::string>& files, const TransportSettings& settings);

// The same, forked by a thread of this process that lives until the process ends, whichever
// thread asks.
pid_t startMemoryCleanerFromProcessThread(const std::vector<std::string>& files, const TransportSettings& settings);

// Ends a sweeper whose files were removed in order, without letting it remove anything: by
// the time this process ends, those names may belong to another process.
void stopMemoryCleaner(pid_t sweeper);

}  // namespace libtransport
