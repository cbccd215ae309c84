#pragma once

#include <cstddef>

namespace platform {

// Keeps this process's memory from being read by others: no core dump, and no debugger or /proc
// reading by other processes of the same user (the process holds passwords). Children that start a
// new program are not affected.
void ForbidMemoryInspection();

// Caps the memory this process may take for its data (heap and private mappings); a request beyond it
// fails as memory that is not there.
void LimitDataMemory(std::size_t bytes);

} // namespace platform
