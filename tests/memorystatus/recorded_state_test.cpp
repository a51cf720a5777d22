// Recorded states belong to one process: a pid that is handed out again starts from the defaults.
#include <gtest/gtest.h>
#include <unistd.h>

#include "memorystatus.h"
#include "process_identity.h"
#include "recorded_state.h"

namespace memorystatus_linux {
namespace {

TEST(RecordedState, KeyedByPidAndStartTime) {
  ProcessIdentity self;
  ASSERT_TRUE(readProcessIdentity(getpid(), self));
  ProcessIdentity earlierHolder{self.pid, self.startTime - 1};

  updateRecordedState(earlierHolder, [](RecordedState &state) {
    state.managed = false;
    state.role = 1;
  });
  RecordedState mine = recordedStateOf(self);
  EXPECT_TRUE(mine.managed);
  EXPECT_EQ(mine.role, 0);
  EXPECT_EQ(recordedStateBits(self.pid), static_cast<uint32_t>(MEMORYSTATUS_STATE_MANAGED | MEMORYSTATUS_STATE_FREEZABLE));

  updateRecordedState(self, [](RecordedState &state) { state.elevatedInactive = true; });
  EXPECT_TRUE(recordedStateOf(self).managed);  // nothing of the earlier holder's carried over
  EXPECT_TRUE(recordedStateOf(self).elevatedInactive);
  EXPECT_EQ(recordedStateBits(self.pid), static_cast<uint32_t>(MEMORYSTATUS_STATE_MANAGED | MEMORYSTATUS_STATE_FREEZABLE |
                                                               MEMORYSTATUS_STATE_ELEVATED_INACTIVE));
  EXPECT_FALSE(recordedStateOf(earlierHolder).elevatedInactive);
}

}  // namespace
}  // namespace memorystatus_linux
