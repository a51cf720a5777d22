// Which Linux app a process belongs to (an extension beside libproc: the phone names apps only by
// their .app bundle). Linux apps carry their identity in one of four places, and most of them are
// many processes, so it is read per process:
//
//  - flatpak: `name=` in the `[Application]` group of /proc/PID/root/.flatpak-info, a keyfile,
//    opened below that root without following a link out of it;
//  - snap: the instance name in the unit that holds the process, `snap.<name>.<app>-<id>.scope`;
//  - desktop launch: the app id in the name of that unit, as desktops name them (systemd's
//    convention, read as xdg-desktop-portal reads it): `app[-<launcher>]-<appid>[-<random>].scope`
//    or `app[-<launcher>]-<appid>[@<random>].service`, with `\xNN` escapes undone;
//  - `GIO_LAUNCHED_DESKTOP_FILE` in the process's environment, only when
//    `GIO_LAUNCHED_DESKTOP_FILE_PID` is the process's own pid (a child inherits both): the desktop
//    id, the file's name without `.desktop`.
//
// The first that applies is the process's app id. Every file is opened without blocking, checked
// to be a regular file (or a /proc file) and read up to a cap; an unreadable one gives nothing.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// The app id of `pid`, "" when it has none, is gone or cannot be read.
std::string linuxAppIdOf(pid_t pid);

// The rules alone, on the texts they read (exposed for their tests).
std::string appIdFromUnitName(std::string_view unit);
// The unit holding the process, from /proc/PID/cgroup's text: the deepest `.scope` or `.service`
// on a systemd line (`0::` on cgroup v2, `name=systemd` on v1); "" when none.
std::string unitFromCgroupText(std::string_view cgroupText);
std::string appIdFromFlatpakInfo(std::string_view keyfile);
// `environ` as /proc gives it: NUL-separated NAME=value entries.
std::string appIdFromEnvironment(std::string_view environ, pid_t pid);
