// peakrss REPORT PROGRAM [ARGUMENT...]: runs PROGRAM to its end, as
// /usr/bin/time does, and writes its peak resident memory in KiB, as the
// kernel accounts for it when it ends, to the file REPORT. Exits with the
// program's status (128 + the signal that ended it).
//
// Linux counts into a process's peak the memory of the one that started it,
// as it was when the process started its program. Tests are large; this
// small program in between keeps their size out of what is measured.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

extern char **environ;

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: peakrss REPORT PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    pid_t child = 0;
    if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror(argv[2]);
        return 127;
    }
    int status = 0;
    rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 127;
        }
    }
    if (std::FILE *report = std::fopen(argv[1], "w")) {
        std::fprintf(report, "%ld\n", usage.ru_maxrss);
        std::fclose(report);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
