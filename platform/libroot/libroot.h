// libroot: the jailbreak root of a rootless install.
//
// Contract (what callers rely on):
//  - libroot_get_jbroot_prefix(): the folder that holds the jailbreak tree. This library derives it
//    from where it is installed: DIR/usr/lib/libroot.so gives DIR, so /usr/lib/libroot.so gives ""
//    (the root file system is the jailbreak root). Never null.
//  - libroot_get_root_prefix(): the prefix of the real root file system, "" (the root itself).
//  - libroot_get_boot_uuid(): an identifier of the current boot (Linux's boot_id).
//  - libroot_jbrootpath(path, out): a path that starts with "/" becomes prefix + path, any other
//    path is copied unchanged; null path gives null. `out` holds PATH_MAX bytes; returns `out`.
//  - libroot_rootfspath(path, out): the reverse: a path inside the jailbreak root loses the prefix.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

const char *libroot_get_root_prefix(void);
const char *libroot_get_jbroot_prefix(void);
const char *libroot_get_boot_uuid(void);
char *libroot_jbrootpath(const char *path, char *resolvedPath);
char *libroot_rootfspath(const char *path, char *resolvedPath);

#ifdef __cplusplus
}
#endif
