/*
 * The floor for the benchmark: the same system calls that one run of the
 * tool needs, with nothing around them. It does not search the window.
 */
#include <fcntl.h>
#include <unistd.h>

/* Windows' C library translates line ends unless told otherwise. */
#ifndef O_BINARY
#define O_BINARY 0
#endif

int main(void)
{
    static unsigned char window[2232];
    static const char line[] = "floor\n";
    int fd = open("gamex86.dll", O_RDWR | O_BINARY);
    if (fd < 0)
        return 2;
    if (lseek(fd, -(off_t)sizeof window, SEEK_END) < 0 ||
        read(fd, window, sizeof window) != (ssize_t)sizeof window ||
        lseek(fd, -(off_t)sizeof window, SEEK_END) < 0 ||
        write(fd, window, sizeof window) != (ssize_t)sizeof window) {
        (void)close(fd);
        return 2;
    }
    if (close(fd) != 0)
        return 2;
    return write(STDOUT_FILENO, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) ? 1 : 2;
}
