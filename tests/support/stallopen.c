/* Preloaded into the program by start-up tests: opening the file named in VELMORA_STALL_OPEN (its
 * last path part) never returns, as on a disk that stopped answering, or with VELMORA_STALL_MS
 * returns after that many milliseconds, as on a slow one. Everything else opens as usual. It says
 * on the standard error stream when it holds a file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

/* Puts wrappers in front of the C library's file-opening functions, so that a chosen file can be
   held back while the others go straight through. Each wrapper asks stalls about the path, waits
   in stall on a match, then forwards the call to the next definition of the same name. The
   environment is read again at each call, so nothing has to be set up first and no state is shared
   between threads. */
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);

/* With the name "library.db" both "/a/library.db" and "library.db" match; a name with a slash in
   it matches nothing. A null path is left for the real function to judge. */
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
    /* snprintf returns the length the whole line would need, so a longer path is cut to the 1023
       bytes that are in the buffer. A plain write sends the line at once, before the wait begins. */
    if (n > 0)
        (void)!write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    /* With VELMORA_STALL_MS the disk answers after that long, as a slow one does. */
    const char *ms = getenv("VELMORA_STALL_MS");
    if (ms && *ms) {
        /* 1500 becomes 1 s and 500000000 ns; the nanosecond part must stay below one second. Text
           that is not a number counts as 0, hence no wait. */
        const long total = atol(ms);
        struct timespec left = {total / 1000, (total % 1000) * 1000000L};
        /* A signal cuts nanosleep short and leaves the remaining time in left, so the loop sleeps
           only the rest; any other error ends it. */
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        return;
    }
    /* pause returns after a signal handler has run, so only the loop makes the hold endless. */
    for (;;)
        pause();
}

/* RTLD_NEXT looks past this library to the definition behind it. Calling the function by its plain
   name would enter the wrapper again without end. */
#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* The mode argument is there only with O_CREAT or O_TMPFILE. */
#define MODE_OF(flags, mode)                                                                       \
    mode_t mode = 0;                                                                               \
    if (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE) {                               \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        mode = (mode_t)va_arg(args, int);                                                          \
        va_end(args);                                                                              \
    }

/* MODE_OF compares all the bits of O_TMPFILE because they include O_DIRECTORY: a plain directory
   open must not read an argument that was not passed. The mode is forwarded even when it is 0, as
   the real function ignores it unless a file is created. */
#define WRAP_OPEN(fn)                                                                              \
    int fn(const char *path, int flags, ...)                                                       \
    {                                                                                              \
        MODE_OF(flags, mode)                                                                       \
        if (stalls(path))                                                                          \
            stall(path);                                                                           \
        return NEXT(fn)(path, flags, mode);                                                        \
    }

/* Only path is compared, so a match does not depend on the folder that dir stands for. */
#define WRAP_OPENAT(fn)                                                                            \
    int fn(int dir, const char *path, int flags, ...)                                              \
    {                                                                                              \
        MODE_OF(flags, mode)                                                                       \
        if (stalls(path))                                                                          \
            stall(path);                                                                           \
        return NEXT(fn)(dir, path, flags, mode);                                                   \
    }

/* For functions with exactly two arguments; the type and name of the second are parameters, so one
   body serves both flags and fopen's mode text. */
#define WRAP_TWO(result, fn, Second, second)                                                       \
    result fn(const char *path, Second second)                                                     \
    {                                                                                              \
        if (stalls(path))                                                                          \
            stall(path);                                                                           \
        return NEXT(fn)(path, second);                                                             \
    }

/* Large-file builds call the names with 64 and fortified builds the __open_2 pair, so each needs
   its own wrapper or those opens would slip past. */
WRAP_OPEN(open)
WRAP_OPEN(open64)
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)
WRAP_TWO(int, __open_2, int, flags)
WRAP_TWO(int, __open64_2, int, flags)
WRAP_TWO(FILE *, fopen, const char *, mode)
WRAP_TWO(FILE *, fopen64, const char *, mode)
