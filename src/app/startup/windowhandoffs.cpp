#include "windowhandoffs.h"

#include "app/startup/commandline.h"
#include "app/startup/linkpoptest.h"
#include "app/startup/startoptions.h"
#include "app/window/invokebyname.h"
#include "library/library.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace velmora {

namespace {

// The library's record for a folder, or any record of the first music folder when none is named.
QVariantMap albumFor(Library *library, const QString &folder)
{
    if (!folder.isEmpty())
        return library->albumByDir(folder);
    for (const QString &root : library->folders()) {
        const QVariantList albums = library->albumsUnder(root);
        if (!albums.isEmpty())
            return albums.constFirst().toMap();
    }
    return {};
}

// A folder as a listener types it on the command line: relative to where the program was started,
// with "~" for the home folder, with or without a slash at its end.
QString typedFolder(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return text;
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    return QDir::cleanPath(QDir::current().absoluteFilePath(text));
}

// Runs `then` with the settings screen once it stands, `afterMs` from now. The screen builds over
// several frames; on a busy machine it may not stand yet, so it is looked for again for a few
// seconds before `missing` runs.
void whenSettingsStand(QQuickWindow *window, int afterMs, const std::function<void(QObject *)> &then,
                       const std::function<void()> &missing)
{
    QPointer<QQuickWindow> win(window);
    // The loader builds the screen asynchronously, and its objects are in the window's tree before
    // they are complete (a loader of theirs may not have made its item yet): only the loader's
    // item, once it is ready, is the whole screen.
    const auto standing = [](QQuickWindow *w) -> QObject * {
        QObject *loader = w->findChild<QObject *>(QStringLiteral("settingsLoader"));
        if (!loader)
            return w->findChild<QObject *>(QStringLiteral("settingsView"));
        if (loader->property("status").toInt() != 1) // Loader.Ready
            return nullptr;
        return loader->property("item").value<QObject *>();
    };
    QTimer::singleShot(afterMs, window, [win, then, missing, standing] {
        if (!win)
            return;
        if (QObject *settings = standing(win)) {
            then(settings);
            return;
        }
        QObject *loader = win->findChild<QObject *>(QStringLiteral("settingsLoader"));
        if (!loader || !loader->property("active").toBool()) {
            missing();
            return;
        }
        auto *poll = new QTimer(win);
        auto tries = std::make_shared<int>(0);
        poll->setInterval(50);
        QObject::connect(poll, &QTimer::timeout, win, [win, poll, tries, then, missing, standing] {
            if (QObject *settings = standing(win)) {
                poll->stop();
                poll->deleteLater();
                then(settings);
            } else if (++*tries >= 200) {
                poll->stop();
                poll->deleteLater();
                missing();
            }
        });
        poll->start();
    });
}

enum class Opening { Opened, NotHeld, Refused };

// Opens the library's record of the folder in the window. A record the library holds is opened
// whatever it is named; one the window will not take is said once, for nothing will change that.
// page: the face "--page" asked for, kept over the opening's own return to the front (-1: none).
Opening openAlbumIn(QQuickWindow *window, Library *library, const QString &folder, int page)
{
    const QVariantMap album = albumFor(library, folder);
    if (album.isEmpty())
        return Opening::NotHeld;
    if (invokeByName(window, "openAlbum", {album, 0})) {
        if (page >= 0)
            window->setProperty("pageIndex", page);
        return Opening::Opened;
    }
    qWarning().noquote() << QStringLiteral("--nowplaying: openAlbum invoke failed");
    qWarning().noquote() << QStringLiteral("[play] the window could not open the record of %1, so it is not shown "
                                           "and not played")
                                .arg(folder.isEmpty() ? album.value(QStringLiteral("path")).toString() : folder);
    return Opening::Refused;
}

// Runs then() once the window has opened the folder's record: the library may not know the folder
// until its first look has placed the drives, which every one of these signals can follow. A
// record the window refuses ends the wait without then().
void whenLibraryHolds(QQuickWindow *window, Library *library, const QString &folder, int page,
                      const std::function<void()> &then)
{
    QPointer<QQuickWindow> win(window);
    auto *once = new QObject(window);
    const auto tryNow = [win, library, folder, page, once, then] {
        if (!win)
            return;
        const Opening opening = openAlbumIn(win, library, folder, page);
        if (opening == Opening::NotHeld)
            return;
        once->disconnect();
        once->deleteLater();
        if (opening == Opening::Opened && then)
            then();
    };
    QObject::connect(library, &Library::shelvesChanged, once, tryNow);
    QObject::connect(library, &Library::albumCountChanged, once, tryNow);
    QObject::connect(library, &Library::scanningChanged, once, tryNow);
}

} // namespace

bool grabWindowTo(QQuickWindow *window, const QString &file)
{
    const QImage picture = window->grabWindow();
    if (picture.isNull() || !picture.save(file)) {
        qWarning().noquote() << QStringLiteral("[grab] could not write the window's picture to %1").arg(file);
        return false;
    }
    qInfo().noquote() << QStringLiteral("[grab] %1 (%2x%3)").arg(file).arg(picture.width()).arg(picture.height());
    return true;
}

namespace {

void collectTexts(QQuickItem *item, const QRectF &frame, QStringList &out)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    const int textAt = item->metaObject()->indexOfProperty("text");
    if (textAt >= 0 && item->metaObject()->property(textAt).userType() == QMetaType::QString) {
        const QString text = item->property("text").toString();
        const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (!text.isEmpty() && place.intersects(frame))
            out << QStringLiteral("%1 %2 %3 %4\t%5")
                       .arg(qRound(place.x())).arg(qRound(place.y())).arg(qRound(place.width())).arg(qRound(place.height()))
                       .arg(QString(text).replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n")));
    }
    for (QQuickItem *child : item->childItems())
        collectTexts(child, frame, out);
}

} // namespace

bool writeVisibleTexts(QQuickWindow *window, const QString &file)
{
    QStringList lines;
    collectTexts(window->contentItem(), QRectF(0, 0, window->width(), window->height()), lines);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0) {
        qWarning().noquote() << QStringLiteral("[grab] could not write the window's texts to %1").arg(file);
        return false;
    }
    return true;
}

void applyWindowHandOffs(QQuickWindow *window, Library *library, const QStringList &line,
                         const EarlyStartOptions &early)
{
    if (!window || !library)
        return;
    QPointer<QQuickWindow> win(window);

    // "--lightbox [N]" over a named record: the viewer opens once the record is on the page, and
    // its "+" is pressed N times, for a picture of the viewer zoomed.
    std::function<void()> afterRecord;
    if (hasSwitch(line, QStringLiteral("--lightbox")) && !early.nowPlayingFolder.isEmpty()) {
        QString steps;
        const int zoomSteps = switchValue(line, QStringLiteral("--lightbox"), &steps) ? qMax(0, wholeNumber(steps)) : 0;
        afterRecord = [win, zoomSteps] {
            if (!win || !invokeByName(win, "openLightbox", {}))
                return;
            QObject *viewer = win->findChild<QObject *>(QStringLiteral("lightbox"));
            for (int i = 0; viewer && i < zoomSteps; ++i)
                invokeByName(viewer, "zoomIn", {});
        };
    }
    // "--box FOLDER": the page of the box whose CD is in that folder, over the wall.
    QString boxFolder;
    if (switchValue(line, QStringLiteral("--box"), &boxFolder) && !boxFolder.startsWith(QLatin1String("--"))) {
        auto *once = new QObject(window);
        const auto tryBox = [win, library, boxFolder, once] {
            const QVariantMap album = win ? library->albumByDir(boxFolder) : QVariantMap();
            if (album.isEmpty())
                return;
            once->disconnect();
            once->deleteLater();
            win->setProperty("screen", QStringLiteral("wall"));
            if (!invokeByName(win, "openBox", {album}))
                qWarning().noquote() << QStringLiteral("--box: the window could not open the box of %1").arg(boxFolder);
        };
        QObject::connect(library, &Library::shelvesChanged, once, tryBox);
        QObject::connect(library, &Library::albumCountChanged, once, tryBox);
        QTimer::singleShot(0, once, tryBox);
    }

    // The tag editor opens on the record the window shows, once the named one is there.
    const bool tagEdit = hasSwitch(line, QStringLiteral("--tagedit"));
    const std::function<void()> openEditor = [win] {
        if (win)
            invokeByName(win, "openTagEditor", {});
    };
    if (tagEdit)
        afterRecord = afterRecord ? std::function<void()>([afterRecord, openEditor] { afterRecord(); openEditor(); }) : openEditor;
    if (early.nowPlaying) {
        const QString folder = early.nowPlayingFolder;
        if (folder.isEmpty()) {
            // Any record will do; it is shown as soon as there is one, and again as records come.
            openAlbumIn(window, library, folder, early.page);
            QObject::connect(library, &Library::shelvesChanged, window,
                             [win, library, page = early.page] { if (win) openAlbumIn(win, library, QString(), page); });
            if (tagEdit)
                openEditor();
        } else {
            const Opening opening = openAlbumIn(window, library, folder, early.page);
            if (opening == Opening::NotHeld)
                whenLibraryHolds(window, library, folder, early.page, afterRecord);
            else if (opening == Opening::Opened && afterRecord)
                afterRecord();
        }
    } else if (tagEdit) {
        openEditor();
    }

    if (hasSwitch(line, QStringLiteral("--play"))) {
        QString delay;
        int seconds = 0;
        if (switchValue(line, QStringLiteral("--play"), &delay) && !delay.startsWith(QLatin1String("--")))
            seconds = qMax(0, wholeNumber(delay));
        const QString folder = early.nowPlayingFolder;
        QTimer::singleShot(seconds * 1000, window, [win, library, folder, page = early.page] {
            if (!win)
                return;
            const Opening opening = folder.isEmpty() ? Opening::Opened : openAlbumIn(win, library, folder, page);
            if (opening == Opening::Opened) {
                invokeByName(win, "playTrack", {0});
                return;
            }
            if (opening == Opening::Refused)
                return;
            qInfo().noquote() << QStringLiteral("[play] waiting for the library to hold %1").arg(folder);
            whenLibraryHolds(win, library, folder, page, [win] {
                if (win)
                    invokeByName(win, "playTrack", {0});
            });
        });
    }

    // The invitation-link popup's check, once the settings screen (opened by the start options)
    // stands; its verdict is the program's status.
    if (lendingBuilt && hasSwitch(line, QStringLiteral("--linkpoptest"))) {
        whenSettingsStand(window, 500, [](QObject *settings) { QCoreApplication::exit(runLinkPopTest(settings)); },
                          [] { QCoreApplication::exit(runLinkPopTest(nullptr)); });
    }

    QString screenText;
    if (switchValue(line, QStringLiteral("--screen"), &screenText)) {
        const QStringList parts = screenText.split(QLatin1Char(':'));
        if (parts.size() > 1 && parts.at(0) == QLatin1String("settings")) {
            const QString tab = parts.at(1);
            const auto open = [tab](QObject *settings) {
                if (tab == QLatin1String("addfolder"))
                    invokeByName(settings, "startAddFolder", {});
                else
                    invokeByName(settings, "openGroup", {tab});
            };
            whenSettingsStand(window, 400, open, [tab] {
                qWarning().noquote() << QStringLiteral("[ui] the settings page is not there to open %1").arg(tab);
            });
        }
    }

    // A radio from a folder after a delay, then the listener's steps through it, two seconds apart.
    const int radioAt = int(line.indexOf(QStringLiteral("--radiofrom")));
    if (radioAt >= 0 && radioAt + 1 < line.size()) {
        const auto arg = [&line, radioAt](int k) {
            const QString a = radioAt + k < line.size() ? line.at(radioAt + k) : QString();
            return a.startsWith(QLatin1String("--")) ? QString() : a;
        };
        const QString typed = arg(1);
        const QString steps = arg(2);
        bool ok = false;
        const int delay = qMax(0, arg(3).toInt(&ok));
        QStringList order;
        if (steps.contains(QLatin1Char(',')) || steps.contains(QLatin1Char('+')) || steps.startsWith(QLatin1Char('-'))) {
            for (const QString &part : steps.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const int n = std::abs(wholeNumber(part));
                for (int k = 0; k < n; ++k)
                    order << QString::fromLatin1(part.startsWith(QLatin1Char('-')) ? "playPrev" : "skipNext");
            }
        } else {
            for (int k = 0; k < wholeNumber(steps); ++k)
                order << QStringLiteral("skipNext");
        }
        const QString dir = typedFolder(typed);
        if (!dir.isEmpty()) {
            // The listener's steps, two seconds apart, from the moment the station starts.
            const auto walk = [win, order] {
                for (int i = 0; i < order.size(); ++i) {
                    const QByteArray step = order.at(i).toLatin1();
                    QTimer::singleShot(2 * (i + 1) * 1000, win, [win, step] {
                        if (win)
                            invokeByName(win, step.constData(), {});
                    });
                }
            };
            // The station knows a record by the folder as the library stores it, not as typed; a
            // library still placing its drives holds the record a moment later, so it is waited for.
            QTimer::singleShot(delay * 1000, window, [win, dir, library, walk] {
                if (!win)
                    return;
                auto *once = new QObject(win);
                const auto tryNow = [win, dir, library, walk, once] {
                    const QString stored = win ? library->albumByDir(dir).value(QStringLiteral("path")).toString() : QString();
                    if (!win || stored.isEmpty())
                        return false;
                    once->disconnect();
                    once->deleteLater();
                    invokeByName(win, "startRadio", {stored, QString(), 0});
                    walk();
                    return true;
                };
                if (tryNow())
                    return;
                qWarning().noquote() << QStringLiteral("[radio] --radiofrom: the library holds no record in %1 yet; "
                                                       "the radio starts once it does")
                                            .arg(dir);
                QObject::connect(library, &Library::shelvesChanged, once, tryNow);
                QObject::connect(library, &Library::albumCountChanged, once, tryNow);
                QObject::connect(library, &Library::scanningChanged, once, tryNow);
            });
        }
    }

    if (!early.grabFile.isEmpty()) {
        const QString file = early.grabFile;
        const QString texts = early.grabTextsFile;
        const int after = early.grabAfterMs;
        QTimer::singleShot(after, window, [win, file, texts] {
            const bool ok = win && grabWindowTo(win, file) && (texts.isEmpty() || writeVisibleTexts(win, texts));
            QCoreApplication::exit(ok ? 0 : 1);
        });
        // Whatever holds the loop, the picture run ends.
        std::thread([after] {
            std::this_thread::sleep_for(std::chrono::milliseconds(after + 5000));
            ::_exit(0);
        }).detach();
    }
}

} // namespace velmora
