// Process-level tuning that start-up and the memory-trim timer ask for.
#pragma once

#include <string>

namespace caixing::platform {

// Restricts every thread of the process (and the threads they start later) to
// the first processor of those it may run on. Does nothing where unsupported.
void pinToFirstCpu();

// Hands memory that the allocator holds but does not use back to the system.
void trimMemory();

enum class StandardStream { Output, Error };
// Whether the process's standard output or error goes to a terminal (not a file
// or a pipe).
bool isTerminal(StandardStream stream);

// The user the process runs as, as text that names no one else on this machine
// (the numeric user id; the user name where there is none).
std::string userId();

}  // namespace caixing::platform
