// How many cores this process may run on: the processor affinity it was
// started with (taskset, a container's cpuset), where the standard library's
// count is every core the machine has online.
// Thread-safety: reads the calling thread's affinity; safe from any thread.
#pragma once

#include <cstddef>

namespace pellark {

// The cores of the calling thread's affinity mask, else the machine's
// count; at least 1.
std::size_t usable_cores();

}  // namespace pellark
