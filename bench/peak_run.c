/* Runs a program and writes its own peak resident size, in KB, and the
 * processor time it took (user and system, in seconds) to a file, one line
 * "KB SECONDS".
 * A process started straight from a large one takes that one's peak as its
 * own starting peak (the kernel keeps the larger across exec); this
 * launcher, started fresh, is small, so the peak of the program it forks
 * is the program's.
 *
 *   peak_run PEAK_FILE PROGRAM [ARGS...]
 *
 * Exits with the program's exit status; 255 when it could not be run or
 * did not exit. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s PEAK_FILE PROGRAM [ARGS...]\n", argv[0]);
    return 255;
  }
  pid_t pid = fork();
  if (pid < 0) return 255;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(255);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status)) return 255;
  FILE* out = fopen(argv[1], "w");
  const double cpu = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
                     (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
  if (!out || fprintf(out, "%ld %.6f\n", usage.ru_maxrss, cpu) < 0 || fclose(out) != 0) return 255;
  return WEXITSTATUS(status);
}
