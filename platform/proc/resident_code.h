// Releasing the pages of a long-lived program's code from its resident set (a Linux extension
// beside libproc): start-up runs much code that an idle daemon never runs again, and the kernel
// keeps every page it ever mapped for it, sixteen at a time.
//
// Contract:
//  - proc_release_resident_code(): for every mapping of a file that is executable and not
//    writable (the code of the program and of its libraries, which nothing can have changed),
//    drops the pages from this process's page tables. They stay in the page cache, shared, and
//    come back with a minor fault as the code runs again. Data, stacks and the heap are never
//    touched. 0, or -1 with errno when /proc/self/maps cannot be read.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int proc_release_resident_code(void);

#ifdef __cplusplus
}
#endif
