// Temporary files of the daemon's own files that a daemon killed while writing left behind.
#pragma once

// Removes, in the Preferences folder, the temporary files plist::writeFileAtomically makes for
// `fileName` (".<fileName>.XXXXXX"). Only for files the daemon alone writes: another writer's
// temporary file may be in use.
void removeStaleTemporaries(const char *fileName);
