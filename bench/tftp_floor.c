/* The floor of a lock-step TFTP server, for bench/tftp: serves read requests (octet, no options)
 * one at a time, each from a new socket, one block per ACK, and does nothing else.
 *   tftp_floor sleep|spin PORT [ADDR]
 * sleep: waits for each ACK in poll(), as a plain server does; spin: polls the socket without
 * sleeping until the ACK comes (yielding the CPU between polls). A block not ACKed within a
 * second is sent again, five times at most. Paths are served as the request names them.
 * Prints "ready" once PORT is bound; runs until killed. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static int g_spin;

static long long now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

/* Receives one datagram from fd into buf within timeout_ms: its length, or -1. */
static ssize_t wait_recv(int fd, unsigned char* buf, size_t len, int timeout_ms) {
  if (!g_spin) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    return recv(fd, buf, len, 0);
  }
  const long long until = now_us() + (long long)timeout_ms * 1000;
  do {
    ssize_t n = recv(fd, buf, len, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    sched_yield();
  } while (now_us() < until);
  return -1;
}

static void send_error(int fd, const struct sockaddr_in* to, const char* text) {
  unsigned char pkt[128] = {0, 5, 0, 1};
  size_t n = strlen(text);
  if (n > sizeof pkt - 5) n = sizeof pkt - 5;
  memcpy(pkt + 4, text, n);
  pkt[4 + n] = 0;
  sendto(fd, pkt, 5 + n, 0, (const struct sockaddr*)to, sizeof *to);
}

static void serve(const struct sockaddr_in* client, const char* path) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  if (connect(fd, (const struct sockaddr*)client, sizeof *client) != 0) {
    close(fd);
    return;
  }
  FILE* f = fopen(path, "rb");
  if (!f) {
    send_error(fd, client, "File not found");
    close(fd);
    return;
  }
  unsigned char block[516], ack[64];
  unsigned short num = 1;
  for (;;) {
    block[0] = 0;
    block[1] = 3;
    block[2] = (unsigned char)(num >> 8);
    block[3] = (unsigned char)num;
    const size_t n = fread(block + 4, 1, 512, f);
    int tries = 0;
    for (;;) {
      if (send(fd, block, 4 + n, 0) < 0 || ++tries > 6) goto done;
      ssize_t got = wait_recv(fd, ack, sizeof ack, 1000);
      while (got >= 4 && !(ack[1] == 4 && ack[2] == block[2] && ack[3] == block[3])) {
        if (ack[1] == 5) goto done;
        got = wait_recv(fd, ack, sizeof ack, 1000); /* a duplicate ACK: not sent again */
      }
      if (got >= 4) break;
    }
    if (n < 512) break;
    ++num;
  }
done:
  fclose(f);
  close(fd);
}

int main(int argc, char** argv) {
  if (argc < 3 || (strcmp(argv[1], "sleep") != 0 && strcmp(argv[1], "spin") != 0)) {
    fprintf(stderr, "usage: tftp_floor sleep|spin PORT [ADDR]\n");
    return 2;
  }
  g_spin = strcmp(argv[1], "spin") == 0;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)atoi(argv[2]));
  if (argc > 3) inet_pton(AF_INET, argv[3], &a.sin_addr);
  if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0) {
    perror("tftp_floor: bind");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  unsigned char req[600];
  for (;;) {
    struct sockaddr_in from;
    socklen_t fl = sizeof from;
    const ssize_t n = recvfrom(fd, req, sizeof req - 1, 0, (struct sockaddr*)&from, &fl);
    if (n < 4 || req[0] != 0 || req[1] != 1) continue;
    req[n] = 0;
    serve(&from, (const char*)req + 2);
  }
}
