// Keeping the log below the size the user chose (`LogSizeLimit`, 2 MB when absent, never when 0
// or less). Checked at the start of every apply pass.
#pragma once

void checkLogSizeAndClearIfNeeded();
