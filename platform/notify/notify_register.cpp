#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "notify.h"
#include "notify_folder.h"
#include "unique_fd.h"

namespace {

// Any local user may write to the socket: a notification carries no payload and only asks the
// registrant to re-read files that only their owner can write, so a stray post costs one re-read;
// a registrant that must not act on everyone's posts registers for one poster.
constexpr mode_t kSocketMode = 0666;

// Room to read up to kSize pending posts with one receive. For a registration that checks senders
// each has room for its sender's credentials alone: descriptors a sender attaches find none and are discarded.
struct PostBatch {
  static constexpr int kSize = 16;

  // The posts read, 0 when none was pending.
  int receive(int fd, bool withCredentials) {
    for (int i = 0; i < kSize; ++i) {
      data[i] = {&bytes[i], 1};
      messages[i] = {};
      messages[i].msg_hdr.msg_iov = &data[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      if (withCredentials) {
        messages[i].msg_hdr.msg_control = control[i];
        messages[i].msg_hdr.msg_controllen = sizeof control[i];
      }
    }
    return std::max(recvmmsg(fd, messages, kSize, MSG_DONTWAIT | MSG_CMSG_CLOEXEC, nullptr), 0);
  }

  // True when the kernel named the sender of post `i`, whose user id is then in `sender`.
  bool vouchedSender(int i, uid_t &sender) {
    msghdr &message = messages[i].msg_hdr;
    for (cmsghdr *part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
      if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_CREDENTIALS &&
          part->cmsg_len == CMSG_LEN(sizeof(ucred))) {
        ucred credentials;
        memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
        sender = credentials.uid;
        return true;
      }
    }
    return false;
  }

  char bytes[kSize];
  iovec data[kSize];
  alignas(cmsghdr) char control[kSize][CMSG_SPACE(sizeof(ucred))];
  mmsghdr messages[kSize];
};

// The user besides root who alone may post to a registration; none: everyone may.
using OnlyPoster = std::optional<uid_t>;

// Owns the socket; a handler run in progress keeps it open while the registration is cancelled.
struct Receiver {
  Receiver(int token, linux_util::UniqueFd fd, OnlyPoster onlyPoster, notify_handler_t handler)
      : token(token), fd(std::move(fd)), onlyPoster(onlyPoster), handler(std::move(handler)) {}
  Receiver(const Receiver &) = delete;
  Receiver &operator=(const Receiver &) = delete;

  // Each pending datagram is one post; all the accepted ones are answered by one call.
  void drainAndNotify() const {
    PostBatch batch;
    bool posted = false;
    int received;
    do {
      received = batch.receive(fd.get(), onlyPoster.has_value());
      for (int i = 0; i < received; ++i) {
        uid_t sender = 0;
        if (!onlyPoster || (batch.vouchedSender(i, sender) && (sender == 0 || sender == *onlyPoster))) posted = true;
      }
    } while (received == PostBatch::kSize);
    if (posted) handler(token);
  }

  const int token;
  const linux_util::UniqueFd fd;
  const OnlyPoster onlyPoster;  // none: every post counts
  const notify_handler_t handler;
};

struct Registration {
  std::shared_ptr<Receiver> receiver;
  dispatch::SourcePtr source;
  std::string socketPath;
  // The socket's file as bound: a file put in its place later is not ours.
  dev_t socketDevice = 0;
  ino_t socketInode = 0;
  pid_t owner;  // a forked child inherits the table but must not remove its parent's sockets
};

struct Registry {
  std::mutex mutex;
  std::map<int, Registration> registrations;
  int lastToken = 0;
};

// Never destroyed: the exit hook and queue threads may use it while statics are torn down.
Registry &registry() {
  static Registry *const instance = new Registry;
  return *instance;
}

// Whether the registration's socket file is still the one it bound, not a file put in its place.
bool socketIsOurs(const Registration &registration) {
  struct stat now {};
  return lstat(registration.socketPath.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) &&
         now.st_dev == registration.socketDevice && now.st_ino == registration.socketInode;
}

// Removes the registration's socket file, if it is still ours and this process made it.
void removeSocket(const Registration &registration) {
  if (registration.owner == getpid() && socketIsOurs(registration)) unlink(registration.socketPath.c_str());
}

void removeSocketsAtExit() {
  Registry &table = registry();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto &[token, registration] : table.registrations) removeSocket(registration);
}

// The socket's mode is set before bind, so it is born writable by its owner alone: a user who
// could connect in a moment between bind and chmod would keep sending after it.
bool restrictBeforeBind(int fd, const OnlyPoster &onlyPoster) { return !onlyPoster || fchmod(fd, 0600) == 0; }

bool openUpAfterBind(int folderFd, const std::string &entry, const OnlyPoster &onlyPoster) {
  if (!onlyPoster) return fchmodat(folderFd, entry.c_str(), kSocketMode, 0) == 0;
  return *onlyPoster == geteuid() || fchownat(folderFd, entry.c_str(), *onlyPoster, -1, AT_SYMLINK_NOFOLLOW) == 0;
}

// Binds a fresh socket as "<pid>.<token>" in the name's folder; none, with errno, on failure. With
// `onlyPoster` every post that reaches it carries its sender's credentials.
linux_util::UniqueFd bindSocket(const char *name, int token, const OnlyPoster &onlyPoster, std::string &socketPath) {
  const linux_util::UniqueFd folder(notify_detail::openNameFolder(name, true));
  if (!folder) return {};
  const int folderFd = folder.get();
  const std::string entry = std::to_string(getpid()) + "." + std::to_string(token);
  sockaddr_un address;
  linux_util::UniqueFd socketFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = socketFd.get();
  bool bound = false;
  const int on = 1;
  if (fd >= 0 && (!onlyPoster || setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0) &&
      restrictBeforeBind(fd, onlyPoster) && notify_detail::socketAddress(folderFd, entry.c_str(), address)) {
    // A file with this name belongs to a dead process that had our pid.
    unlinkat(folderFd, entry.c_str(), 0);
    bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (bound && !openUpAfterBind(folderFd, entry, onlyPoster)) {
      bound = false;
      const int error = errno;
      unlinkat(folderFd, entry.c_str(), 0);
      errno = error;
    }
  }
  if (!bound) return {};
  socketPath = notify_detail::nameFolderPath(name) + "/" + entry;
  return socketFd;
}

uint32_t registerReceiver(const char *name, int *out_token, const dispatch::QueuePtr &queue,
                          const OnlyPoster &onlyPoster, notify_handler_t handler) {
  if (name == nullptr || name[0] == '\0' || out_token == nullptr || !queue || !handler) return NOTIFY_STATUS_FAILED;
  static std::once_flag exitHook;
  std::call_once(exitHook, [] { atexit(removeSocketsAtExit); });

  Registry &table = registry();
  int token;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    token = ++table.lastToken;
  }
  Registration registration;
  linux_util::UniqueFd socketFd = bindSocket(name, token, onlyPoster, registration.socketPath);
  if (!socketFd) return NOTIFY_STATUS_FAILED;
  const int fd = socketFd.get();
  struct stat bound {};
  if (lstat(registration.socketPath.c_str(), &bound) == 0) {
    registration.socketDevice = bound.st_dev;
    registration.socketInode = bound.st_ino;
  }
  registration.receiver = std::make_shared<Receiver>(token, std::move(socketFd), onlyPoster, std::move(handler));
  registration.owner = getpid();
  registration.source = dispatch::source_read_create(fd, queue);
  dispatch::source_set_event_handler(registration.source,
                                     [receiver = registration.receiver] { receiver->drainAndNotify(); });
  dispatch::resume(registration.source);
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    table.registrations.emplace(token, std::move(registration));
  }
  *out_token = token;
  return NOTIFY_STATUS_OK;
}

}  // namespace

uint32_t notify_register_dispatch(const char *name, int *out_token, const dispatch::QueuePtr &queue,
                                  notify_handler_t handler) {
  return registerReceiver(name, out_token, queue, std::nullopt, std::move(handler));
}

uint32_t notify_register_dispatch_from(const char *name, int *out_token, const dispatch::QueuePtr &queue,
                                       uid_t poster, notify_handler_t handler) {
  return registerReceiver(name, out_token, queue, poster, std::move(handler));
}

uint32_t notify_cancel(int token) {
  Registration registration;
  {
    Registry &table = registry();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.registrations.find(token);
    if (found == table.registrations.end()) return NOTIFY_STATUS_FAILED;
    registration = std::move(found->second);
    table.registrations.erase(found);
  }
  removeSocket(registration);
  dispatch::source_cancel(registration.source);
  return NOTIFY_STATUS_OK;
}

bool notify_registration_alive(int token) {
  Registry &table = registry();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.registrations.find(token);
  if (found == table.registrations.end()) return false;
  return socketIsOurs(found->second);
}
