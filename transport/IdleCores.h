#pragma once
// Whether a thread that waits for another process may look for its event instead of sleeping.
//
// Looking (spinning) saves the wake-up only while the machine has a core with nothing to run:
// the thread it waits for then has a core of its own. On a machine whose cores all have work, a
// thread that looks holds a core the other side may need, and once its turn is over it waits
// behind every other runnable thread; a thread that sleeps is run as soon as it is woken. So
// waits look only while a core is idle, and go to sleep at once otherwise.
#include <cstdint>

namespace libtransport {

// True while the machine was last seen with fewer runnable threads than online cores. Seen
// afresh at most once a millisecond per process (a read of /proc/loadavg); true when that cannot
// be read.
bool spinningPays();

// The runnable threads that a /proc/loadavg text names ("0.50 0.40 0.30 3/512 1234": 3); -1
// when the text is not of that form.
int runnableThreads(const char* text, std::uint32_t length);

}  // namespace libtransport
