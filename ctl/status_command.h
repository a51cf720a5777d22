// vantrellctl status: the daemon and every target of the configuration, read live.
#pragma once

// Prints the report (text, or JSON with `json`); the exit status.
int runStatus(bool json);
