// The least a command can cost on this machine, for comparing whole commands:
//
//   host_floor                      starts and ends, doing nothing;
//   host_floor --files N --to DIR   creates N one-byte files in DIR, each with
//                                   its own open, write, time stamp and close,
//                                   the four system calls an extraction of a
//                                   file cannot do without.
//
// It is linked as kestrine-cli is, so that both pay the same start-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
    if (argc == 1)
        return 0;
    if (argc != 5 || std::strcmp(argv[1], "--files") != 0 || std::strcmp(argv[3], "--to") != 0) {
        std::fprintf(stderr, "usage: host_floor [--files N --to DIR]\n");
        return 2;
    }
    const long count = std::strtol(argv[2], nullptr, 10);
    const char* folder = argv[4];
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    char path[4096];
    for (long i = 1; i <= count; ++i) {
        std::snprintf(path, sizeof path, "%s/FLOOR%ld.TXT", folder, i);
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || write(fd, "x", 1) != 1 || futimens(fd, times) != 0 || close(fd) != 0) {
            std::perror(path);
            return 1;
        }
    }
    return 0;
}
