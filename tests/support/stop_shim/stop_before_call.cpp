// A library the walker's stop tests preload (LD_PRELOAD): it sends SIGTERM
// to its own process right before the real call is made, so that the stop
// lands after every look the walker takes at it and before the call that
// might wait. NESK_STOP_BEFORE names the call ("open" or "flock"),
// NESK_STOP_PATH the file it is made on, NESK_STOP_AT_CALL which of the
// calls on that file (1, the first, when unset); the signal is sent once.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

int g_calls = 0;
bool g_sent = false;

// Sends the stop when path (of call) is the one named, at the call named.
void stop_before(const char* call, const char* path) {
  const char* wanted_call = getenv("NESK_STOP_BEFORE");
  const char* wanted_path = getenv("NESK_STOP_PATH");
  if (g_sent || !path || !wanted_call || !wanted_path || strcmp(call, wanted_call) != 0) return;
  char real[PATH_MAX];
  if (strcmp(path, wanted_path) != 0 && !(realpath(wanted_path, real) && strcmp(path, real) == 0)) return;
  const char* at = getenv("NESK_STOP_AT_CALL");
  if (++g_calls < (at ? atoi(at) : 1)) return;
  g_sent = true;
  kill(getpid(), SIGTERM);
}

mode_t mode_of(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0; }

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using open_call = int (*)(const char*, int, ...);
using checked_open_call = int (*)(const char*, int);

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  stop_before("open", path);
  return real<open_call>("open")(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  stop_before("open", path);
  return real<open_call>("open64")(path, flags, mode);
}

namespace {

// An open at a name in a folder held open is an open of the folder's path
// and the name.
void stop_before_at(int folder, const char* name) {
  if (!name || name[0] == '/' || folder == AT_FDCWD) return stop_before("open", name);
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  const ssize_t got = readlink(link, path, sizeof path - 1);
  if (got <= 0 || size_t(got) + 1 + strlen(name) >= sizeof path) return;
  path[got] = '/';
  strcpy(path + got + 1, name);
  stop_before("open", path);
}

using openat_call = int (*)(int, const char*, int, ...);

}  // namespace

extern "C" int openat(int folder, const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  stop_before_at(folder, name);
  return real<openat_call>("openat")(folder, name, flags, mode);
}

extern "C" int openat64(int folder, const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  stop_before_at(folder, name);
  return real<openat_call>("openat64")(folder, name, flags, mode);
}

// The forms a fortified build calls.
extern "C" int __open_2(const char* path, int flags) {
  stop_before("open", path);
  return real<checked_open_call>("__open_2")(path, flags);
}

extern "C" int __open64_2(const char* path, int flags) {
  stop_before("open", path);
  return real<checked_open_call>("__open64_2")(path, flags);
}

extern "C" int flock(int fd, int operation) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t got = readlink(link, path, sizeof path - 1);
  if (got > 0) {
    path[got] = '\0';
    stop_before("flock", path);
  }
  return real<int (*)(int, int)>("flock")(fd, operation);
}
