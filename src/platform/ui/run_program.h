#pragma once
// Runs another program to its end while this one stays alive: windows repaint and bus
// calls are answered (and told the program is busy) instead of queueing up until it ends.
// Main thread.

#include <optional>
#include <string>
#include <vector>

namespace zorv {

// The program's exit code; nothing when it could not be started. No shell: the
// arguments reach it as they are.
std::optional<int> RunServingEvents(const std::string& program, const std::vector<std::string>& args);

}  // namespace zorv
