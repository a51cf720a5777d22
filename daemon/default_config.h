// The default preset, written once when there is no configuration at all.
#pragma once

// An existing file, even an empty or broken one, is never touched; a dangling link in its place
// counts as no file. Logs the preset line only when the preset was written, else the failure.
void checkAndGenerateDefaultConfig();
