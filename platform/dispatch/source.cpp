/*
 * Creates timer, read and signal sources and forwards calls on them to the event loop of their
 * queue. Each handle pairs that queue with a SourceState shared with the loop. Calls on a null
 * source do nothing, and source_testcancel() answers false for one.
 */
#include <cerrno>

#include "queue_internals.h"

namespace dispatch {

SourcePtr source_timer_create(const QueuePtr &queue) {
  if (!queue) return nullptr;
  return std::make_shared<Source>(queue, std::make_shared<detail::SourceState>(detail::SourceKind::timer, -1));
}

void source_set_timer(const SourcePtr &timer, Nanoseconds start, Nanoseconds interval, Nanoseconds leeway) {
  if (timer) timer->queue->loop->setTimer(timer->state, start, interval, leeway);
}

SourcePtr source_read_create(int fd, const QueuePtr &queue) {
  if (!queue || fd < 0) return nullptr;
  return std::make_shared<Source>(queue, std::make_shared<detail::SourceState>(detail::SourceKind::read, fd));
}

SourcePtr source_signal_create(int signo, const QueuePtr &queue) {
  if (!queue) return nullptr;
  const int fd = detail::signalPipe(signo);
  if (fd < 0) return nullptr;
  auto source = std::make_shared<Source>(queue, std::make_shared<detail::SourceState>(detail::SourceKind::signal, fd, signo));
  // The state's address is the ownership key, the same one Source::cancel() hands to
  // releaseSignal().
  if (!detail::takeSignal(signo, source->state.get())) {
    // Dropping the source runs its cancel, whose calls may overwrite errno, so the reason
    // takeSignal() gave is kept across it.
    const int error = errno;
    source.reset();
    errno = error;
  }
  return source;
}

void source_set_event_handler(const SourcePtr &source, Work handler) {
  if (source) source->queue->loop->setHandler(source->state, std::move(handler));
}

void resume(const SourcePtr &source) {
  if (source) source->queue->loop->resume(source->state);
}

void source_cancel(const SourcePtr &source) {
  if (source) source->cancel();
}

bool source_testcancel(const SourcePtr &source) { return source && source->queue->loop->isCancelled(source->state); }

}  // namespace dispatch
