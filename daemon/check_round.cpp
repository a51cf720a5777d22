#include "check_round.h"

#include <optional>

#include "daemon_queues.h"
#include "process_snapshot.h"

namespace {
// Only the debounce queue's thread touches it.
std::optional<ProcessSnapshot> roundSnapshot;
}  // namespace

int32_t pidInCheckRound(const std::string &name) {
  if (!roundSnapshot) {
    roundSnapshot = buildProcessSnapshot();
    dispatch::async(debounceQueue(), [] { roundSnapshot.reset(); });
  }
  const auto found = roundSnapshot->find(name);
  return found == roundSnapshot->end() ? 0 : found->second;
}
