#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "notify.h"
#include "notify_folder.h"

namespace {

// Any local user may write to the socket: a notification carries no payload and only asks the
// registrant to re-read files that only their owner can write, so a stray post costs one re-read;
// a registrant that must not act on everyone's posts filters them by sender.
constexpr mode_t kSocketMode = 0666;

// Owns the socket; a handler run in progress keeps it open while the registration is cancelled.
struct Receiver {
  Receiver(int token, int fd, notify_sender_filter_t accept, notify_handler_t handler)
      : token(token), fd(fd), accept(std::move(accept)), handler(std::move(handler)) {}
  ~Receiver() { close(fd); }
  Receiver(const Receiver &) = delete;
  Receiver &operator=(const Receiver &) = delete;

  // Each pending datagram is one post; all the accepted ones are answered by one call.
  void drainAndNotify() const {
    bool posted = false;
    bool vouched = false;
    uid_t sender = 0;
    while (receivePost(vouched, sender)) {
      if (!accept || (vouched && accept(sender))) posted = true;
    }
    if (posted) handler(token);
  }

  // Reads one pending post; false when none is left. For a filtered registration, `vouched` tells
  // whether the kernel named the post's sender, and `sender` is then its user id.
  bool receivePost(bool &vouched, uid_t &sender) const {
    char byte;
    iovec data{&byte, sizeof byte};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // Room for the credentials alone: descriptors a sender attaches find none and are discarded.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    if (accept) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
    }
    if (recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) < 0) return false;
    vouched = false;
    for (cmsghdr *part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
      if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_CREDENTIALS &&
          part->cmsg_len == CMSG_LEN(sizeof(ucred))) {
        ucred credentials;
        memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
        vouched = true;
        sender = credentials.uid;
      }
    }
    return true;
  }

  const int token;
  const int fd;
  const notify_sender_filter_t accept;  // empty: every post counts
  const notify_handler_t handler;
};

struct Registration {
  std::shared_ptr<Receiver> receiver;
  dispatch::SourcePtr source;
  std::string socketPath;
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

void removeSocketsAtExit() {
  Registry &table = registry();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto &[token, registration] : table.registrations) {
    if (registration.owner == getpid()) unlink(registration.socketPath.c_str());
  }
}

// Binds a fresh socket as "<pid>.<token>" in the name's folder; -1 with errno on failure. With
// `passCredentials` every post that reaches it carries its sender's credentials.
int bindSocket(const char *name, int token, bool passCredentials, std::string &socketPath) {
  const int folderFd = notify_detail::openNameFolder(name, true);
  if (folderFd < 0) return -1;
  const std::string entry = std::to_string(getpid()) + "." + std::to_string(token);
  sockaddr_un address;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  bool bound = false;
  const int on = 1;
  if (fd >= 0 && (!passCredentials || setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0) &&
      notify_detail::socketAddress(folderFd, entry.c_str(), address)) {
    // A file with this name belongs to a dead process that had our pid.
    unlinkat(folderFd, entry.c_str(), 0);
    bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            fchmodat(folderFd, entry.c_str(), kSocketMode, 0) == 0;
  }
  const int savedErrno = errno;
  close(folderFd);
  if (!bound) {
    if (fd >= 0) close(fd);
    errno = savedErrno;
    return -1;
  }
  socketPath = notify_detail::nameFolderPath(name) + "/" + entry;
  return fd;
}

uint32_t registerReceiver(const char *name, int *out_token, const dispatch::QueuePtr &queue,
                          notify_sender_filter_t accept, notify_handler_t handler) {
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
  const int fd = bindSocket(name, token, bool(accept), registration.socketPath);
  if (fd < 0) return NOTIFY_STATUS_FAILED;
  registration.receiver = std::make_shared<Receiver>(token, fd, std::move(accept), std::move(handler));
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
  return registerReceiver(name, out_token, queue, nullptr, std::move(handler));
}

uint32_t notify_register_dispatch_filtered(const char *name, int *out_token, const dispatch::QueuePtr &queue,
                                           notify_sender_filter_t accept, notify_handler_t handler) {
  if (!accept) return NOTIFY_STATUS_FAILED;
  return registerReceiver(name, out_token, queue, std::move(accept), std::move(handler));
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
  if (registration.owner == getpid()) unlink(registration.socketPath.c_str());
  dispatch::source_cancel(registration.source);
  return NOTIFY_STATUS_OK;
}
