// The daemon's own files written once per pass, patrol tick or round of check ticks instead of
// once per target: the status file and the restart record each hold their writes back while a
// batch of theirs is open on the thread.
#pragma once

#include "restart_record.h"
#include "status_file.h"

struct WriteBatch {
  StatusFileBatch status;
  RestartRecordBatch record;
};
