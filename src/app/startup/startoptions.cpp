#include "startoptions.h"

#include "app/startup/commandline.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtGui/QMouseEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <iterator>
#include <memory>

namespace velmora {

namespace {

// A left click in the middle of the item, delivered by the window as a listener's would be.
void clickItem(QQuickWindow *window, QQuickItem *item)
{
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = window->mapToGlobal(at.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

// "--firstfolder": the two presses of a new listener on the folder question, each once a drawn
// frame shows its button: "Choose a folder", then "That’s all" when the chosen folder is listed.
void pressThroughFirstFolder(QQuickWindow *window)
{
    static const char *const buttons[] = {"chooseFolder", "thatsAll"};
    auto next = std::make_shared<int>(0);
    auto *watch = new QObject(window);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, watch,
        [window, next, watch] {
            // Frames queued before the watch goes still arrive.
            if (*next >= int(std::size(buttons)))
                return;
            const QString name = QLatin1String(buttons[*next]);
            auto *item = window->findChild<QQuickItem *>(name);
            if (!item || !item->isVisible() || item->width() <= 0)
                return;
            clickItem(window, item);
            qInfo().noquote() << QStringLiteral("[ui] --firstfolder: pressed %1").arg(name);
            if (++*next == int(std::size(buttons)))
                watch->deleteLater();
        },
        Qt::QueuedConnection);
}

} // namespace

EarlyStartOptions readEarlyStartOptions(const QStringList &line)
{
    EarlyStartOptions o;
    switchValue(line, QStringLiteral("--grab"), &o.grabFile);
    switchValue(line, QStringLiteral("--grabtexts"), &o.grabTextsFile);
    o.nowPlaying = hasSwitch(line, QStringLiteral("--nowplaying"));
    QString folder;
    if (switchValue(line, QStringLiteral("--nowplaying"), &folder) && !folder.startsWith(QLatin1String("--")))
        o.nowPlayingFolder = folder;
    QString page;
    if (switchValue(line, QStringLiteral("--page"), &page))
        o.page = wholeNumber(page);
    // A comparison measures and lines up its versions for a few seconds before it plays.
    QString after;
    if (switchValue(line, QStringLiteral("--grabafter"), &after) && wholeNumber(after) > 0)
        o.grabAfterMs = wholeNumber(after);
    return o;
}

void applyScreenOption(QObject *window, const QString &screenText)
{
    const QStringList parts = screenText.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    const auto part = [&parts](int n) { return n <= parts.size() ? parts.at(n - 1) : QString(); };
    window->setProperty("screen", part(1));
    if (parts.size() == 1)
        return;
    if (part(1) == QLatin1String("settings")) {
        // The settings group named by part 2 is opened 400 ms later, once the page is built.
        return;
    }
    window->setProperty("libraryTab", part(2));
    if (part(3) == QLatin1String("end")) {
        window->setProperty("devGenresEnd", true);
    } else if (part(2) == QLatin1String("artist")) {
        window->setProperty("libraryTab", QStringLiteral("albums"));
        window->setProperty("artistFilter", part(3));
    } else if (part(2) == QLatin1String("playlists")) {
        window->setProperty("openPlaylist", part(3));
    } else if (part(3) == QLatin1String("new")) {
        window->setProperty("libraryTab", QStringLiteral("albums"));
        window->setProperty("recentWall", true);
    } else if (parts.size() > 2) {
        window->setProperty("shelfFilter", part(3));
    }
}

void applyUiStartOptions(QObject *window, const QStringList &line, const EarlyStartOptions &early)
{
    if (!window)
        return;
    QString value;
    if (hasSwitch(line, QStringLiteral("--settings")))
        window->setProperty("screen", QStringLiteral("settings"));
    // The invitation-link popup's check needs the settings screen; the check itself is a hand-off.
    if (lendingBuilt && hasSwitch(line, QStringLiteral("--linkpoptest")))
        window->setProperty("screen", QStringLiteral("settings"));
    // A search goes through the wall's box, as if typed: its results show on the albums wall.
    if (switchValue(line, QStringLiteral("--search"), &value)) {
        if (window->metaObject()->indexOfMethod("startSearch(QVariant)") >= 0)
            QMetaObject::invokeMethod(window, "startSearch", Q_ARG(QVariant, QVariant(value)));
        else
            window->setProperty("searchQuery", value.toLower());
    }
    // One artist's records are a filter of the albums wall, as "--screen wall:artist:NAME" opens it.
    if (switchValue(line, QStringLiteral("--artist"), &value)) {
        window->setProperty("screen", QStringLiteral("wall"));
        window->setProperty("libraryTab", QStringLiteral("albums"));
        window->setProperty("artistFilter", value);
    }
    if (early.nowPlaying) {
        window->setProperty("screen", QStringLiteral("nowplaying"));
        // The named album, or one to show, is opened by the window's hand-offs.
    }
    if (early.page >= 0)
        window->setProperty("pageIndex", early.page);
    if (switchValue(line, QStringLiteral("--screen"), &value))
        applyScreenOption(window, value);
    // "--radiofrom", "--play" and "--grab" are the window's hand-offs, applied after these.
    if (hasSwitch(line, QStringLiteral("--versions")))
        window->setProperty("devOpenVersions", true);
    // A comparison of the first versions as soon as they are known, and its blind test once ready.
    if (switchValue(line, QStringLiteral("--compare"), &value) && wholeNumber(value) >= 2) {
        window->setProperty("devCompareFirst", wholeNumber(value));
        window->setProperty("devOpenVersions", true);
    }
    if (hasSwitch(line, QStringLiteral("--blind")))
        window->setProperty("devBlindFirst", true);
    if (hasSwitch(line, QStringLiteral("--which")))
        window->setProperty("devOpenWhich", true);
    // A work page as its tile opens it, "canon|title|composer", and a comparison of its first two
    // complete performances on the numbered part once they are known.
    if (switchValue(line, QStringLiteral("--workcompare"), &value) && wholeNumber(value) >= 1)
        window->setProperty("devWorkCompare", wholeNumber(value));
    if (switchValue(line, QStringLiteral("--work"), &value))
        QMetaObject::invokeMethod(window, "openWorkSwitch", Q_ARG(QVariant, QVariant(value)));
    if (hasSwitch(line, QStringLiteral("--lightbox")))
        QMetaObject::invokeMethod(window, "openLightbox");
    // "--tagedit" is a hand-off: the editor waits for the record it edits.
    if (hasSwitch(line, QStringLiteral("--firstfolder"))) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            pressThroughFirstFolder(quick);
    }
}

} // namespace velmora
