// The daemon's own standing, raised once at start-up: nice -20 and the highest band the kernel
// takes.
#pragma once

void protect_daemon_itself();
