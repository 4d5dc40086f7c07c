#include "fork_gate.h"

#include <pthread.h>

namespace tessarine::platform::posix {
namespace {

// The calls under way and the forks waiting for them.
struct CallsAndForks {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  int active = 0;        // calls under way, on all threads
  bool forking = false;  // a fork waits for them, or is under way
};

CallsAndForks calls;
thread_local int callsOfThisThread = 0;
thread_local int programStarts = 0;  // ForksStartPrograms of this thread
thread_local bool forkWaited = false;  // this thread's fork under way waited (BeforeFork)

void BeforeFork() noexcept {
  if (programStarts > 0) return;
  forkWaited = true;
  pthread_mutex_lock(&calls.mutex);
  while (calls.forking || calls.active > callsOfThisThread) pthread_cond_wait(&calls.changed, &calls.mutex);
  calls.forking = true;
  pthread_mutex_unlock(&calls.mutex);
}

void AfterForkInParent() noexcept {
  if (!forkWaited) return;
  forkWaited = false;
  pthread_mutex_lock(&calls.mutex);
  calls.forking = false;
  pthread_cond_broadcast(&calls.changed);
  pthread_mutex_unlock(&calls.mutex);
}

// The new process has only this thread: the threads that waited in the parent are not there.
void AfterForkInChild() noexcept {
  if (!forkWaited) return;
  forkWaited = false;
  pthread_mutex_init(&calls.mutex, nullptr);
  pthread_cond_init(&calls.changed, nullptr);
  calls.active = callsOfThisThread;
  calls.forking = false;
}

// Registered when the module is loaded: a registration on first use could be under way on one
// thread while another forks, and the new process would wait forever for it to end.
[[maybe_unused]] const bool registered = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;

}  // namespace

ForkWaits::ForkWaits() noexcept {
  pthread_mutex_lock(&calls.mutex);
  while (calls.forking) pthread_cond_wait(&calls.changed, &calls.mutex);
  ++calls.active;
  ++callsOfThisThread;
  pthread_mutex_unlock(&calls.mutex);
}

ForkWaits::~ForkWaits() {
  pthread_mutex_lock(&calls.mutex);
  --calls.active;
  --callsOfThisThread;
  pthread_cond_broadcast(&calls.changed);
  pthread_mutex_unlock(&calls.mutex);
}

ForksStartPrograms::ForksStartPrograms() noexcept { ++programStarts; }
ForksStartPrograms::~ForksStartPrograms() { --programStarts; }
bool ForksOfThisThreadStartPrograms() noexcept { return programStarts > 0; }

}  // namespace tessarine::platform::posix
