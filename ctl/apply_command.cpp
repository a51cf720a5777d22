#include "apply_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "configuration.h"
#include "daemon_presence.h"
#include "dispatch.h"
#include "notify.h"
#include "tree_files.h"

namespace {

// A pass runs at most a second after the post (the debounce) and takes well under a second more;
// this leaves room for a machine under load.
constexpr std::chrono::seconds kPassWait{10};

class PassEndWait {
 public:
  bool wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return done_; });
  }
  void markEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    ended_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
};

// The daemon hears the apply notification only from root and the Preferences folder's owner; the
// kernel drops anyone else's post without a word, so say so instead of waiting in vain.
bool mayReachDaemon(const std::string &preferences) {
  struct stat info {};
  return geteuid() == 0 || (stat(preferences.c_str(), &info) == 0 && info.st_uid == geteuid());
}

}  // namespace

int runApply() {
  const TreeFiles files = treeFiles();
  if (findDaemon(files.lock).pid == 0) {
    fprintf(stderr, "vantrellctl: vantrelld is not running on %s\n", files.root.c_str());
    return 1;
  }
  if (!mayReachDaemon(files.preferences)) {
    fprintf(stderr, "vantrellctl: only root or the owner of %s can ask vantrelld to apply\n",
            files.preferences.c_str());
    return 1;
  }
  auto passEnd = std::make_shared<PassEndWait>();
  const dispatch::QueuePtr queue = dispatch::queue_create("vantrellctl.pass-end");
  int token = 0;
  // Registered before the post, so the end of the pass the post starts cannot slip by.
  if (notify_register_dispatch(vantrell::kPassEndedNotification, &token, queue,
                               [passEnd](int) { passEnd->markEnded(); }) != NOTIFY_STATUS_OK) {
    perror("vantrellctl: cannot listen for the end of the daemon's pass");
    return 1;
  }
  const bool posted = notify_post(vantrell::kApplyNotification) == NOTIFY_STATUS_OK;
  const bool ended = posted && passEnd->wait(kPassWait);
  dispatch::sync(queue, [token] { notify_cancel(token); });
  if (!posted) {
    perror("vantrellctl: cannot post the apply notification");
    return 1;
  }
  if (!ended) {
    fprintf(stderr, "vantrellctl: vantrelld did not finish an apply pass within %lld seconds\n",
            static_cast<long long>(kPassWait.count()));
    return 1;
  }
  printf("vantrelld applied %s\n", files.configuration.c_str());
  return 0;
}
