// A jailbreak root in a temporary folder for in-process tests: a copy of the built libroot.so in
// its usr/lib is loaded as this process's libroot, so every shared path points inside it. libroot
// loads once per process, so there is one such root per test program; it is removed at exit.
#pragma once

#include <string>

namespace test_support {

const std::string &processJbroot();

}  // namespace test_support
