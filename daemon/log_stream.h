// Standard output and standard error pointed at the log file, both appending, so every write
// lands at the file's current end, also after the file was emptied by us or from outside.
#pragma once

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null where they were closed), so that no
// file opened later takes one of them and receives the log's lines. First thing at start.
void keepStandardDescriptorsOpen();

// Opens the log in the Preferences folder (created when missing; a symbolic link or anything but
// a regular file is refused), gives it mode 0644 and the folder's owner, and makes both standard
// streams write to it. With `empty`, the file is emptied in the same step while the stream is
// locked, so a line written meanwhile from another thread lands whole, before the emptying or
// after it. False (and the streams unchanged) when the log cannot be opened.
bool attachStandardStreamsToLog(bool empty);

// Once the streams were given to the log (or that was tried), they stay the log's: when the log's
// name no longer names the file standard error writes to (the log was deleted, renamed or
// replaced, or could not be opened before), opens the log at its name again as above, so its
// lines are seen and a file with no name does not grow. True when the streams now write to the
// file with that name.
bool reattachLogIfMoved();
