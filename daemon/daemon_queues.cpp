#include "daemon_queues.h"

const dispatch::QueuePtr &debounceQueue() {
  static const dispatch::QueuePtr queue = dispatch::queue_create("com.qel.vantrell.debounce");
  return queue;
}

const dispatch::QueuePtr &workerQueue() {
  static const dispatch::QueuePtr queue = dispatch::queue_create("com.qel.vantrell.worker");
  return queue;
}
