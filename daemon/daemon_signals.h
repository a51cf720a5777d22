// What signals do to the daemon. Their handlers only wake the main queue, where the work is done.
#pragma once

// SIGPIPE is ignored: a log that cannot be used and a closed pipe behind standard output must not
// end the daemon. First thing at start, before anything is written.
void ignoreBrokenPipes();

// SIGHUP asks for an apply pass (the usual "reload"); SIGTERM and SIGINT stop the daemon cleanly.
// Signals that arrive before the main run loop runs are handled once it does.
void handleDaemonSignals();
