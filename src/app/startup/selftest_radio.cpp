// The radio's developer modes. --pulse: one track's pulse, from a file or a track description.
// --radioprofile: the library profile built and timed, with a fingerprint of each of its maps.
// --radio: one station planned from a seed record, its picks printed.
#include "app/startup/selftest.h"

#include "common/loc.h"
#include "library/schema/dbutil.h"
#include "radio/guestradios.h"
#include "radio/libraryprofile.h"
#include "radio/profilecache.h"
#include "radio/radiostation.h"
#include "radio/pulsecache.h"
#include "radio/pulsemeasure.h"
#include "radio/pulseparams.h"
#include "radio/seeding.h"
#include "radio/stationstate.h"
#include "radio/trackpulse.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <atomic>

#include <unistd.h>

namespace velmora::selftest {

namespace {

// -1 is the mark for no pulse and prints as a dash; it is exact in a double, so == finds it.
QString pulseText(double v)
{
    return v == -1 ? QStringLiteral("—") : QString::number(v, 'f', 1);
}

// The first 16 hexadecimal digits of the SHA-256 of the sorted key–value lines.
QString mapFingerprint(const QStringList &keys, const QStringList &values)
{
    // The separator keeps key "ab" with value "c" apart from key "a" with value "bc". value(i)
    // gives an empty string past the end of the list, which lets a set be passed with keys alone.
    QStringList lines;
    for (qsizetype i = 0; i < keys.size(); ++i)
        lines.append(keys.at(i) + QChar(0x1f) + values.value(i));
    // A hash map has no fixed order, so without sorting equal maps could give different
    // fingerprints.
    lines.sort();
    return QString::fromLatin1(QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

void printLine(const QString &name, qsizetype count, const QString &fingerprint)
{
    qInfo().noquote() << QStringLiteral("  %1 %2 %3").arg(name, -12).arg(count, 8).arg(fingerprint);
}

// Works for maps whose iterators offer key() and value(), with text keys and values that QVariant
// can turn into text.
template <typename Map>
void printMapLine(const QString &name, const Map &map)
{
    QStringList keys, values;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        keys.append(it.key());
        values.append(QVariant(it.value()).toString());
    }
    printLine(name, map.size(), mapFingerprint(keys, values));
}

// A read-only connection on the library database, removed when the guard goes.
struct ReadOnlyLibrary
{
    // The file name and the read-only option have to be set before open(), which reads them. A
    // failed open is not reported here; users of the guard test db.isOpen().
    explicit ReadOnlyLibrary(const QString &name) : name(name)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(libraryDbPath());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
    }
    // db is replaced by an empty handle before the name is removed, because Qt warns that a
    // connection is still in use while a QSqlDatabase refers to it. Queries made on db must be
    // gone by then too.
    ~ReadOnlyLibrary()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    QString name;
    QSqlDatabase db;
};

// Atomic because Qt can call a message handler from whichever thread logs.
std::atomic<int> stillInUse{0};
QtMessageHandler handlerBefore = nullptr;

// Counts the warnings Qt gives when a connection is removed too early, then passes the message on
// to the handler that was there before.
void countStillInUse(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("still in use")))
        ++stillInUse;
    if (handlerBefore)
        handlerBefore(type, context, message);
}

// The second field of statm is the resident size in pages: 25600 pages of 4096 bytes give 102400
// KB. -1 means it could not be read.
qint64 residentKilobytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QStringList fields = QString::fromLatin1(statm.readAll()).simplified().split(QLatin1Char(' '));
    if (fields.size() < 2)
        return -1;
    return fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) / 1024;
}

// Runs the event loop until enough answers came, at most two minutes.
void waitForAnswers(const int &answers, int wanted)
{
    // The count is a reference that slots raise while this loop runs, and it is looked at every
    // 100 ms. Running out of time is not reported, so callers compare the count themselves.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (answers >= wanted)
            loop.quit();
    });
    poll.start(100);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Checks that guest stations let go of the shared profile, their memory and their database
// connections, first with stop() on five stations and then by destroying two without it.
int runRadioLeakTest(const Context &context)
{
    handlerBefore = qInstallMessageHandler(countStillInUse);
    QString seed = !context.args.isEmpty() && !context.args.first().startsWith(QLatin1String("--")) ? context.args.first() : QString();
    {
        // This scope closes the probe before memory is measured, and q goes before probe so that
        // the removal draws no warning, which would be counted against the test.
        ReadOnlyLibrary probe(QStringLiteral("radioleakprobe"));
        if (!probe.db.isOpen()) {
            qWarning().noquote() << QStringLiteral("δεν άνοιξε η βάση");
            return failed;
        }
        if (seed.isEmpty()) {
            QSqlQuery q(probe.db);
            if (q.exec(QStringLiteral("SELECT dir FROM albums LIMIT 1")) && q.next())
                seed = q.value(0).toString();
        }
    }
    if (seed.isEmpty()) {
        qWarning().noquote() << QStringLiteral("καμία βιβλιοθήκη — δώσε φάκελο δίσκου");
        return failed;
    }
    int answersA = 0;
    qint64 rssBase = 0, rssFull = 0, rssStopped = 0;
    int holdersFull = 0, holdersStopped = 0;
    {
        radio::GuestRadios guests;
        QObject::connect(&guests, &radio::GuestRadios::picks, &guests, [&answersA] { ++answersA; });
        // The base is taken with guests already made but no station started, so later readings
        // show what the stations add.
        rssBase = residentKilobytes();
        for (int i = 0; i < 5; ++i) {
            radio::RadioStation *station = guests.start(QStringLiteral("share-%1").arg(i), QStringLiteral("dev-%1").arg(i));
            if (!station) {
                qWarning().noquote() << QStringLiteral("δεν φτιάχτηκε σταθμός") << i;
                return failed;
            }
            station->start(seed, QString(), -1, 2);
        }
        waitForAnswers(answersA, 5);
        rssFull = residentKilobytes();
        // profileSize() is read here as the number of holders of the shared profile: with five
        // stations alive it should be 6, one each and one for the cache.
        holdersFull = radio::profileSize();
        for (int i = 0; i < 5; ++i)
            guests.stop(QStringLiteral("share-%1").arg(i), QStringLiteral("dev-%1").arg(i));
        // Read while guests is still alive, so the release has to come from stop() and not from
        // the destructor.
        rssStopped = residentKilobytes();
        holdersStopped = radio::profileSize();
    }
    int answersB = 0;
    {
        // No stop() in this round: the closing brace destroys guests with two live stations, and
        // the holders are counted after it.
        radio::GuestRadios guests;
        QObject::connect(&guests, &radio::GuestRadios::picks, &guests, [&answersB] { ++answersB; });
        for (int i = 0; i < 2; ++i)
            guests.start(QStringLiteral("b-%1").arg(i), QStringLiteral("dev-b%1").arg(i))->start(seed, QString(), -1, 2);
        waitForAnswers(answersB, 2);
    }
    const int holdersUnstopped = radio::profileSize();
    qInfo().noquote() << QStringLiteral("[radioleak] Α: %1 σταθμοί · απάντησαν %2 · RSS %3 → %4 → %5 KB")
                             .arg(5).arg(answersA).arg(rssBase).arg(rssFull).arg(rssStopped);
    qInfo().noquote() << QStringLiteral("[radioleak] Α: κρατούν τον κοινό κατάλογο: ζωντανοί %1 (κρύπτη + %2), μετά %3")
                             .arg(holdersFull).arg(5).arg(holdersStopped);
    qInfo().noquote() << QStringLiteral("[radioleak] Β: 2 σταθμοί σβήστηκαν ΧΩΡΙΣ stop()· κρατούν τον κατάλογο: %1").arg(holdersUnstopped);
    const bool r1a = holdersFull == 6 && holdersStopped == 0 && holdersUnstopped == 0;
    const bool r1b = rssStopped <= rssBase + 511999;
    const bool r1c = stillInUse.load() == 0;
    qInfo().noquote() << (r1a ? QStringLiteral("  ok   R1a") : QStringLiteral(" FAIL  R1a"))
                      << QStringLiteral("κανείς δεν κρατά τον κοινό κατάλογο μετά — ούτε με stop(), ούτε χωρίς");
    qInfo().noquote() << (r1b ? QStringLiteral("  ok   R1b") : QStringLiteral(" FAIL  R1b"))
                      << QStringLiteral("η μνήμη γύρισε: %1 KB μετά, από %2 KB βάση (η MusicBrainz κάθε σταθμού έκλεισε)")
                             .arg(rssStopped).arg(rssBase);
    qInfo().noquote() << (r1c ? QStringLiteral("  ok   R1c") : QStringLiteral(" FAIL  R1c"))
                      << QStringLiteral("καμία προειδοποίηση «connection is still in use» (μετρήθηκαν %1)").arg(stillInUse.load());
    // The answer counts are part of the result: a round that the two-minute limit cuts short of
    // its answers fails even when the three checks hold.
    return r1a && r1b && r1c && answersA == 5 && answersB == 2 ? passed : failed;
}

int runPulse(const Context &context)
{
    const QStringList &a = context.args;
    // An argument opening with a brace is taken as a track description in JSON; text that does not
    // parse becomes an empty object and is still measured.
    if (!a.isEmpty() && a.first().startsWith(QLatin1Char('{'))) {
        const QJsonObject track = QJsonDocument::fromJson(a.first().toUtf8()).object();
        qInfo().noquote() << radio::pulseKeyOf(track) << pulseText(radio::measurePulse(track));
        return passed;
    }
    if (a.size() < 2) {
        qInfo().noquote() << QStringLiteral("χρήση: --pulse <αρχείο> <δευτερόλεπτα> [startMs]  |  --pulse '<γραμμή JSON>'");
        return cannotRun;
    }
    const int seconds = int(a.at(1).toDouble());
    const qint64 startMs = a.size() > 2 ? qint64(a.at(2).toDouble()) : 0;
    qInfo().noquote() << pulseText(radio::measurePulseFile(a.at(0), seconds, startMs));
    return passed;
}

int runRadioProfile(const Context &)
{
    ReadOnlyLibrary library(QStringLiteral("radioprofile"));
    if (!library.db.isOpen()) {
        qWarning().noquote() << QStringLiteral("δεν άνοιξε η βάση") << library.db.databaseName();
        return failed;
    }
    // The MusicBrainz database is optional: when it does not open, the builder gets a null
    // matcher.
    mb::Matcher matcher(mb::currentDatabasePath());
    QElapsedTimer clock;
    clock.start();
    radio::ProfilePtr p = radio::buildLibraryProfile(library.db, matcher.isOpen() ? &matcher : nullptr);
    qInfo().noquote() << QStringLiteral("[radioprofile] %1 — χτίστηκε σε %2 ms").arg(library.db.databaseName()).arg(clock.elapsed());
    qInfo().noquote() << QStringLiteral("  χάρτης         γραμμές  άθροισμα");
    // Some labels differ from the field they print, such as shelfSize for genreAlbums. The
    // fingerprints can be compared between runs because map order does not affect them.
    printMapLine(QStringLiteral("shelfSize"), p->genreAlbums);
    printMapLine(QStringLiteral("ubiq"), p->personAlbums);
    printMapLine(QStringLiteral("genreMass"), p->shareSum);
    printMapLine(QStringLiteral("year"), p->years);
    printMapLine(QStringLiteral("topGenre"), p->topGenre);
    printMapLine(QStringLiteral("work"), p->workId);
    printMapLine(QStringLiteral("idArtist"), p->mbArtist);
    const QStringList missing(p->notAllHere.cbegin(), p->notAllHere.cend());
    printLine(QStringLiteral("notAllHere"), missing.size(), mapFingerprint(missing, QStringList()));
    qInfo().noquote() << QStringLiteral("[radioprofile] μνήμη κατά `dir`: %1 KB (ΕΝΑΣ κατάλογος, μοιρασμένος σε όλους τους σταθμούς)")
                             .arg(radio::profileBytes(*p) / 1024);
    return passed;
}

int runRadio(const Context &context)
{
    const QStringList &a = context.args;
    if (a.isEmpty() || a.first().startsWith(QLatin1String("--"))) {
        qInfo().noquote() << QStringLiteral("χρήση: --radio <φάκελος δίσκου> [λεπτά]");
        return cannotRun;
    }
    const QString seed = loc::key(a.first());
    // toInt() gives 0 for text that is not a number, so a switch in this place also ends as 45
    // minutes.
    int minutes = a.size() > 1 ? a.at(1).toInt() : 0;
    if (minutes <= 0)
        minutes = 45;
    const int trackIndex = a.size() > 2 && !a.at(2).startsWith(QLatin1String("--")) ? a.at(2).toInt() : -1;
    const bool withDirs = context.line.contains(QStringLiteral("--dirs"));
    ReadOnlyLibrary library(QStringLiteral("radio"));
    if (!library.db.isOpen()) {
        qWarning().noquote() << QStringLiteral("δεν άνοιξε η βάση") << library.db.databaseName();
        return failed;
    }
    qInfo().noquote() << QStringLiteral("[radio] βιβλιοθήκη: %1").arg(library.db.databaseName());
    mb::Matcher matcher(mb::currentDatabasePath());
    qInfo().noquote() << QStringLiteral("[radio] βάση MusicBrainz: %1")
                             .arg(matcher.isOpen() ? QStringLiteral("ανοιχτή") : QStringLiteral("ΚΛΕΙΣΤΗ ") + matcher.path());
    // Held outside the block below so the results survive state, which works on a handle of
    // library.db and must be gone before library removes its connection.
    QList<radio::RadioPick> picks;
    double seedPulse = -1;
    QString note;
    {
        radio::PulseFile pulses;
        radio::StationState state(library.db, matcher.isOpen() ? &matcher : nullptr, nullptr, true);
        picks = radio::seedStation(state, pulses, seed, QString(), minutes, trackIndex);
        seedPulse = state.seedPulse;
        note = state.note;
        // Gives up this handle before state and then pulses are destroyed, since a QSqlDatabase
        // left over when its connection is removed draws Qt's warning.
        state.pulseDb = QSqlDatabase();
    }
    if (picks.isEmpty()) {
        qInfo().noquote() << QStringLiteral("τίποτα:") << note;
        return failed;
    }
    qInfo().noquote() << QStringLiteral("[radio] παλμός σπόρου: %1  (βήμα ±%2, πλατό ±%3)")
                             .arg(seedPulse >= 0 ? QString::number(seedPulse, 'f', 1) : QStringLiteral(";"))
                             .arg(radio::pulseStep())
                             .arg(radio::pulsePlateau());
    for (qsizetype i = 0; i < picks.size(); ++i) {
        const radio::RadioPick &p = picks.at(i);
        // An era of 0 adds no tag, and a negative pulse prints a semicolon in place of a number.
        QString tail = p.era != 0 ? QStringLiteral("[εποχή %1]").arg(p.era) : QString();
        tail += p.pulse >= 0 ? QStringLiteral(" [παλμός %1]").arg(p.pulse, 0, 'f', 1) : QStringLiteral(" [παλμός ;]");
        if (withDirs)
            tail += QStringLiteral("\t%1\t%2").arg(p.dir).arg(p.trackIndex);
        // The length is split into minutes and two-digit seconds: 185 gives 185 / 60 = 3 and 185 %
        // 60 = 5, printed as 3:05.
        qInfo().noquote() << QStringLiteral("%1. %2 — %3  [%4:%5]   %6  %7")
                                 .arg(i + 1, 3)
                                 .arg(p.artist, p.title)
                                 .arg(p.seconds / 60)
                                 .arg(p.seconds % 60, 2, 10, QLatin1Char('0'))
                                 .arg(p.why, tail);
    }
    return passed;
}

} // namespace velmora::selftest
