/* Runs a program with TINSELBY_LAUNCH_NS set to the monotonic clock, in
 * nanoseconds, at the moment of its exec, for first_frame_probe.c.
 *   usage: launch_timed PROGRAM [ARGUMENT]... */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM [ARGUMENT]...\n", argv[0]);
        return 2;
    }
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    char value[32];
    snprintf(value, sizeof value, "%lld", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    setenv("TINSELBY_LAUNCH_NS", value, 1);
    execv(argv[1], argv + 1);
    perror(argv[1]);
    return 127;
}
