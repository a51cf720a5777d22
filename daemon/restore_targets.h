// Handing removed or switched-off targets back to the system, on `workerQueue`.
#pragma once

#include <string>
#include <vector>

// For each name, under the application lock: a target that the settings in force name again is
// left alone (a pass took it over anew). Otherwise every process kept for it in the restart record
// that still runs as that very process is restored; a pid that is gone or was handed to another
// process is only forgotten (with what it left in a cgroup of ours sent home). A name with nothing
// restored has its status entry dropped. The files are written once, at the end.
void restoreTargets(const std::vector<std::string> &names);
