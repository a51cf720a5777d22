// What the daemon gives back once its work is over, so that it idles small: the heap's free
// pages, and the pages of code that the work ran (start-up, passes, a storm of process events),
// which the kernel would otherwise keep resident for good.
#pragma once

// On `debounceQueue`, at the end of every apply pass and of every run of process events while the
// daemon follows them (it has targets or keeps the process table). The giving back waits until no
// such work has come for a moment: work in a row would only fault the same pages in again.
void giveBackWhenQuiet();
