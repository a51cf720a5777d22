// The global patrol: every 1800 seconds, the settings of every running target without a check
// timer of its own are applied again.
#pragma once

// Arms the patrol once; later calls do nothing.
void setupGlobal1800sTimer();

// One patrol tick, on `debounceQueue`; the work itself runs on `workerQueue`.
void runGlobalPatrol();
