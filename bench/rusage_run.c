/* Runs a server and, when it ends, tells what it and every process it forked cost, for
 * bench/tftp: a server that forks a child per transfer (tftpd-hpa) leaves nothing of that
 * child's CPU or context switches in /proc once it has been reaped.
 *   rusage_run OUT COMMAND [ARG...]
 * Becomes the subreaper of COMMAND's process tree, passes SIGTERM and SIGINT on to COMMAND,
 * reaps every process of the tree and then writes "CPU_US VOLUNTARY INVOLUNTARY" (user and
 * system CPU in microseconds, context switches) to OUT. */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile pid_t g_child;

static void pass_on(int sig) {
  if (g_child > 0) kill(g_child, sig);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: rusage_run OUT COMMAND [ARG...]\n");
    return 2;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct sigaction sa = {0};
  sa.sa_handler = pass_on;
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(argv[2], argv + 2);
    perror("rusage_run: exec");
    _exit(127);
  }
  g_child = child;
  int status = 0, rc = 0;
  for (;;) {
    const pid_t p = wait(&status);
    if (p < 0) {
      if (errno == EINTR) continue;
      break;  /* ECHILD: the whole tree is reaped */
    }
    if (p == child) {
      rc = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }
  }
  struct rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  FILE* out = fopen(argv[1], "w");
  if (!out) return 1;
  fprintf(out, "%ld %ld %ld\n",
          (long)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + (long)u.ru_utime.tv_usec +
              (long)u.ru_stime.tv_usec,
          u.ru_nvcsw, u.ru_nivcsw);
  fclose(out);
  return rc;
}
