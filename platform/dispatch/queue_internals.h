// The objects behind the opaque QueuePtr and SourcePtr handles.
#pragma once

#include <memory>
#include <string>

#include "dispatch.h"
#include "event_loop.h"
#include "signal_pipes.h"

namespace dispatch {

class Queue {
 public:
  Queue(std::string label, std::shared_ptr<detail::EventLoop> loop) : label(std::move(label)), loop(std::move(loop)) {}
  // The queue's thread holds the loop too: it finishes the submitted work and then ends.
  ~Queue() { loop->release(); }

  const std::string label;
  const std::shared_ptr<detail::EventLoop> loop;
};

class Source {
 public:
  Source(QueuePtr queue, std::shared_ptr<detail::SourceState> state) : queue(std::move(queue)), state(std::move(state)) {}
  ~Source() { cancel(); }

  void cancel() {
    queue->loop->cancel(state);
    if (state->kind == detail::SourceKind::signal) detail::releaseSignal(state->signo, state.get());
  }

  const QueuePtr queue;
  const std::shared_ptr<detail::SourceState> state;
};

}  // namespace dispatch
