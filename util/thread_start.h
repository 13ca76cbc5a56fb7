// Starting a helper thread where the system may have none to give.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

// Starts thread running work; false when no thread could be started (the
// caller then does the work itself, or with fewer threads).
template <class Work>
bool start_thread(std::thread& thread, Work&& work) {
  try {
    thread = std::thread(std::forward<Work>(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}
