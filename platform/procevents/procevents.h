// Process events: the start (exec), exit and rename of every process on the machine, delivered
// on a dispatch queue as they happen.
//
// Contract:
//  - monitor_create(queue, handler) starts listening and returns a monitor, or null with errno
//    when the system gives no process events: EPERM (not privileged), EPROTONOSUPPORT (no such
//    facility), ETIMEDOUT (the facility never answered), or what opening it failed with.
//  - The handler runs on `queue` with a batch of events in the order the system reported them:
//    everything that was waiting, up to kMaxBatch events per run, read in one go. While events
//    come less than 2 ms apart (a storm of execs), reading pauses 2 ms after each run so that
//    they pile up and cost one run; a lone event is delivered at once. The batch is valid only
//    during the call. Events come only for whole processes (a thread's exit or
//    rename is not one), with the process id: start (an exec, under the new program's name),
//    exit (the process has begun to exit), rename (its name, the main thread's, changed).
//  - When the system had to drop events (its buffer overflowed), a `lost` event stands where
//    they would have been; what came before and after it is still delivered. While events
//    wait unread the system may drop more without saying so again: once everything waiting has
//    been read, a `drained` event ends that batch (or is a batch of its own), so every event
//    dropped came before it; a drop after it brings a new `lost`. `drained` comes only after a
//    `lost`.
//  - Events are hints: by the time the handler runs, the process may have changed again or gone.
//  - watch_exits(monitor, pids) narrows exits to the processes listed, from the moment it
//    returns (starts and renames still come for every process). Until the first call every exit
//    comes. The kernel drops the other exits before they wake the reader, so a machine busy with
//    short-lived programs costs the listener one wake-up per start, not two. An exit that
//    happened before the call may be missed: the caller looks at its newly listed processes once
//    the call has returned. 0, or -1 with errno when the list could not be handed over, in which
//    case every exit comes again. More than kMaxWatchedExits processes: every exit comes.
//  - Dropping the last reference to a monitor stops it: dropped on its queue, the handler never
//    runs again; dropped elsewhere, at most a run already in progress may finish.
// Nothing throws; the handler is called from the queue only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "dispatch.h"

namespace procevents {

enum class Kind : uint8_t { start, exit, rename, lost, drained };

struct Event {
  Kind kind;
  int32_t pid;  // 0 for lost and drained
};

constexpr size_t kMaxBatch = 128;
constexpr size_t kMaxWatchedExits = 1024;

using Handler = std::function<void(std::span<const Event>)>;

class Monitor;
using MonitorPtr = std::shared_ptr<Monitor>;

MonitorPtr monitor_create(const dispatch::QueuePtr &queue, Handler handler);

int watch_exits(const MonitorPtr &monitor, std::span<const int32_t> pids);

}  // namespace procevents
