// vantrellctl apply: the pane's apply notification, then the wait for the daemon's pass.
#pragma once

// 0 once the daemon's pass has ended; 1 (with a message) when the daemon does not run, this user
// cannot reach it, or no pass ended within the wait.
int runApply();
