// The self-pipes behind signal sources: a signal's handler only writes one byte to its pipe, and
// the source's queue reads the pipe like any descriptor. One pipe per signal number, made at its
// first source and kept for the process's life, so a handler in flight never writes to a closed
// or reused descriptor.
#pragma once

#include <signal.h>

namespace dispatch::detail {

// The read end (non-blocking) of the signal's pipe, made on first use; -1 with errno (EINVAL for
// a signal that cannot be caught).
int signalPipe(int signo);
// Takes `signo` for `owner`: its pipe is emptied and its disposition becomes the pipe writer.
// False with errno: EBUSY while another source has it.
bool takeSignal(int signo, const void *owner);
// Gives the disposition the signal had before back, if `owner` still has it; a second call does
// nothing.
void releaseSignal(int signo, const void *owner);
// Empties the pipe whose read end is `fd`.
void drainSignalPipe(int fd);

}  // namespace dispatch::detail
