// Developer helper: dials a carrier that must present the certificate with the given SHA-256
// (standard Base64), from a local IPv4 address of its own when one is given, prints the local TCP
// port on 127.0.0.1 that carries the connection, then waits until it is ended. A phone client
// pointed at that port reaches the carrier's remote.
#include "link/velmoralink.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: linkdial FINGERPRINT_BASE64 HOST:PORT [LOCAL_IPV4]\n");
        return 2;
    }
    LinkDialer *dialer = argc == 4 ? dialer_new_v4_at(argv[3]) : argv[2][0] == '[' ? dialer_new_v6() : dialer_new_v4();
    if (!dialer)
        return 1;
    const uint16_t port = dialer_connect(dialer, argv[1], argv[2]);
    if (port == 0) {
        std::fprintf(stderr, "linkdial: could not reach %s\n", argv[2]);
        dialer_free(dialer);
        return 1;
    }
    std::printf("%u\n", unsigned(port));
    std::fflush(stdout);
    // Ends on SIGTERM or SIGINT (their default action); the connection lives until then.
    for (;;)
        pause();
}
