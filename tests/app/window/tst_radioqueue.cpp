// The window's queue over the program's real radio station: started from a seed of a generated
// library of three shelves, it plays an hour's worth of picks, topped up as it goes, and never
// runs dry; the picks keep the radio's rules.
#include "app/window/playqueue.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "radio/radiostation.h"
#include "enginedouble.h"
#include "logcollector.h"
#include "radiofixture.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

using velmora::PlayQueue;
namespace fixture = velmora::test::radio;

namespace {

// The library's answers the queue asks for, read from the generated library.
class FixtureLibrary : public QObject
{
    Q_OBJECT
public:
    explicit FixtureLibrary(QSqlDatabase db) : m_db(db) {}
    QVariantMap ui;
    Q_INVOKABLE void setUiVar(const QString &k, const QVariant &v) { ui.insert(k, v); }
    Q_INVOKABLE bool uiBool(const QString &k, bool def) const { return ui.contains(k) ? ui.value(k).toBool() : def; }
    Q_INVOKABLE void setListening(bool) {}
    Q_INVOKABLE void notePlayed(const QString &, const QString &, const QString &) {}
    Q_INVOKABLE QString fold(const QString &s) const { return Library::fold(s); }
    Q_INVOKABLE QVariantMap albumByDir(const QString &dir) const
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT title, artist FROM albums WHERE dir=?"));
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return {};
        return {{"path", dir}, {"title", q.value(0)}, {"artist", q.value(1)}};
    }
    Q_INVOKABLE QVariantList tracksFor(const QString &dir) const
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"));
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return {};
        QVariantList out;
        int i = 0;
        for (const QJsonValue &t : QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array()) {
            QVariantMap m = t.toObject().toVariantMap();
            m.insert(QStringLiteral("path"), QStringLiteral("%1/%2.flac").arg(dir).arg(++i));
            out.append(m);
        }
        return out;
    }

private:
    QSqlDatabase m_db;
};

class NoRemote : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool phoneActive MEMBER phoneActive)
    Q_PROPERTY(int afterEndWanted MEMBER afterEndWanted)
public:
    bool phoneActive = false;
    int afterEndWanted = -1;
};

} // namespace

class TestRadioQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_db = fixture::makeLibrary(velmora::libraryDbPath(), QStringLiteral("radio-queue"));
        QVERIFY(m_db.isOpen());
        for (const fixture::Record &r : fixture::threeShelves())
            QVERIFY(fixture::addRecord(m_db, r));
    }

    void anHourWithoutRunningDry()
    {
        velmora::test::LogCollector log;
        velmora::test::EngineDouble engine;
        FixtureLibrary library(m_db);
        NoRemote remote;
        velmora::radio::RadioStation station;
        PlayQueue q(&engine, &library);
        q.setStation(&station);
        q.setRemote(&remote);
        q.readRadioSwitches();
        QVERIFY(q.radioAvailable());

        q.startRadio(QStringLiteral("@1/jazz/03"), QString(), 0);
        QVERIFY(q.radioOn());
        QTRY_VERIFY_WITH_TIMEOUT(q.npList().size() > 1, 20000);
        QStringList dirs;
        int seconds = 0;
        int steps = 0;
        while (seconds < 3600) {
            QVERIFY2(++steps < 200, "the hour took too many tracks");
            // Every track after the seed comes from the station: the queue must hold the next.
            QTRY_VERIFY_WITH_TIMEOUT(q.npIndex() + 1 < q.npList().size(), 20000);
            QVERIFY(q.radioOn());
            QVERIFY2(q.radioNote().isEmpty(), qPrintable(q.radioNote()));
            engine.position = 200000;
            engine.duration = 200000;
            emit engine.segmentAdvanced();
            const QVariantMap now = q.npList().at(q.npIndex()).toMap();
            dirs.append(now.value(QStringLiteral("radioDir")).toString());
            seconds += 200;
        }
        // The first picks stay on the seed's shelf; the Greek shelf never comes; the record not
        // all here never plays; no record comes twice within the hour's first dozen.
        QVERIFY2(dirs.at(0).startsWith(QLatin1String("@1/jazz/")), qPrintable(dirs.at(0)));
        for (const QString &d : std::as_const(dirs)) {
            QVERIFY2(!d.startsWith(QLatin1String("@1/entechno/")), qPrintable(d));
            QVERIFY(d != QLatin1String("@1/rock/incomplete"));
        }
        const QStringList first = dirs.mid(0, 12);
        QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), first.size());
        QCOMPARE(velmora::test::LogCollector::count(QStringLiteral("stand-in")), 0);
        q.stopRadio();
        QVERIFY(!station.isOn());
    }

private:
    QSqlDatabase m_db;
};

VELMORA_TEST_MAIN(TestRadioQueue)
#include "tst_radioqueue.moc"
