// What the daemon gives back once a pass is over, so that it idles small: the heap's free pages,
// and, after the first pass (the end of start-up), the pages of code that only start-up ran.
#pragma once

// On `debounceQueue`, at the end of every apply pass.
void giveBackAfterPass();
