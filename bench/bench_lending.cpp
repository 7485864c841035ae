// The lending settings in the program's own window over a library of 10,000 albums with 10 and
// with 200 lends of five devices each, each size in a child process of its own home: from
// openGroup("lending") to the first frame that shows the group, the group built anew at every
// visit as the program builds it; and the wizard's album search, from the keystroke that makes
// three letters to the first frame with its 12 rows. Then --sharewalk of the built program over
// trees of 2,000 and 20,000 files, the whole run beside the walk's own figure that it prints.
// Run it under Xvfb or offscreen, as scripts/bench.sh does; --walks runs the walks alone.
#include "app/startup/startup.h"
#include "app/window/invokebyname.h"
#include "common/buildswitches.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "models/topresultsmodel.h"
#include "share/sharestore.h"

#include "benchlibrary.h"
#include "benchsupport.h"
#include "programwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <cstdio>
#include <functional>

using namespace velmora;

namespace {

using velmora::bench::loadedItem;
using velmora::bench::median;
using velmora::bench::spinFor;
using velmora::bench::spinUntil;

// The album lends take their share by id modulo 50, so with ids that run without gaps 10,000
// albums give each of them 200.
constexpr int albums = 10000;
constexpr int devicesPerLend = 5;
// An odd count, so the median is one of the measured times. The printed labels say "median of 9"
// as plain text, and the list of searches has nine entries of its own: change all three together.
constexpr int visits = 9;
// Three-letter beginnings of the generated titles' words.
const char *const searches[] = {"riv", "roa", "nig", "blu", "dre", "hea", "cit", "lig", "rai"};

// The items named `name` in the tree under `item`, by their places in it.
int itemsNamed(QQuickItem *item, const QString &name)
{
    // Ends the recursion, and also makes the count 0 when the caller's cast to an item gave null.
    if (!item)
        return 0;
    // Goes by the visual tree (childItems) and not by QObject ownership, because what a Repeater
    // makes is found under its visual parent.
    int n = item->objectName() == name ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        n += itemsNamed(child, name);
    return n;
}

// Gives the exit code for runChild to return. The numbers only tell the places apart and do not
// follow the running order: 12 and 13 come before 5. A new check needs a number not yet used.
int failed(int step)
{
    std::fprintf(stderr, "the lending child stopped at step %d\n", step);
    return 1;
}

// Lends of every kind, newest last, each with five devices of two people that fetched a little.
bool makeLends(int lends)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    // Taken once, so that all the times stored below are offsets from the same moment.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QSqlQuery q(db);
    // One transaction around all the lends; without it SQLite would commit after every single
    // insert.
    q.exec(QStringLiteral("BEGIN"));
    QSqlQuery guest(db);
    guest.prepare(QStringLiteral("INSERT INTO share_guest(share_id, device_key, name, first_seen, last_seen, via_label) "
                                 "VALUES(?,?,?,?,?,?)"));
    QSqlQuery fetch(db);
    fetch.prepare(QStringLiteral("INSERT INTO share_fetch(share_id, device_key, node, at, bytes, hour) VALUES(?,?,?,?,?,?)"));
    for (int i = 0; i < lends; ++i) {
        // Every third lend covers the library, the others a choice of albums: of 10 lends, 0, 3, 6
        // and 9 are "library" and six are "albums".
        const QString kind = i % 3 == 0 ? QStringLiteral("library") : QStringLiteral("albums");
        const QString id = sharestore::createAlbumShare(db, QStringLiteral("Friend %1").arg(i), kind, i % 2 == 0);
        if (id.isEmpty())
            return false;
        // Lend 7 takes the albums with ids 7, 57, 107 and so on. Lends 1 and 101 take the same
        // ones, so albums may be lent more than once. The space in "% 50" keeps arg() from reading
        // it as a place marker.
        if (kind == QLatin1String("albums"))
            q.exec(QStringLiteral("INSERT INTO share_album(share_id, album_id) SELECT '%1', id FROM albums WHERE id % 50 = %2")
                       .arg(id)
                       .arg(i % 50));
        for (int d = 0; d < devicesPerLend; ++d) {
            // The number is filled up with 'k' to 32 bytes, which base64 turns into 44 characters.
            // Lend 12, device 3 starts from "123". Since d stays below 10, i * 10 + d is different
            // for every device of every lend.
            const QString key = QString::fromLatin1(QByteArray::number(i * 10 + d).leftJustified(32, 'k').toBase64());
            guest.addBindValue(id);
            guest.addBindValue(key);
            guest.addBindValue(QStringLiteral("Phone %1").arg(d));
            guest.addBindValue(now - 86400 * (d + 1));
            // The cube spreads the last visits out: now, 10 minutes, 80 minutes, 4.5 hours and 10
            // hours 40 minutes ago. All are later than the first visits, which lie one to five
            // days back.
            guest.addBindValue(now - 600 * d * d * d);
            guest.addBindValue(d < 3 ? QStringLiteral("Anna") : QStringLiteral("Nikos"));
            if (!guest.exec())
                return false;
            fetch.addBindValue(id);
            fetch.addBindValue(key);
            fetch.addBindValue(QStringLiteral("node-%1").arg(d));
            fetch.addBindValue(now - 3600);
            // Steps of 16 MiB, from 16 MiB for device 0 to 80 MiB for device 4. The widening to 64
            // bits comes before the shift.
            fetch.addBindValue(qint64(d + 1) << 24);
            // The same moment as the value bound for "at", as a count of whole hours since the
            // epoch.
            fetch.addBindValue((now - 3600) / 3600);
            fetch.exec();
        }
    }
    return q.exec(QStringLiteral("COMMIT"));
}

// Expects a home whose library and lends are already stored, and an application object already
// made. All the waits for a frame below share the one counter of swapped frames, and the last line
// printed is what the parent process reads.
int runChild(int lends)
{
    bench::ProgramWindow program;
    QQuickWindow *window = program.load();
    if (!window)
        return failed(1);
    window->resize(1400, 900);
    // The generated library's search index was built whole with it.
    flags::albumSearchReady = true;
    qint64 swaps = 0;
    // The direct connection counts at the moment of the swap; a queued one would wait for the
    // event loop and add that delay to the times.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swaps] { ++swaps; }, Qt::DirectConnection);
    if (!spinUntil([&] { return swaps > 0; }))
        return failed(2);
    // Lets the work that follows start-up run out, so that it does not fall into the first
    // measurement.
    spinFor(1500);
    QObject *settingsLoader = window->findChild<QObject *>(QStringLiteral("settingsLoader"));
    window->setProperty("screen", QStringLiteral("settings"));
    if (!spinUntil([&] { return loadedItem(settingsLoader) != nullptr; }))
        return failed(3);
    QObject *view = loadedItem(settingsLoader);
    // Another group is opened first, so that going to "lending" is a real change at the first
    // visit too.
    invokeByName(view, "openGroup", {QStringLiteral("sound")});
    spinFor(1000);
    QObject *lendingLoader = view->findChild<QObject *>(QStringLiteral("lendingLoader"));
    if (!lendingLoader)
        return failed(4);

    // One read of the lends, as the group's Repeater makes it.
    QObject *shares = program.qml.rootContext()->contextProperty(QStringLiteral("shares")).value<QObject *>();
    if (!shares)
        return failed(12);
    QList<double> reads;
    for (int i = 0; i < visits; ++i) {
        QElapsedTimer clock;
        clock.start();
        // The conversion to a list belongs to the timed read; the check of its size comes after
        // the clock has been read.
        const QVariantList list = shares->property("list").toList();
        reads << clock.nsecsElapsed() / 1e6;
        if (list.size() != lends)
            return failed(13);
    }

    // Opening the group: synchronous, so the call itself builds it; the clock stops at the
    // first frame swapped after it.
    QList<double> opening;
    int cards = 0;
    for (int visit = 0; visit < visits; ++visit) {
        QElapsedTimer clock;
        clock.start();
        invokeByName(view, "openGroup", {QStringLiteral("lending")});
        if (!spinUntil([&] { return loadedItem(lendingLoader) != nullptr; }))
            return failed(5);
        // Noted only once the group exists, so a frame swapped earlier cannot end the wait: at 40
        // swaps it ends with the 41st.
        const qint64 at = swaps;
        if (!spinUntil([&] { return swaps > at; }))
            return failed(6);
        // Stored before the cards are counted and the pauses begin, so neither is part of the
        // figure.
        opening << clock.nsecsElapsed() / 1e6;
        cards = itemsNamed(qobject_cast<QQuickItem *>(loadedItem(lendingLoader)), QStringLiteral("lendCard"));
        spinFor(150);
        // Leaving the group lets the loader drop it, and the pause gives that time to happen. An
        // item still loaded at the next visit would satisfy the wait at once, and nothing would
        // have been built.
        invokeByName(view, "openGroup", {QStringLiteral("sound")});
        spinFor(250);
    }

    // The album search of the wizard's first step.
    invokeByName(view, "openGroup", {QStringLiteral("lending")});
    if (!spinUntil([&] { return loadedItem(lendingLoader) != nullptr; }))
        return failed(7);
    QObject *wizard = loadedItem(lendingLoader)->findChild<QObject *>(QStringLiteral("shareWizard"));
    if (!wizard)
        return failed(8);
    invokeByName(wizard, "openFresh", {});
    // The search field and the model are looked up only after this change and a pause, when the
    // step that holds them has had time to appear.
    wizard->setProperty("scopeMode", 2);
    spinFor(300);
    QObject *field = wizard->findChild<QObject *>(QStringLiteral("albumSearchField"));
    auto *model = wizard->findChild<TopResultsModel *>();
    if (!field || !model)
        return failed(9);
    int answers = 0;
    // A reset of the model is taken as the arrival of one answer.
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [&answers] { ++answers; });
    QList<double> search;
    for (const char *three : searches) {
        const QString text = QString::fromLatin1(three);
        // Each search starts from an empty field, then gets two letters and time for their answer:
        // for "riv" the field holds "", "ri" and, under the clock, "riv".
        field->setProperty("text", QString());
        spinFor(300);
        field->setProperty("text", text.left(2));
        spinFor(400);
        const int before = answers;
        QElapsedTimer clock;
        clock.start();
        field->setProperty("text", text);
        // The row count alone would not do, as the answer to two letters may have 12 rows as well;
        // a reset after the keystroke must come too. A word with fewer than 12 hits ends the child
        // at step 10.
        if (!spinUntil([&] { return answers > before && model->rowCount() == 12; }))
            return failed(10);
        const qint64 at = swaps;
        if (!spinUntil([&] { return swaps > at; }))
            return failed(11);
        search << clock.nsecsElapsed() / 1e6;
    }
    // main reads this line by position: word 2 is the cards, 3 the opening, 4 the search, 5 the
    // read of the lends. A change here needs the same change there, and in the count of six words
    // it asks for.
    std::printf("figures %d %d %.2f %.2f %.2f\n", lends, cards, median(opening), median(search), median(reads));
    return 0;
}

// A tree of `files` small files in folders of 50, two levels deep.
bool makeTree(const QString &root, int files)
{
    for (int i = 0; i < files; ++i) {
        // Album numbers run on across the artists: file 1234 is track 34 of Album 24 under Artist
        // 2, who has Albums 20 to 29.
        const QString dir = root + QStringLiteral("/Artist %1/Album %2").arg(i / 500).arg(i / 50);
        // Only the first file of each 50 makes the folder; the other 49 rely on it, so the files
        // must be written in order.
        if (i % 50 == 0 && !QDir().mkpath(dir))
            return false;
        QFile file(dir + QStringLiteral("/%1 track.flac").arg(i % 50, 2, 10, QLatin1Char('0')));
        // Sizes go from 64 to 4,159 bytes, so no file is empty.
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(64 + i % 4096, 'x')) < 0)
            return false;
    }
    return true;
}

// Each size gets a home and a tree of its own. The first failure ends the run, and its 1 becomes
// the exit code of the benchmark.
int runWalks(const QString &program)
{
    for (const int files : {2000, 20000}) {
        velmora::bench::BenchHome home;
        const QString tree = home.path() + QStringLiteral("/Lent");
        if (!makeTree(tree, files))
            return 1;
        QProcess walk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The walk draws nothing, so the program is started without need of a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        walk.setProcessEnvironment(env);
        // Started before the process is, so the figure holds the launch and the exit of the
        // program as well as the walk.
        QElapsedTimer clock;
        clock.start();
        walk.start(program, {QStringLiteral("--sharewalk"), tree});
        if (!walk.waitForFinished(600000) || walk.exitCode() != 0) {
            std::fprintf(stderr, "--sharewalk failed over %d files\n", files);
            return 1;
        }
        const double whole = clock.nsecsElapsed() / 1e6;
        const QString said = QString::fromUtf8(walk.readAllStandardError());
        // The first group is the number of files, the second the milliseconds. The pattern follows
        // the wording the program prints on its error output, so a change of that text must be
        // made here too.
        const QRegularExpressionMatch own = QRegularExpression(QStringLiteral("ΜΟΙΡΑΣΜΑ: (\\d+) αρχεία.*\\((\\d+) ms\\)")).match(said);
        // Comparing the count makes sure that the time belongs to a walk over the whole tree.
        if (!own.hasMatch() || own.captured(1).toInt() != files) {
            std::fprintf(stderr, "--sharewalk did not report %d files\n", files);
            return 1;
        }
        std::printf("%d files:\n", files);
        velmora::bench::figure("--sharewalk, the whole run of the program", whole, "ms", "—");
        velmora::bench::figure("— the store's own walk, as it reports it", own.captured(2).toDouble(), "ms", "—");
    }
    return 0;
}

} // namespace

// The program starts itself in layers. Without arguments it runs itself with --size for 10 and
// then 200 lends; each of those stores a library and runs itself with --child for the window; the
// walks come last.
int main(int argc, char **argv)
{
    const QStringList args = velmora::bench::argumentList(argc, argv);
    // Ends with 0, so a build without lending does not count as a failure.
    if (!sharingEnabled) {
        std::printf("bench_lending: this build has no lending\n");
        return 0;
    }
    // Handled before the QCoreApplication below, because a process can have only one application
    // object and the window needs a QGuiApplication.
    if (args.value(1) == QLatin1String("--child")) {
        velmora::prepareProcess();
        QGuiApplication app(argc, argv);
        velmora::bench::quietLibrary();
        return runChild(args.value(2).toInt());
    }
    QCoreApplication app(argc, argv);
    // This process opens no window itself, but its children inherit the environment, so a missing
    // display is reported once here.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        std::fprintf(stderr, "bench_lending needs a display: xvfb-run -a -s '-screen 0 1920x1080x24' bench_lending\n");
        return 1;
    }
    if (args.value(1) == QLatin1String("--walks"))
        return runWalks(QStringLiteral(VELMORA_PROGRAM_PATH));
    if (args.value(1) != QLatin1String("--size")) {
        for (const int lends : {10, 200}) {
            QProcess size;
            // The sizes run one after the other and write straight to this process's output, so
            // their figures appear in order. Each has 15 minutes, and a failed one ends the run
            // before the walks.
            size.setProcessChannelMode(QProcess::ForwardedChannels);
            size.start(args.value(0), {QStringLiteral("--size"), QString::number(lends)});
            if (!size.waitForFinished(900000) || size.exitCode() != 0)
                return 1;
        }
        return runWalks(QStringLiteral(VELMORA_PROGRAM_PATH));
    }
    const int lends = args.value(2).toInt();
    velmora::bench::BenchHome home;
    velmora::bench::quietLibrary();
    if (!velmora::bench::useAlsaNull(home.path()))
        return 1;
    // The lends are made in the callback because the album lends select from the albums table,
    // which has to be filled by then.
    const bool made = velmora::bench::makeLibrary(home.path(), [lends](Library &lib) {
        lib.recountAlbums();
        return makeLends(lends);
    }, albums);
    if (!made) {
        std::fprintf(stderr, "the lends were not stored\n");
        return 1;
    }
    const QList<QByteArray> words =
        velmora::bench::childFigures(args.value(0), {QStringLiteral("--child"), QString::number(lends)}, 6);
    if (words.isEmpty()) {
        std::fprintf(stderr, "the window's child failed at %d lends\n", lends);
        return 1;
    }
    std::printf("%d lends of %d devices, %d albums (%s cards on screen):\n", lends, devicesPerLend, albums,
                words.at(2).constData());
    velmora::bench::figure("openGroup(\"lending\") to its first frame (median of 9)", words.at(3).toDouble(), "ms", "< 150 ms");
    // Word 5 is printed before word 4, so that the read stands under the opening it is a part of.
    velmora::bench::figure("— of which one read of shares.list (median of 9)", words.at(5).toDouble(), "ms", "—");
    velmora::bench::figure("album search: third letter to its 12 rows drawn (median of 9)", words.at(4).toDouble(), "ms", "< 50 ms");
    return 0;
}
