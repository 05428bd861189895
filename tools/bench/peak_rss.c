/* telk-peak-rss: runs a command and writes the largest resident set of its process tree (ru_maxrss of wait4, kB)
 * and its processor time (user + system, ms) to a file, as "KB MS"; exits with the command's status.
 * The benches read peaks through it rather than from their own wait4: a child that Python starts (by vfork and
 * exec) is charged the Python process's resident set as its largest (/bin/true then "peaks" at 14 MB), which hid
 * every peak below it on both sides. Started from this small process, a command is charged its own pages only.
 * Usage: telk-peak-rss OUTPUT COMMAND [ARGUMENT...] */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: telk-peak-rss OUTPUT COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    perror("telk-peak-rss: fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    perror("telk-peak-rss: exec");
    _exit(127);
  }
  int status = 0;
  struct rusage used;
  if (wait4(child, &status, 0, &used) < 0) {
    perror("telk-peak-rss: wait4");
    return 2;
  }
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) {
    perror("telk-peak-rss: output");
    return 2;
  }
  const double ms = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1e3 +
                    (used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-3;
  fprintf(out, "%ld %.3f\n", used.ru_maxrss, ms);
  fclose(out);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
