// The device-only states Linux has no counterpart for (managed, freezable, elevated inactive band,
// process role). They are kept per process identity and only reported back; a pid that is
// handed out again starts from the defaults.
#pragma once

#include <cstdint>
#include <functional>

#include "process_identity.h"

namespace memorystatus_linux {

struct RecordedState {
  bool managed = true;
  bool freezable = true;
  bool elevatedInactive = false;
  int role = 0;
};

RecordedState recordedStateOf(const ProcessIdentity &identity);
void updateRecordedState(const ProcessIdentity &identity, const std::function<void(RecordedState &)> &change);
// The entry state bits of a running pid (MEMORYSTATUS_STATE_*), defaults when nothing is recorded.
uint32_t recordedStateBits(pid_t pid);
// The same for a process whose identity the caller has just read.
uint32_t recordedStateBits(const ProcessIdentity &identity);

}  // namespace memorystatus_linux
