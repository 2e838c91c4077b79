#include <pthread.h>

#include <cstring>
#include <string>

#include "base/os_thread.h"

namespace vorlena::base {

namespace {

struct ThreadStart {
  std::function<void()> body;
  std::string name;
};

void* thread_main(void* arg) {
  ThreadStart* start = static_cast<ThreadStart*>(arg);
  // The kernel keeps 15 characters of a thread name.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

}  // namespace

std::optional<ThreadFailure> run_on_new_thread(std::size_t stack_size, const char* name, std::function<void()> body) {
  ThreadStart start{std::move(body), name};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return ThreadFailure{ThreadFailure::Step::Create, std::strerror(rc)};
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { pthread_attr_destroy(attr); }
  } attr_guard{&attr};
  if (int rc = pthread_attr_setstacksize(&attr, stack_size); rc != 0) {
    return ThreadFailure{ThreadFailure::Step::Create, std::strerror(rc)};
  }
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, &thread_main, &start); rc != 0) {
    return ThreadFailure{ThreadFailure::Step::Create, std::strerror(rc)};
  }
  if (int rc = pthread_join(thread, nullptr); rc != 0)
    return ThreadFailure{ThreadFailure::Step::Join, std::strerror(rc)};
  return std::nullopt;
}

}  // namespace vorlena::base
