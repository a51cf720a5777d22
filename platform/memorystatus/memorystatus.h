// The kernel's memory-status control call and its records, as the daemon speaks them.
//
// Contract of memorystatus_control(command, pid, flags, buffer, size):
//  - returns 0 (or a byte count / state, as listed per command) on success, -1 with errno on failure;
//  - the records below travel by address with their exact size; a wrong size is EINVAL;
//  - a pid that does not exist is ESRCH.
// Commands:
//  GET_PRIORITY_LIST (pid 0): no buffer -> bytes needed; with a buffer -> bytes filled with
//      memorystatus_priority_entry_t records, whole entries only (a buffer smaller than one entry
//      is EINVAL). A non-zero pid lists that process alone. Each entry carries the pid, its band,
//      user_data 0, its active memory limit in MB (0 when none) and MEMORYSTATUS_STATE_* bits.
//  SET_PRIORITY_PROPERTIES: record memorystatus_priority_properties_t. flags SET_PRIORITY_ASSERTION
//      sets the band; priority 0 with flags 0 hands the process back to the system's default band.
//      Bands outside -2..MAX (MAX 210 on the Linux backend) are EINVAL; -2 and -1 are the idle
//      band 0.
//  SET_MEMLIMIT_PROPERTIES / GET_MEMLIMIT_PROPERTIES: memorystatus_memlimit_properties_t, MB;
//      0 or less means no limit of ours, and reads back as 0. On Linux the active limit is the hard
//      one (read back with MEMORYSTATUS_MEMLIMIT_ATTR_FATAL), the inactive one the soft one (read
//      back without it), both as the kernel holds them; asking for a limit with no memory
//      controller is ENOTSUP. A hard limit below what the process's cgroup already holds may be
//      refused with EBUSY (cgroup v1), the old limits staying.
//  ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE / _DISABLE: no buffer.
//  SET_PROCESS_IS_MANAGED / SET_PROCESS_IS_FREEZABLE: int32 state (1 or 0) in a 4-byte buffer.
//  GET_PROCESS_IS_MANAGED: no buffer; returns the state (1 or 0).
// Two backends implement this header and darwin_priority.h; a program links exactly one:
// memorystatus_linux (real effects on Linux processes) or memorystatus_sim (see sim_kernel.h).
//
// Memory cgroups (Linux extensions, declared at the end). On Linux a process given a limit is
// moved into a cgroup of its own in our tree at the top of the memory hierarchy
// ("/vantrell/vantrell.<pid>.<start time>"); the cgroup it came from is recorded as its home.
// Processes it starts while limited share that cgroup and its limits. A release moves every
// process of such a cgroup home (or to the hierarchy's root "/" when the home no longer exists)
// and removes the cgroup. SET_MEMLIMIT_PROPERTIES with both limits 0 or less releases the cgroup
// made for that process; for a process that has no cgroup of its own it succeeds with nothing to
// do. Paths are hierarchy paths as /proc/PID/cgroup shows them.
//
// CPU weight (Linux extensions, declared at the end). A nice value counts only among the
// processes of one scheduling group (the session's autogroup, or a cgroup); a weight makes it
// count against the rest of the machine. The weight is on the kernel's scale for nice values
// (1024 for nice 0, 88761 for nice -20, 15 for nice 19). A process given one is moved into a cgroup
// of its own in our tree at the top of the cpu hierarchy, homed and released as the memory
// cgroups are; on cgroup v2 that is the one cgroup that also holds its memory limits, which stays
// while either holds. The top of our tree weighs the sum of its cgroups, so each of them counts as
// if it sat at the root. cgroup v1 holds the weight in cpu.shares (2..262144), v2 in cpu.weight
// (1024 is 100; 1..10000).
//
// Under systemd (Linux extensions, declared at the end). While systemd runs the machine
// (/run/systemd/system exists) it is the one writer of the cgroup tree, and the limit and weight
// calls above ask it on the system bus instead of making cgroups: a process that is the whole of a
// unit of its own (a service whose main process it is and that holds nothing else, or a scope
// holding only it) gets them on that unit, for this boot only (MemoryMax= the active limit,
// MemoryHigh= the inactive one, CPUWeight= the weight, where 1024 is 100); any other process gets
// a scope of its own in vantrell.slice with them, stopped with the unit it came from. The limits of
// a unit that holds other processes are never changed. A process not managed
// (SET_PROCESS_IS_MANAGED 0) also gets ManagedOOMPreference=omit on its unit of its own, or on its
// scope of ours. Handing back (no limits, no weight, managed) gives a unit of its own its former
// values; a process in a scope of ours is attached back to the unit it came from while that
// exists (systemd attaches only to units delegated to their processes), else it stays in the
// scope with no limits, and the scope ends with it. A process moved out of the unit carrying ours
// is put back by the next call that sets something: attached back where systemd allows it, else
// given a new scope of ours. No cgroup of ours exists then: the cgroup home calls answer ENOENT
// and the cgroup releases have nothing to do. Failures that the bus or systemd answered name
// their error (memorystatus_bus_error).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#define MEMORYSTATUS_CMD_GET_PRIORITY_LIST 1
#define MEMORYSTATUS_CMD_SET_PRIORITY_PROPERTIES 2
#define MEMORYSTATUS_CMD_SET_MEMLIMIT_PROPERTIES 7
#define MEMORYSTATUS_CMD_GET_MEMLIMIT_PROPERTIES 8
#define MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_ENABLE 14
#define MEMORYSTATUS_CMD_ELEVATED_INACTIVEJETSAMPRIORITY_DISABLE 15
#define MEMORYSTATUS_CMD_SET_PROCESS_IS_MANAGED 16
#define MEMORYSTATUS_CMD_GET_PROCESS_IS_MANAGED 17
#define MEMORYSTATUS_CMD_SET_PROCESS_IS_FREEZABLE 18

#define MEMORYSTATUS_SET_PRIORITY_ASSERTION 0x1
#define MEMORYSTATUS_MEMLIMIT_ATTR_FATAL 0x1

#define JETSAM_PRIORITY_IDLE_HEAD (-2)
#define JETSAM_PRIORITY_IDLE 0
#define JETSAM_PRIORITY_FOREGROUND 100
#define JETSAM_PRIORITY_MAX 210

// Bits of memorystatus_priority_entry_t.state.
#define MEMORYSTATUS_STATE_MANAGED 0x1
#define MEMORYSTATUS_STATE_FREEZABLE 0x2
#define MEMORYSTATUS_STATE_ELEVATED_INACTIVE 0x4

// The state bits for a process's recorded states; both backends report them this way.
static inline uint32_t memorystatus_state_bits(int managed, int freezable, int elevatedInactive) {
  return (managed ? MEMORYSTATUS_STATE_MANAGED : 0u) | (freezable ? MEMORYSTATUS_STATE_FREEZABLE : 0u) |
         (elevatedInactive ? MEMORYSTATUS_STATE_ELEVATED_INACTIVE : 0u);
}

typedef struct {
  int32_t priority;
  uint64_t user_data;
} memorystatus_priority_properties_t;

typedef struct {
  int32_t memlimit_active;
  uint32_t memlimit_active_attr;
  int32_t memlimit_inactive;
  uint32_t memlimit_inactive_attr;
} memorystatus_memlimit_properties_t;

typedef struct {
  int32_t pid;
  int32_t priority;
  uint64_t user_data;
  int32_t limit;
  uint32_t state;
} memorystatus_priority_entry_t;

#ifdef __cplusplus
static_assert(sizeof(memorystatus_priority_properties_t) == 16);
static_assert(sizeof(memorystatus_memlimit_properties_t) == 16);
static_assert(sizeof(memorystatus_priority_entry_t) == 24);
extern "C" {
#endif

int memorystatus_control(uint32_t command, int32_t pid, uint32_t flags, void *buffer, size_t buffersize);

// Linux extensions for the memory cgroups of ours (see above). Each returns -1 with errno on failure.

// Where a release would take the processes of the cgroup of ours that `pid` is in, now: the
// recorded home while that cgroup still exists, else "/". Ask before a release to log where it
// went, and after a limit is set to keep the home across a restart. Copies the path with its NUL
// and returns 0. ENOENT: `pid` is in no cgroup of ours; ESRCH: no such process; ERANGE: the buffer
// is too small; ENOTSUP: no memory controller.
int memorystatus_memory_cgroup_home(pid_t pid, char *buffer, size_t size);
// Where a limit set now would record as `pid`'s home: the home of the cgroup of ours it is in, else
// the cgroup it is in. Ask before the first limit, so that the home is known even if the program
// dies before it could ask memorystatus_memory_cgroup_home. Copies the path with its NUL and
// returns 0. ENOENT: no home can be told (a cgroup of ours whose home is not known, or one a
// process cannot be moved back into); ESRCH; ERANGE; EINVAL (null buffer); ENOTSUP.
int memorystatus_memory_cgroup_origin(pid_t pid, char *buffer, size_t size);
// After a restart: `home` is where the cgroup of ours made for the process `pid` with start time
// `start_time` (as memorystatus_process_start_time tells) came from, as
// memorystatus_memory_cgroup_home or memorystatus_memory_cgroup_origin told before. The process may
// be gone since: what it left in that cgroup goes home when the gone cgroups are released. 0 when
// recorded. ENOENT: there is no such cgroup of ours; EINVAL: `home` is not an absolute hierarchy
// path outside our tree; ENOTSUP.
int memorystatus_adopt_memory_cgroup_home(pid_t pid, uint64_t start_time, const char *home);
// Releases every cgroup of ours whose process (pid and start time) is gone: the children still in
// it go home, the cgroup is removed. Returns the number of processes moved; -1 with errno when a
// cgroup could not be released (the others still are). No memory controller: 0.
int memorystatus_release_gone_memory_cgroups(void);
// At a clean stop: releases every cgroup of ours this program holds, those it made and those whose
// home it was told after a restart; a daemon of another tree holds its own. Returns as
// memorystatus_release_gone_memory_cgroups.
int memorystatus_release_memory_cgroups(void);

// Linux extensions for the CPU weight (see above). Each returns -1 with errno on failure.

// Gives `pid` (and the children it starts from then on) the weight, in its cgroup of ours; 0 hands
// back: the cgroup made for it is released, if there is one, and with no cpu controller there is
// nothing to do. ESRCH; ENOTSUP: a weight asked for and no cpu controller; the kernel's errno when
// it refuses.
int memorystatus_set_cpu_weight(pid_t pid, uint32_t weight);
// The weight the kernel holds for the cgroup of ours `pid` is in, back on the nice scale (v2
// rounds, so it may differ a little from what was set; an unweighted v2 cgroup reads 1024); 0 when
// it is in none. ESRCH; EINVAL (null); ENOTSUP.
int memorystatus_get_cpu_weight(pid_t pid, uint32_t *weight);
// As the memory cgroup calls above, for the cpu hierarchy: each hierarchy keeps its own home for a
// process (on cgroup v1 they may differ; on v2 they are one).
int memorystatus_cpu_cgroup_home(pid_t pid, char *buffer, size_t size);
int memorystatus_cpu_cgroup_origin(pid_t pid, char *buffer, size_t size);
int memorystatus_adopt_cpu_cgroup_home(pid_t pid, uint64_t start_time, const char *home);
int memorystatus_release_gone_cpu_cgroups(void);
int memorystatus_release_cpu_cgroups(void);

// Whole apps (Linux extension): the processes of one app share one place of ours. `pid` joins
// where `leader`'s limits and weight of ours are: the memory and the cpu cgroup of ours it is in,
// leaving a cgroup of ours made for `pid` alone (removed once empty); a release of `leader`'s
// cgroup takes `pid` home with the rest. Under systemd `pid` joins `leader`'s group: moved into
// the unit carrying ours for `leader` (a scope of ours is started anew with the whole group where
// systemd will not attach it), or placed with `leader` when that is placed later; a unit that
// holds exactly the group counts as `leader`'s own, and a hand-back takes the group with it.
// Nothing to do when `leader` has no place of ours. 0, or -1 with errno (ESRCH: either is gone).
int memorystatus_join_process(pid_t pid, pid_t leader);
// Under systemd (see above). Each returns -1 with errno on failure.

// What handing a process back under systemd needs, for a daemon started again. Values as systemd
// holds them: bytes, the weight on its 1..10000 scale, UINT64_MAX for infinity / not set.
typedef struct {
  char unit[256];  // the unit that carries the settings of ours
  char home[256];  // for a scope of ours: the unit the process came from ("" when none)
  int32_t scope_of_ours;
  uint64_t former_memory_max;  // for a unit of its own: its values before ours
  uint64_t former_memory_high;
  uint64_t former_cpu_weight;
  char former_managed_oom_preference[16];
} memorystatus_unit_record_t;

// 1 while systemd runs the machine, else 0.
int memorystatus_systemd_runs(void);
// The name of the bus error (e.g. "org.freedesktop.systemd1.NoSuchUnit") that made this thread's
// last failed call of this backend fail; NULL when that failure was the kernel's errno alone.
const char *memorystatus_bus_error(void);
// The record of `pid` while it carries settings of ours under systemd. ENOENT: it carries none;
// ESRCH; EINVAL (null).
int memorystatus_unit_record(pid_t pid, memorystatus_unit_record_t *record);
// After a restart: the record an earlier run told for the process (pid and start time); systemd's
// values on that unit now count as what was asked. ENOTSUP: systemd does not run; EINVAL.
int memorystatus_adopt_unit_record(pid_t pid, uint64_t start_time, const memorystatus_unit_record_t *record);
// Hands back the units of processes that are gone (a unit of its own gets its former values, a
// scope of ours left with children loses its limits); or, at a clean stop, of every process. 0,
// or -1 with the first failure's errno (the others are still handed back). Without systemd: 0.
int memorystatus_release_gone_units(void);
int memorystatus_release_units(void);

#ifdef __cplusplus
}
#endif
