/*
 * Builds the application context on a dedicated thread with an 8 MiB stack, then runs the app
 * builder on the calling thread. run_on_thread_with_stack joins the thread before it returns, so
 * the job may capture the caller's locals by reference. The builder gets plug-ins first and then
 * the program's callbacks.
 */
#include "app/run.hpp"

#include <cstring>
#include <exception>
#include <iostream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace velmor::app {

#if defined(_WIN32)
namespace {
// param points at the caller's std::function. It stays valid because the caller waits for the
// thread to end.
DWORD WINAPI thread_entry(LPVOID param) {
  (*static_cast<const std::function<void()>*>(param))();
  return 0;
}
}  // namespace

std::optional<std::string> run_on_thread_with_stack(const char* /*name*/, std::size_t stack_bytes,
                                                    const std::function<void()>& job) {
  // With STACK_SIZE_PARAM_IS_A_RESERVATION, stack_bytes sets the reserved stack size, not the
  // initially committed one.
  HANDLE thread = CreateThread(nullptr, stack_bytes, thread_entry, const_cast<std::function<void()>*>(&job),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return "system error " + std::to_string(GetLastError());
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return std::nullopt;
}
#else
namespace {
// ThreadStart lives on the creating thread's stack, which is valid because pthread_join runs
// before it goes out of scope.
struct ThreadStart {
  const char* name;
  const std::function<void()>* job;
};
void* thread_entry(void* param) {
  auto* start = static_cast<ThreadStart*>(param);
#if defined(__linux__)
  // Linux limits thread names to 16 bytes including the terminator. "app-context" is 11 characters
  // plus the terminator, so it fits.
  pthread_setname_np(pthread_self(), start->name);
#endif
  (*start->job)();
  return nullptr;
}
}  // namespace

std::optional<std::string> run_on_thread_with_stack(const char* name, std::size_t stack_bytes,
                                                    const std::function<void()>& job) {
  pthread_attr_t attr;
  // pthread functions return the error number instead of setting errno, hence strerror(rc).
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::strerror(rc);
  if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
    pthread_attr_destroy(&attr);
    return std::strerror(rc);
  }
  ThreadStart start{name, &job};
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, thread_entry, &start);
  // Destroying the attributes does not affect a thread that was already created.
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::strerror(rc);
  pthread_join(thread, nullptr);
  return std::nullopt;
}
#endif

int run(std::vector<std::unique_ptr<Plugin>> plugins) {
  AppBuilder builder;
  for (auto& plugin : plugins) builder.plugin(std::move(plugin));
  builder.setup(setup_app).on_window_event(hide_main_window_on_close).invoke_handler(dispatch_app_command);

  std::optional<AppContext> context;
  std::optional<std::string> context_error;
  // Exceptions are caught inside the job, since one escaping a thread's entry function would
  // terminate the process. Results come back through the captured optionals.
  const auto thread_error = run_on_thread_with_stack("app-context", kContextThreadStack, [&] {
    try {
      context = build_application_context();
    } catch (const std::exception& e) {
      context_error = e.what();
    } catch (...) {
      context_error = "an unknown error";
    }
  });
  if (thread_error) {
    std::cerr << "unable to create thread with 8MiB stack: " << *thread_error << std::endl;
    return 101;
  }
  if (context_error || !context) {
    std::cerr << "failed to build the application context"
              << (context_error ? ": " + *context_error : std::string()) << std::endl;
    return 101;
  }
  // The builder takes over the context, and its return value becomes the process exit code.
  return builder.run(std::move(*context));
}

}  // namespace velmor::app
