// What the daemon gives back once its passes are over, so that it idles small: the heap's free
// pages, and, after the first pass (the end of start-up), the pages of code that only start-up ran.
#pragma once

// On `debounceQueue`, at the end of every apply pass. The giving back waits until no pass has run
// for a moment: passes in a row would only fault the same pages in again.
void giveBackAfterPass();
