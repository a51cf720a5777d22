// A process's identity (pid and start time) from /proc/PID/stat, whose name field is the process's
// own choice: it may hold ") " and look like further fields.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "process_identity.h"

namespace memorystatus_linux {
namespace {

TEST(ProcessIdentity, ANameHoldingParenthesesAndBlanksShiftsNoField) {
  ProcessIdentity before;
  ASSERT_TRUE(readProcessIdentity(getpid(), before));
  char name[16] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, name), 0);
  for (const char *odd : {"x) 1 2 (y) 3 4", ") ) ) ) ) ) ) )", "a)"}) {
    ASSERT_EQ(prctl(PR_SET_NAME, odd), 0);
    ProcessIdentity renamed;
    const bool read = readProcessIdentity(getpid(), renamed);
    EXPECT_TRUE(read) << odd;
    if (read) EXPECT_EQ(renamed, before) << odd;
  }
  prctl(PR_SET_NAME, name);
}

}  // namespace
}  // namespace memorystatus_linux
