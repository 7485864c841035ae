/* A stand-in sound card for the audio tests: an ALSA I/O plugin that takes only the formats,
 * rates and channel counts its configuration lists, writes every frame it plays to a file, and on
 * request answers busy, runs short once, fails for good, stops its clock, or plays by a clock of
 * its own that runs fast or slow (and sped up, so that an hour passes in a minute or two).
 *
 *   pcm.card { type velmoratest
 *              file "/path/out.raw"        # frames played, raw (optional)
 *              open_log "/path/opens"      # one line per open attempt (optional)
 *              formats "S16_LE,S32_LE"     # default S16_LE,S32_LE,S24_LE,DSD_U32_BE
 *              rates "44100,96000"         # default any rate from 8000 to 1536000
 *              channels_max 8  channels_min 1
 *              busy 1                      # every open answers -EBUSY
 *              xrun_at 4096                # the first transfer after this many frames runs short
 *              fail_at 4096                # from this many frames on, every transfer fails -EIO
 *              prepare_fails 1             # prepare fails after a short run
 *              stall_at 4096               # its clock stops: fills its buffer, never wakes a waiter
 *              clock_ppm -1000             # plays in real time, its clock this far off (ppm)
 *              speed 30                    # ... and that many times faster than real time
 *              underrun_log "/path/u" }    # one line per underrun of a clocked card (optional)
 *
 * Without clock_ppm or speed the card plays whatever it holds the moment it is asked.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    int outFd;
    int pipeFds[2];
    long long transferred; /* since the last prepare */
    long long consumed;    /* since the last prepare */
    long long total;       /* frames taken over the life of the handle */
    long long xrunAt, failAt, stallAt;
    int xrunDone;
    int prepareFails;
    /* A clocked card consumes by its own clock from its start: speed * (1 + ppm / 1e6) frames of
     * its rate per second. Its waiters sleep on a timer until a period is free. */
    int clocked;
    double speedScale, ppm;
    double framesPerNs;
    long long startedNs;
    int timerFd;
    char *underrunLog; /* owned: the configuration is gone after the open */
} Card;

static long long monotonicNs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void log_line(const char *path, const char *line)
{
    if (!path)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        ssize_t r = write(fd, line, strlen(line));
        (void)r;
        close(fd);
    }
}

/* Frames a clocked card has played since its start, by its own clock. */
static long long dueFrames(const Card *c)
{
    return (long long)((double)(monotonicNs() - c->startedNs) * c->framesPerNs);
}

static int stalled(const Card *c)
{
    return c->stallAt >= 0 && c->total >= c->stallAt;
}

static int vt_start(snd_pcm_ioplug_t *io)
{
    Card *c = io->private_data;
    if (c->clocked) {
        c->framesPerNs = (double)io->rate * c->speedScale * (1.0 + c->ppm / 1e6) / 1e9;
        c->startedNs = monotonicNs() - (long long)((double)c->consumed / c->framesPerNs);
    }
    return 0;
}
static int vt_stop(snd_pcm_ioplug_t *io) { (void)io; return 0; }

/* Reports at most buffer_size - 1 frames of progress per call, so the ring position never wraps
 * by a whole buffer between two looks. */
static snd_pcm_sframes_t vt_pointer(snd_pcm_ioplug_t *io)
{
    Card *c = io->private_data;
    long long pending = c->transferred - c->consumed;
    /* A card plays only once started, and one that stalled plays no more. */
    if (stalled(c)
        || (io->state != SND_PCM_STATE_RUNNING && io->state != SND_PCM_STATE_DRAINING))
        pending = 0;
    long long step = pending;
    if (c->clocked && !stalled(c) && io->state == SND_PCM_STATE_RUNNING) {
        const long long due = dueFrames(c) - c->consumed;
        if (due > pending) {
            /* It wanted music it had not been given: the listener hears a gap. */
            log_line(c->underrunLog, "underrun\n");
            c->consumed = c->transferred;
            snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
            return -EPIPE;
        }
        step = due < 0 ? 0 : due;
    } else if (c->clocked && !stalled(c) && io->state == SND_PCM_STATE_DRAINING) {
        const long long due = dueFrames(c) - c->consumed;
        step = due < 0 ? 0 : (due < pending ? due : pending);
    }
    if (step > (long long)io->buffer_size - 1)
        step = (long long)io->buffer_size - 1;
    c->consumed += step;
    return (snd_pcm_sframes_t)(c->consumed % (long long)io->buffer_size);
}

static snd_pcm_sframes_t vt_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    Card *c = io->private_data;
    if (c->failAt >= 0 && c->total >= c->failAt)
        return -EIO;
    if (c->xrunAt >= 0 && !c->xrunDone && c->total >= c->xrunAt) {
        c->xrunDone = 1;
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
        return -EPIPE;
    }
    if (stalled(c)) {
        /* Like a card whose clock stopped: what fits in its buffer is taken, never played. */
        c->transferred += (long long)size;
        c->total += (long long)size;
        return (snd_pcm_sframes_t)size;
    }
    if (c->outFd >= 0) {
        ssize_t frameBytes = snd_pcm_frames_to_bytes(io->pcm, 1);
        const char *from = (const char *)areas[0].addr + (areas[0].first / 8)
                           + (size_t)offset * (size_t)frameBytes;
        size_t left = (size_t)size * (size_t)frameBytes;
        while (left > 0) {
            ssize_t n = write(c->outFd, from, left);
            if (n <= 0)
                return -EIO;
            from += n;
            left -= (size_t)n;
        }
    }
    c->transferred += (long long)size;
    c->total += (long long)size;
    return (snd_pcm_sframes_t)size;
}

static int vt_prepare(snd_pcm_ioplug_t *io)
{
    Card *c = io->private_data;
    if (c->prepareFails && c->xrunDone)
        return -EIO;
    c->transferred = 0;
    c->consumed = 0;
    return 0;
}

static int vt_close(snd_pcm_ioplug_t *io)
{
    Card *c = io->private_data;
    if (c->outFd >= 0)
        close(c->outFd);
    close(c->pipeFds[0]);
    close(c->pipeFds[1]);
    if (c->timerFd >= 0)
        close(c->timerFd);
    free(c->underrunLog);
    free(c);
    return 0;
}

/* Arms the timer for the moment a period of room will be free; 1 when it is free already. */
static int armForRoom(snd_pcm_ioplug_t *io)
{
    Card *c = io->private_data;
    const long long target = c->transferred - ((long long)io->buffer_size - (long long)io->period_size);
    if (target <= dueFrames(c))
        return 1;
    const long long at = c->startedNs + (long long)((double)target / c->framesPerNs) + 1;
    struct itimerspec when;
    memset(&when, 0, sizeof when);
    when.it_value.tv_sec = at / 1000000000LL;
    when.it_value.tv_nsec = at % 1000000000LL;
    timerfd_settime(c->timerFd, TFD_TIMER_ABSTIME, &when, NULL);
    return 0;
}

static int vt_poll_count(snd_pcm_ioplug_t *io) { (void)io; return 1; }

/* The write end of an idle pipe is always ready; its read end never is. Like a real card, a
 * stream that has not started wakes nobody: only a running card's interrupts make room. */
static int vt_poll_descriptors(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int space)
{
    Card *c = io->private_data;
    if (space < 1)
        return 0;
    if (stalled(c)
        || (io->state != SND_PCM_STATE_RUNNING && io->state != SND_PCM_STATE_DRAINING)) {
        pfd->fd = c->pipeFds[0];
        pfd->events = POLLIN;
    } else if (c->clocked) {
        if (armForRoom(io)) {
            pfd->fd = c->pipeFds[1];
            pfd->events = POLLOUT;
        } else {
            pfd->fd = c->timerFd;
            pfd->events = POLLIN;
        }
    } else {
        pfd->fd = c->pipeFds[1];
        pfd->events = POLLOUT;
    }
    pfd->revents = 0;
    return 1;
}

static int vt_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds,
                           unsigned short *revents)
{
    Card *c = io->private_data;
    *revents = nfds > 0 ? pfd[0].revents : 0;
    if (nfds > 0 && c->clocked && pfd[0].fd == c->timerFd && (*revents & POLLIN)) {
        unsigned long long expirations;
        ssize_t r = read(c->timerFd, &expirations, sizeof expirations);
        (void)r;
        /* The caller polls the same descriptor again until it reports room. */
        *revents = armForRoom(io) ? POLLOUT : 0;
    }
    return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = vt_start,
    .stop = vt_stop,
    .pointer = vt_pointer,
    .transfer = vt_transfer,
    .close = vt_close,
    .prepare = vt_prepare,
    .poll_descriptors_count = vt_poll_count,
    .poll_descriptors = vt_poll_descriptors,
    .poll_revents = vt_poll_revents,
};

static int parse_list(const char *text, unsigned int *out, int max, int formats)
{
    int n = 0;
    char buf[512];
    snprintf(buf, sizeof buf, "%s", text);
    for (char *save = NULL, *tok = strtok_r(buf, ", ", &save); tok && n < max;
         tok = strtok_r(NULL, ", ", &save)) {
        if (formats) {
            snd_pcm_format_t f = snd_pcm_format_value(tok);
            if (f == SND_PCM_FORMAT_UNKNOWN)
                return -EINVAL;
            out[n++] = (unsigned int)f;
        } else {
            out[n++] = (unsigned int)strtoul(tok, NULL, 10);
        }
    }
    return n;
}

SND_PCM_PLUGIN_DEFINE_FUNC(velmoratest)
{
    (void)root;
    const char *file = NULL, *openLog = NULL, *formats = "S16_LE,S32_LE,S24_LE,DSD_U32_BE";
    const char *rates = NULL;
    long channelsMax = 8, channelsMin = 1, busy = 0, xrunAt = -1, failAt = -1, stallAt = -1;
    long prepareFails = 0, clockPpm = 0, speed = 0;
    const char *underrunLog = NULL;
    int clocked = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        if (!strcmp(id, "file")) snd_config_get_string(n, &file);
        else if (!strcmp(id, "open_log")) snd_config_get_string(n, &openLog);
        else if (!strcmp(id, "formats")) snd_config_get_string(n, &formats);
        else if (!strcmp(id, "rates")) snd_config_get_string(n, &rates);
        else if (!strcmp(id, "channels_max")) snd_config_get_integer(n, &channelsMax);
        else if (!strcmp(id, "channels_min")) snd_config_get_integer(n, &channelsMin);
        else if (!strcmp(id, "busy")) snd_config_get_integer(n, &busy);
        else if (!strcmp(id, "xrun_at")) snd_config_get_integer(n, &xrunAt);
        else if (!strcmp(id, "fail_at")) snd_config_get_integer(n, &failAt);
        else if (!strcmp(id, "stall_at")) snd_config_get_integer(n, &stallAt);
        else if (!strcmp(id, "prepare_fails")) snd_config_get_integer(n, &prepareFails);
        else if (!strcmp(id, "clock_ppm")) { snd_config_get_integer(n, &clockPpm); clocked = 1; }
        else if (!strcmp(id, "speed")) { snd_config_get_integer(n, &speed); clocked = 1; }
        else if (!strcmp(id, "underrun_log")) snd_config_get_string(n, &underrunLog);
        else {
            SNDERR("Unknown field %s", id);
            return -EINVAL;
        }
    }
    log_line(openLog, "open\n");
    if (busy)
        return -EBUSY;
    if (stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;

    Card *c = calloc(1, sizeof *c);
    if (!c)
        return -ENOMEM;
    c->outFd = -1;
    c->xrunAt = xrunAt;
    c->failAt = failAt;
    c->stallAt = stallAt;
    c->prepareFails = (int)prepareFails;
    c->clocked = clocked;
    c->underrunLog = underrunLog ? strdup(underrunLog) : NULL;
    c->timerFd = -1;
    c->io.private_data = c;
    if (pipe(c->pipeFds) < 0) {
        int e = -errno;
        free(c->underrunLog);
        free(c);
        return e;
    }
    if (clocked) {
        c->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        c->speedScale = speed > 0 ? (double)speed : 1.0;
        c->ppm = (double)clockPpm;
    }
    if (file)
        c->outFd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if ((clocked && c->timerFd < 0) || (file && c->outFd < 0)) {
        int e = -errno;
        vt_close(&c->io);
        return e;
    }
    c->io.version = SND_PCM_IOPLUG_VERSION;
    c->io.name = "Velmora test card";
    c->io.callback = &callbacks;
    c->io.private_data = c;
    c->io.poll_fd = c->pipeFds[1];
    c->io.poll_events = POLLOUT;
    c->io.mmap_rw = 0;

    int err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
    if (err < 0) {
        vt_close(&c->io);
        return err;
    }
    unsigned int list[32];
    /* Plug-layer conversions write through the mmap interface. */
    unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    int nf = parse_list(formats, list, 32, 1);
    if (nf <= 0
        || (err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0
        || (err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_FORMAT, (unsigned)nf, list)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_CHANNELS,
                                                   (unsigned)channelsMin, (unsigned)channelsMax)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64,
                                                   16 * 1024 * 1024)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 256,
                                                   64 * 1024 * 1024)) < 0) {
        snd_pcm_ioplug_delete(&c->io);
        return err < 0 ? err : -EINVAL;
    }
    if (rates) {
        int nr = parse_list(rates, list, 32, 0);
        err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_RATE, (unsigned)nr, list);
    } else {
        err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_RATE, 8000, 1536000);
    }
    if (err < 0) {
        snd_pcm_ioplug_delete(&c->io);
        return err;
    }
    *pcmp = c->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(velmoratest);
