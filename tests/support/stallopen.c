/* Preloaded into the program by start-up tests: opening the file named in VELMORA_STALL_OPEN (its
 * last path part) never returns, as on a disk that stopped answering. Everything else opens as
 * usual. It says once on the standard error stream that it holds a file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);

static int stalls(const char *path)
{
    const char *name = getenv("VELMORA_STALL_OPEN");
    if (!name || !*name || !path)
        return 0;
    const char *slash = strrchr(path, '/');
    return strcmp(slash ? slash + 1 : path, name) == 0;
}

static void stall(const char *path)
{
    char line[1024];
    const int n = snprintf(line, sizeof line, "[stallopen] holding %s\n", path);
    if (n > 0)
        (void)!write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    for (;;)
        pause();
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (stalls(path))
        stall(path);
    return NEXT(open)(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (stalls(path))
        stall(path);
    return NEXT(open64)(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (stalls(path))
        stall(path);
    return NEXT(openat)(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (stalls(path))
        stall(path);
    return NEXT(openat64)(dir, path, flags, mode);
}

int __open_2(const char *path, int flags)
{
    if (stalls(path))
        stall(path);
    return NEXT(__open_2)(path, flags);
}

int __open64_2(const char *path, int flags)
{
    if (stalls(path))
        stall(path);
    return NEXT(__open64_2)(path, flags);
}

FILE *fopen(const char *path, const char *mode)
{
    if (stalls(path))
        stall(path);
    return NEXT(fopen)(path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    if (stalls(path))
        stall(path);
    return NEXT(fopen64)(path, mode);
}
