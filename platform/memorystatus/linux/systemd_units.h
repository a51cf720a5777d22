// Limits, CPU weight and the OOM preference of a process as systemd holds them (see "Under
// systemd" in memorystatus.h): on the unit the process is the whole of, or on a scope of ours in
// vantrell.slice. Each process's placement (the unit, where it came from, the unit's former
// values) is kept in memory; after a restart the daemon tells it again from its record. Every
// call holds one lock: the daemon's queues call at the same time, and sd-bus serves one thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "process_identity.h"
#include "systemd_bus.h"

namespace memorystatus_linux {

inline constexpr const char *kOurSlice = "vantrell.slice";

// What the backend asks of a process's unit; nothing asked is a process handed back.
struct UnitRequest {
  int32_t activeMB = 0;    // 0 or less: none
  int32_t inactiveMB = 0;  // 0 or less: none
  uint32_t weight = 0;     // on the nice scale (1024 for nice 0); 0: none
  bool omitFromOOM = false;
  bool movesProcess() const { return activeMB > 0 || inactiveMB > 0 || weight != 0; }
  bool any() const { return movesProcess() || omitFromOOM; }
};

// Where a process's settings live and what handing it back restores.
struct UnitPlacement {
  std::string unit;
  bool scopeOfOurs = false;
  std::string home;     // a scope of ours: the unit the process came from
  UnitSettings former;  // its own unit: the values it had before ours
};

// Changes the process's request and brings its unit in line: settings on the unit it sits in
// when it is placed and still there; put back (or placed anew) when it was moved out; a new
// placement otherwise; handed back when nothing is asked any more. -1 with errno (and the bus
// error's name).
int changeUnitRequest(const ProcessIdentity &identity, const std::function<void(UnitRequest &)> &change);
// `member` shares the unit of `placed` from now on: moved into it when `placed` is placed (a scope
// of ours started anew with the whole group where systemd does not attach it), placed with it
// when it is placed later; a unit that holds exactly the group counts as `placed`'s own. -1 with
// errno (and the bus error's name).
int joinPlacement(const ProcessIdentity &member, const ProcessIdentity &placed);
// The settings systemd holds on the unit carrying ours while the process sits in it; false when
// it sits in none (the settings are then the defaults). -1 with errno.
int readPlacedSettings(const ProcessIdentity &identity, UnitSettings &settings, bool &placed);
// The placement of a process that carries settings of ours; -1 with ENOENT when none.
int placementOf(const ProcessIdentity &identity, UnitPlacement &placement);
// After a restart: the placement an earlier run told; what systemd holds on the unit now is what
// was asked. -1 with errno.
int adoptPlacement(const ProcessIdentity &identity, const UnitPlacement &placement);
// Hands back every placement whose process is gone (its own unit gets its former values, a scope
// of ours left with children loses its limits), or every placement at all. -1 with the first
// failure's errno; the others are still handed back.
int releaseGonePlacements();
int releaseAllPlacements();
// The active limit systemd holds for every process that sits in the unit carrying ours.
std::map<pid_t, int32_t> placedActiveLimits();

// A unit's memory value in MB; 0 for infinity.
int32_t unitMegabytesOf(uint64_t bytes);
// The unit part of a weight on the nice scale: 1024 is 100, within 1..10000.
uint64_t unitWeightOf(uint32_t weight);
uint32_t niceScaleWeightOf(uint64_t unitWeight);
// The hierarchy path of the unit tree that holds `pid` (systemd's named v1 hierarchy, else v2).
int systemdCgroupOf(pid_t pid, std::string &path);

}  // namespace memorystatus_linux
