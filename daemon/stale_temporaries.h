// Temporary files of the daemon's own files that a daemon killed while writing left behind.
#pragma once

// Removes, in the open folder `folderFd`, the temporary files plist::writeFileAtomicallyAt makes
// for `fileName` (".<fileName>.XXXXXX"). Only for files the daemon alone writes: another writer's
// temporary file may be in use.
void removeStaleTemporaries(int folderFd, const char *fileName);
