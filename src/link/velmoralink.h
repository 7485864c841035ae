// The link library's C interface (its Rust crate in carrier/). Texts are NUL-terminated UTF-8;
// handles are freed only by their own free functions; output texts are written whole or not at
// all. The dialer functions are for tests and developer tools; the program never calls them.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelmoraLink VelmoraLink;
typedef struct LinkDialer LinkDialer;

// Called on the library's own threads with a carrier stream's local source port on 127.0.0.1:
// open 1 before its TCP connection is made, 0 once the stream has ended; peer is the address of
// the QUIC connection that carries it, as text, valid during the call.
typedef void (*LinkStreamPortCallback)(void *ctx, uint16_t port, uint8_t open, const char *peer);

VelmoraLink *link_new(const char *certPem, const char *keyPem, uint16_t localPort);
// ctx must stay valid until link_free has returned.
VelmoraLink *link_new_reporting(const char *certPem, const char *keyPem, uint16_t localPort,
                                LinkStreamPortCallback callback, void *ctx);
void link_free(VelmoraLink *link);
uint16_t link_port(const VelmoraLink *link);
uint16_t link_port_v6(const VelmoraLink *link);
// Blocking, about 3.5 s at most beyond the name lookup.
bool link_observe(const VelmoraLink *link, const char *host, uint16_t port, char *out, size_t size);
bool link_observe_v6(const VelmoraLink *link, const char *host, uint16_t port, char *out, size_t size);
void link_punch(const VelmoraLink *link, const char *target);

bool link_beat_start(const VelmoraLink *link, const char *hosts, uint16_t port, const uint8_t *serverKeys,
                     size_t count, const uint8_t *deviceKey, uint64_t beatId, uint16_t interval, uint8_t flags);
void link_beat_now(const VelmoraLink *link);
void link_beat_stop(const VelmoraLink *link);
uint8_t link_beat_state(const VelmoraLink *link);

LinkDialer *dialer_new_v4(void);
LinkDialer *dialer_new_v6(void);
// An IPv4 dialer bound to this one local address ("127.0.0.2"); NULL when it cannot be.
LinkDialer *dialer_new_v4_at(const char *localAddress);
// Blocking, at most 8 s of connecting: the local TCP port that carries the connection, or 0.
uint16_t dialer_connect(const LinkDialer *dialer, const char *fingerprintBase64, const char *peer);
bool dialer_observe(const LinkDialer *dialer, const char *host, uint16_t port, char *out, size_t size);
void dialer_punch(const LinkDialer *dialer, const char *target);
void dialer_free(LinkDialer *dialer);

// Tests only: the idle limit in milliseconds of endpoints made afterwards; 0 restores 30 s.
void link_test_idle_ms(uint32_t ms);

#ifdef __cplusplus
}
#endif
