// The beat server engine of the link library: the heap it holds for 10,000 and for 100,000
// registrations and the beats it handles a second on one thread; and what a computer's own
// heartbeat costs while it is up. The engine is Rust and has no C entries (the program
// never runs it), so the measuring is done by the crate's own beatbench program; this driver runs
// it and shows its figures beside their goals.
#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QProcess>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Two sizes, to show how the cost grows with the registrations held.
    for (const char *count : {"10000", "100000"}) {
        QProcess bench;
        bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bench.start(QStringLiteral(VELMORA_BEATBENCH_PATH), {QString::fromLatin1(count)});
        if (!bench.waitForFinished(600000) || bench.exitStatus() != QProcess::NormalExit || bench.exitCode() != 0) {
            std::fprintf(stderr, "bench_beat: %s did not finish well\n", VELMORA_BEATBENCH_PATH);
            return 1;
        }
        QHash<QByteArray, double> figures;
        for (const QByteArray &line : bench.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2)
                figures.insert(words.at(0), words.at(1).toDouble());
        }
        const char *wanted[] = {"registrations", "heap_mib", "beats_per_second", "handshakes_per_second"};
        for (const char *w : wanted) {
            if (!figures.contains(w)) {
                std::fprintf(stderr, "bench_beat: no figure \"%s\" from the engine's benchmark\n", w);
                return 1;
            }
        }
        using velmora::bench::figure;
        const double n = figures.value("registrations");
        std::printf("beat engine, %.0f registrations\n", n);
        // The goal is for 100,000; a smaller count is held to its share of it.
        figure("engine heap for the registrations", figures.value("heap_mib"), "MiB",
               n >= 100000 ? "< 200" : "(no goal)");
        figure("beats handled a second, one thread (each acked)", figures.value("beats_per_second"), "/s", ">= 200000");
        figure("handshakes handled a second, one thread", figures.value("handshakes_per_second"), "/s", "(no goal)");
    }
    // A computer's heartbeat that is up, between and with its beats: over half a minute and over
    // two (its probes of longer intervals come in the second).
    for (const char *seconds : {"30", "120"}) {
        QProcess idle;
        idle.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        idle.start(QStringLiteral(VELMORA_BEATBENCH_PATH), {QStringLiteral("--client-idle"), QString::fromLatin1(seconds)});
        if (!idle.waitForFinished(300000) || idle.exitStatus() != QProcess::NormalExit || idle.exitCode() != 0) {
            std::fprintf(stderr, "bench_beat: the heartbeat's idle run did not finish well\n");
            return 1;
        }
        QHash<QByteArray, double> figures;
        for (const QByteArray &line : idle.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2)
                figures.insert(words.at(0), words.at(1).toDouble());
        }
        std::printf("a heartbeat that is up, over %s s%s\n", seconds,
                    figures.value("client_still_up") > 0 ? "" : " (it did not stay up)");
        // Shown to the ten-thousandth: the goal itself is a twentieth of a per cent.
        std::printf("%-52s %9.4f %-4s  goal < 0.05\n", "its share of one core", figures.value("client_idle_percent"), "%");
    }
    return 0;
}
