// The wall's search as the listener meets it: the program's window over the generated library of
// 10,000 albums, words typed into the search box, each timed from its last key to the first frame
// that draws its grouped results (the 180 ms the box waits for typing to settle included).
#pragma once
#include "models/findmodel.h"

#include "benchlibrary.h"
#include "benchsupport.h"
#include "programwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>

namespace velmora::bench {

// In the child: prints "search N median M worst W" (milliseconds), or fails with 1.
inline int runSearchChild()
{
    ProgramWindow program;
    QQuickWindow *window = program.load();
    auto *wall = window ? window->findChild<QQuickItem *>(QStringLiteral("wallView")) : nullptr;
    if (!wall)
        return 1;
    auto *field = wall->property("searchField").value<QObject *>();
    auto *pane = wall->property("findPane").value<QObject *>();
    auto *finder = pane ? qobject_cast<FindModel *>(pane->property("finder").value<QObject *>()) : nullptr;
    if (!field || !finder)
        return 1;

    const auto settle = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    settle(1500);

    // Each word differs from the one before, so no kept answer is shown again.
    const QStringList terms = {QStringLiteral("river"),  QStringLiteral("stone"),  QStringLiteral("ghost"),
                               QStringLiteral("garden"), QStringLiteral("silver"), QStringLiteral("moon"),
                               QStringLiteral("rain"),   QStringLiteral("shadow"), QStringLiteral("winter"),
                               QStringLiteral("dance"),  QStringLiteral("glass"),  QStringLiteral("morning")};
    QList<double> times, answers;
    for (const QString &term : terms) {
        field->setProperty("text", QString());
        settle(600);
        // A key at a time, 60 ms apart; the clock starts at the last key.
        for (int i = 1; i < term.size(); ++i) {
            field->setProperty("text", term.left(i));
            settle(60);
        }
        bool answered = false;
        double drawn = -1, answeredAt = -1;
        QElapsedTimer sinceKey;
        const auto a = QObject::connect(finder, &FindModel::foundChanged, window, [&] {
            if (!finder->found().value(QStringLiteral("albums")).toList().isEmpty()) {
                answered = true;
                answeredAt = sinceKey.nsecsElapsed() / 1e6;
            }
        });
        const auto b = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (answered && drawn < 0)
                drawn = sinceKey.nsecsElapsed() / 1e6;
        }, Qt::DirectConnection);
        sinceKey.start();
        field->setProperty("text", term);
        while (drawn < 0 && sinceKey.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(a);
        QObject::disconnect(b);
        if (drawn < 0)
            return 1;
        times << drawn;
        answers << answeredAt;
    }
    std::sort(times.begin(), times.end());
    std::sort(answers.begin(), answers.end());
    std::printf("search %lld median %.1f worst %.1f answer %.1f\n", qlonglong(times.size()), times.at(times.size() / 2),
                times.last(), answers.at(answers.size() / 2));
    return 0;
}

// In the parent, with the generated library in place: runs the child and prints the figures.
inline bool reportSearch(const QString &program)
{
    QProcess child;
    child.start(program, {QStringLiteral("--child"), QStringLiteral("search")});
    if (!child.waitForFinished(180000) || child.exitCode() != 0)
        return false;
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (words.size() < 6)
        return false;
    figure("keystroke to first grouped results drawn (median)", words.at(3).toDouble(), "ms", "< 250 ms");
    figure("— the slowest of the words", words.at(5).toDouble(), "ms", "—");
    if (words.size() >= 8)
        figure("— of it, keystroke to the answer reaching the window (median)", words.at(7).toDouble(), "ms", "—");
    return true;
}

} // namespace velmora::bench
