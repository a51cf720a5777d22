// The default preset, written once when there is no configuration at all.
#pragma once

// An existing file, even an empty or broken one, is never touched.
void checkAndGenerateDefaultConfig();
