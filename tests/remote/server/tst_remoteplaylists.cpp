// A phone edits the listener's playlists over real TLS: names cleaned and refused, the limits on
// playlists and tracks, tracks added from the library's records and completed from them,
// removals checked against what the phone saw and put back once from any device; every refusal
// leaves the playlists and their file as they were.
#include "library/library.h"
#include "library/listener/playlists.h"
#include "lookfixture.h"
#include "modelsfixture.h"
#include "phonerun.h"
#include "remote/server/remoteserver.h"
#include "serverrig.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Sends playlist commands as a paired phone and compares the answers, and then the library itself,
// with what is expected. cmd builds the requests, ack, named and err the answers; setPlaylists and
// shown write and read the library in one line notation, so a row of edits_data can state before
// and after alike. The separate tests cover what a row cannot: a rewritten record, changes between
// two sessions, a second device and a server without a library. Library, server and removals kept
// for undo outlive each case, so setPlaylists resets the playlists first.
QJsonObject cmd(const QString &verb, const QJsonObject &args, const QJsonValue &id = 1)
{
    return QJsonObject{{"t", "cmd"}, {"cmd", verb}, {"args", args}, {"id", id}};
}

// The tests compare whole objects, so an answer with an extra or a missing field fails as well.
QJsonObject ack(const QJsonValue &id = 1)
{
    return QJsonObject{{"t", "ack"}, {"id", id}, {"ok", true}};
}

// createPlaylist answers with the name it really used, so a phone that sent "  Late night \t"
// learns that the playlist is "Late night".
QJsonObject named(const QString &name, const QJsonValue &id = 1)
{
    QJsonObject a = ack(id);
    a.insert("name", name);
    return a;
}

// Without a text the "msg" key is left out, not sent empty: err("not-found") matches only an
// answer that has no "msg".
QJsonObject err(const QString &code, const QString &msg = QString(), const QJsonValue &id = 1)
{
    QJsonObject e{{"t", "err"}, {"id", id}, {"code", code}};
    if (!msg.isEmpty())
        e.insert("msg", msg);
    return e;
}

// shown() knows the fillers by this prefix and by their having no tracks, so an empty playlist of
// a test's own must not begin with it.
constexpr const char *kFiller = "Filler ";

} // namespace

class TestRemotePlaylists : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    ServerRig m_remote;

    QString state(const QString &name) const { return m_remote.state(name); }
    Library &library() { return m_f->library(); }

    // The answers to the requests, one read after each, or an empty list when the login failed.
    QList<QJsonObject> session(const QString &stateName, const QJsonArray &requests)
    {
        // The state's name serves as the device's name too, the same pair of names that
        // initTestCase used for pairing.
        return m_remote.session(stateName, stateName, requests);
    }

    // One line a playlist: "Name=title,title" (or "Name=#count" past twenty tracks); the
    // fillers as one count at the end.
    QStringList shown()
    {
        QStringList out;
        int fillers = 0;
        for (const QVariant &v : library().playlists()) {
            const QVariantMap p = v.toMap();
            const QString name = p.value("name").toString();
            const QVariantList tracks = p.value("tracks").toList();
            // Fillers are counted, not listed, so their order and their place among the others are
            // not compared. One that had gained a track would show up as a line of its own.
            if (name.startsWith(QLatin1String(kFiller)) && tracks.isEmpty()) {
                ++fillers;
                continue;
            }
            QStringList titles;
            for (const QVariant &t : tracks)
                titles << t.toMap().value("title").toString();
            // An empty playlist gives "Name=". With 10000 tracks the line is "Big=#10000", which
            // checks the number but not the titles.
            out << name + QLatin1Char('=') + (tracks.size() > 20 ? QStringLiteral("#%1").arg(tracks.size()) : titles.join(QLatin1Char(',')));
        }
        // No line at all when there are none, so rows without fillers need not mention them.
        if (fillers)
            out << QStringLiteral("fillers %1").arg(fillers);
        return out;
    }

    // The path is formed from the title, so different titles have different paths. Only the title
    // is read back by shown().
    QVariantMap track(const QString &title)
    {
        return {{"title", title}, {"path", m_f->path("a01") + "/" + title + ".flac"}, {"time", "3:00"}};
    }

    // Makes the playlists those of the lines, in their order ("Name=t1,t2", "Name=#n" for n
    // tracks "Big k"), and that many empty fillers, which are kept from one case to the next.
    void setPlaylists(const QStringList &lines, int fillers)
    {
        QSet<QString> keep;
        // The number is padded to four digits: 1000 fillers run from "Filler 0000" to "Filler
        // 0999", and "Filler 0007" is the one that a row below tries to create again.
        for (int i = 0; i < fillers; ++i)
            keep.insert(QStringLiteral("%1%2").arg(QLatin1String(kFiller)).arg(i, 4, 10, QLatin1Char('0')));
        // Fillers already there are left alone and only the missing ones made: going from 999 to
        // 1000 adds just "Filler 0999". They are matched by name, so a filler must not be given
        // tracks.
        QSet<QString> have;
        for (const QVariant &v : library().playlists()) {
            const QString name = v.toMap().value("name").toString();
            if (keep.contains(name))
                have.insert(name);
            else
                library().deletePlaylist(name);
        }
        for (const QString &line : lines) {
            // The first "=" ends the name and commas part the titles, so a name cannot hold the
            // one nor a title the other in this notation.
            const QString name = line.section(QLatin1Char('='), 0, 0);
            const QString body = line.section(QLatin1Char('='), 1);
            QVariantList tracks;
            if (body.startsWith(QLatin1Char('#'))) {
                // "Big=#9999" makes the tracks "Big 0" to "Big 9998".
                for (int k = 0, n = body.mid(1).toInt(); k < n; ++k)
                    tracks << track(QStringLiteral("Big %1").arg(k));
            } else if (!body.isEmpty()) {
                for (const QString &t : body.split(QLatin1Char(',')))
                    tracks << track(t);
            }
            // addToPlaylist is relied on to make a playlist that does not exist yet; with no
            // tracks to add, createPlaylist has to make the empty one.
            if (tracks.isEmpty())
                library().createPlaylist(name);
            else
                library().addToPlaylist(name, tracks);
        }
        // The set gives its names in no fixed order, so the fillers are not created by number.
        // That does no harm, since shown() only counts them.
        for (const QString &name : std::as_const(keep))
            if (!have.contains(name))
                library().createPlaylist(name);
    }

    // A file that cannot be opened reads as empty bytes.
    QByteArray playlistsFile() const
    {
        QFile f(Playlists::defaultPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_remote.isValid());
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        // a01 has two tracks, so 0 and 1 are its valid indexes. The folder a09 used further down
        // is not committed here and stands for an unknown record.
        QVERIFY(commitAlbums(*m_f, {{"a01", "Blue Train", "John Coltrane", "Jazz", {"Solo", "Duo"}, {}},
                                    {"a02", "Kind of Blue", "Miles Davis", "Jazz", {}, {}}}));
        QVERIFY(m_remote.start(&library()));
        QVERIFY(m_remote.pair(QStringLiteral("phone"), QStringLiteral("phone")));
        // The second device is there for anotherDeviceUndoes, which removes as one and puts back
        // as the other.
        QVERIFY(m_remote.pair(QStringLiteral("other"), QStringLiteral("other")));
    }

    void cleanupTestCase()
    {
        // The server works on the fixture's library through a pointer, so it has to stop first.
        m_remote.stop();
        m_f.reset();
    }

    void edits_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("fillers");
        QTest::addColumn<QJsonArray>("requests");
        QTest::addColumn<QJsonArray>("answers");
        QTest::addColumn<QStringList>("after");

        const QString a01 = m_f->key("a01");
        // Adds one table row and numbers its requests and answers from 1, replacing the default
        // ids, so the rows below need no ids and each answer must carry that of its request.
        const auto row = [](const char *name, const QStringList &before, int fillers, const QList<QJsonObject> &requests,
                            const QList<QJsonObject> &answers, const QStringList &after) {
            QJsonArray rq, an;
            for (int i = 0; i < requests.size(); ++i) {
                QJsonObject r = requests.at(i);
                r.insert("id", i + 1);
                rq.append(r);
                // value() gives an empty object where a row lists too few answers, so such a row
                // fails in the comparison and does not read past the list.
                QJsonObject a = answers.value(i);
                a.insert("id", i + 1);
                an.append(a);
            }
            QTest::newRow(name) << before << fillers << rq << an << after;
        };
        const QString x250(250, QLatin1Char('x'));

        row("create: the name is trimmed", {}, 0, {cmd("createPlaylist", {{"name", "  Late night \t"}})}, {named("Late night")},
            {"Late night="});
        // 1 and 3 are taken, so the gap at 2 is filled; the new playlist still goes to the end of
        // the list, not between them.
        row("create without a name takes the first free number", {"New playlist 1=", "New playlist 3="}, 0,
            {cmd("createPlaylist", {})}, {named("New playlist 2")}, {"New playlist 1=", "New playlist 3=", "New playlist 2="});
        // Trimming leaves nothing, which counts as no name given, and the numbered name is used.
        row("create with blanks only, the same", {"New playlist 1="}, 0, {cmd("createPlaylist", {{"name", "   "}})},
            {named("New playlist 2")}, {"New playlist 1=", "New playlist 2="});
        row("create: a long name is cut to 200", {}, 0, {cmd("createPlaylist", {{"name", x250}})}, {named(x250.left(200))},
            {x250.left(200) + "="});
        // Only the four brackets are taken out: "Ro<ck>s <b>" becomes "Rocks b", with the space
        // between the words kept.
        row("create: angle brackets go and the letters close up", {}, 0, {cmd("createPlaylist", {{"name", "Ro<ck>s <b>"}})},
            {named("Rocks b")}, {"Rocks b="});
        // Unlike blanks, this name is emptied by the removal of brackets and gets no numbered
        // name. The answer is an ack with an empty name, and the library stays empty.
        row("create: only brackets make no playlist", {}, 0, {cmd("createPlaylist", {{"name", "<<>>"}})}, {named("")}, {});
        row("create: a name taken", {"Evening=Solo"}, 0, {cmd("createPlaylist", {{"name", "Evening"}})},
            {err("bad-request", QStringLiteral("There is already a playlist called \u201cEvening\u201d."))}, {"Evening=Solo"});
        // The name is cleaned before it is compared: " Eve<>ning " becomes "Evening", which
        // exists.
        row("create: a name taken once cleaned", {"Evening=Solo"}, 0, {cmd("createPlaylist", {{"name", " Eve<>ning "}})},
            {err("bad-request", QStringLiteral("There is already a playlist called \u201cEvening\u201d."))}, {"Evening=Solo"});
        row("create: names differ by case", {"Evening=Solo"}, 0, {cmd("createPlaylist", {{"name", "evening"}})},
            {named("evening")}, {"Evening=Solo", "evening="});
        // 999 and one more make 1000, the last count that is accepted.
        row("create: 999 playlists take one more", {}, 999, {cmd("createPlaylist", {{"name", "One more"}})}, {named("One more")},
            {"One more=", "fillers 999"});
        row("create: 1000 playlists are enough", {}, 1000, {cmd("createPlaylist", {{"name", "One more"}})},
            {err("bad-request", "too many playlists")}, {"fillers 1000"});
        // Both refusals would fit here; the one about the name comes first, so the name is checked
        // before the count.
        row("create: a name taken is told before the count", {}, 1000, {cmd("createPlaylist", {{"name", "Filler 0007"}})},
            {err("bad-request", QStringLiteral("There is already a playlist called \u201cFiller 0007\u201d."))},
            {"fillers 1000"});

        row("delete", {"Evening=Solo", "Night=Duo"}, 0, {cmd("deletePlaylist", {{"name", " Evening "}})}, {ack()}, {"Night=Duo"});
        // A name that is a number is answered like an unknown one, with "not-found" and no text,
        // not as a malformed request.
        row("delete: no such name, case counts", {"Evening=Solo"}, 0,
            {cmd("deletePlaylist", {{"name", "evening"}}), cmd("deletePlaylist", {{"name", 5}})},
            {err("not-found"), err("not-found")}, {"Evening=Solo"});

        // Index 1 of a01 is "Duo", and it goes after the tracks already there.
        row("add a record's track", {"Evening=Solo"}, 0, {cmd("addToPlaylist", {{"name", "Evening"}, {"dir", a01}, {"index", 1}})},
            {ack()}, {"Evening=Solo,Duo"});
        row("add: no such playlist", {"Evening=Solo"}, 0, {cmd("addToPlaylist", {{"name", "Morning"}, {"dir", a01}, {"index", 0}})},
            {err("not-found", "no playlist by that name")}, {"Evening=Solo"});
        // 9999 and one more make 10000, the last size accepted; the next row starts from there and
        // is refused.
        row("add: 9999 tracks take one more", {"Big=#9999"}, 0, {cmd("addToPlaylist", {{"name", "Big"}, {"dir", a01}, {"index", 0}})},
            {ack()}, {"Big=#10000"});
        row("add: 10000 tracks are enough", {"Big=#10000"}, 0, {cmd("addToPlaylist", {{"name", "Big"}, {"dir", a01}, {"index", 0}})},
            {err("bad-request", "that playlist is full")}, {"Big=#10000"});
        const QString noTrack = QStringLiteral("no such track");
        // In turn: below the first index, no index, one past the last, an index as text, one too
        // large for a 32-bit integer, an unknown folder, a file path in place of the record's key,
        // and a key inside an array. The answers are the same for all eight.
        row("add: bad places in a record", {"Evening=Solo"}, 0,
            {cmd("addToPlaylist", {{"name", "Evening"}, {"dir", a01}, {"index", -1}}),
             cmd("addToPlaylist", {{"name", "Evening"}, {"dir", a01}}),
             cmd("addToPlaylist", {{"name", "Evening"}, {"dir", a01}, {"index", 2}}),
             cmd("addToPlaylist", {{"name", "Evening"}, {"dir", a01}, {"index", "0"}}),
             cmd("addToPlaylist", {{"name", "Evening"}, {"dir", a01}, {"index", 1e12}}),
             cmd("addToPlaylist", {{"name", "Evening"}, {"dir", m_f->key("a09")}, {"index", 0}}),
             cmd("addToPlaylist", {{"name", "Evening"}, {"dir", m_f->path("a01")}, {"index", 0}}),
             cmd("addToPlaylist", {{"name", "Evening"}, {"dir", QJsonArray{a01}}, {"index", 0}})},
            {err("not-found", noTrack), err("not-found", noTrack), err("not-found", noTrack), err("not-found", noTrack),
             err("not-found", noTrack), err("not-found", noTrack), err("not-found", noTrack), err("not-found", noTrack)},
            {"Evening=Solo"});

        // The title is a check on the index: "t1" does stand at 1, so it is removed.
        row("remove by place and title", {"Five=t0,t1,t2,t3,t4"}, 0,
            {cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 1}, {"title", "t1"}})}, {ack()}, {"Five=t0,t2,t3,t4"});
        row("remove without a title takes what stands there", {"Five=t0,t1,t2,t3,t4"}, 0,
            {cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 4}})}, {ack()}, {"Five=t0,t1,t2,t3"});
        // The phone names "t2" but "t1" stands at 1, as happens when the list changed after the
        // phone read it. Going by the index alone would take out the wrong track.
        row("remove: a stale title removes nothing", {"Five=t0,t1,t2,t3,t4"}, 0,
            {cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 1}, {"title", "t2"}})},
            {err("not-found", "that playlist has changed. Open it again")}, {"Five=t0,t1,t2,t3,t4"});
        // The valid places are 0 to 4. In turn: one past the end, below zero, none, a fraction,
        // which is not rounded down to 0, and a name that differs in case.
        row("remove: bad places and names", {"Five=t0,t1,t2,t3,t4"}, 0,
            {cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 5}}), cmd("removeFromPlaylist", {{"name", "Five"}, {"index", -1}}),
             cmd("removeFromPlaylist", {{"name", "Five"}}), cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 0.5}}),
             cmd("removeFromPlaylist", {{"name", "five"}, {"index", 0}})},
            {err("not-found"), err("not-found"), err("not-found"), err("not-found"), err("not-found")}, {"Five=t0,t1,t2,t3,t4"});

        // "t2" is taken from place 2 and goes back in there, not at the end.
        row("undo puts the track back at its place", {"Five=t0,t1,t2,t3,t4"}, 0,
            {cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 2}}), cmd("undoRemoveFromPlaylist", {{"name", "Five"}})},
            {ack(), ack()}, {"Five=t0,t1,t2,t3,t4"});
        row("undo of the last track appends it", {"Five=t0,t1,t2,t3,t4"}, 0,
            {cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 4}}), cmd("undoRemoveFromPlaylist", {{"name", "Five"}})},
            {ack(), ack()}, {"Five=t0,t1,t2,t3,t4"});
        // A successful undo uses up the kept removal, so the second finds nothing and the track is
        // not added twice.
        row("undo once only", {"Five=t0,t1,t2,t3,t4"}, 0,
            {cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 0}}), cmd("undoRemoveFromPlaylist", {{"name", "Five"}}),
             cmd("undoRemoveFromPlaylist", {{"name", "Five"}})},
            {ack(), ack(), err("not-found")}, {"Five=t0,t1,t2,t3,t4"});
        // The first removal takes "t0"; "t1" then stands at 0 and goes next. One removal is kept
        // for a playlist, so "t1" returns and "t0" does not.
        row("undo: the later removal of a playlist is the one kept", {"Five=t0,t1,t2,t3,t4"}, 0,
            {cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 0}}), cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 0}}),
             cmd("undoRemoveFromPlaylist", {{"name", "Five"}})},
            {ack(), ack(), ack()}, {"Five=t1,t2,t3,t4"});
        // The server still runs from the rows before, which also used "Five". This holds because
        // the last of them undid its removal; one left over would be put back here.
        row("undo: nothing was removed", {"Five=t0"}, 0, {cmd("undoRemoveFromPlaylist", {{"name", "Five"}})}, {err("not-found")},
            {"Five=t0"});
        // Neither the deletion nor the failed undo uses up the kept removal. The new "Five" is
        // empty, so "t1", once at place 1, becomes its first track, while "t0" is gone with the
        // old playlist.
        row("undo waits while the playlist is gone", {"Five=t0,t1"}, 0,
            {cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 1}}), cmd("deletePlaylist", {{"name", "Five"}}),
             cmd("undoRemoveFromPlaylist", {{"name", "Five"}}), cmd("createPlaylist", {{"name", "Five"}}),
             cmd("undoRemoveFromPlaylist", {{"name", "Five"}})},
            {ack(), ack(), err("not-found"), named("Five"), ack()}, {"Five=t1"});

        // 33 playlists emptied one after another: the 33rd removal finds 32 kept and starts over.
        QStringList lists, emptied;
        // This row needs nothing kept when it starts. With one removal left from earlier, the
        // limit of 32 would be reached a step sooner, at L32, and the undo of L32 would then
        // succeed.
        QList<QJsonObject> requests, answers;
        for (int i = 1; i <= 33; ++i) {
            const QString name = QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0'));
            lists << name + "=only";
            emptied << name + "=";
            requests << cmd("removeFromPlaylist", {{"name", name}, {"index", 0}, {"title", "only"}});
            answers << ack();
        }
        // L01 and L32 are the first and last of the 32 forgotten; L33, whose removal caused that,
        // is the one that can still be undone.
        requests << cmd("undoRemoveFromPlaylist", {{"name", "L01"}}) << cmd("undoRemoveFromPlaylist", {{"name", "L32"}})
                 << cmd("undoRemoveFromPlaylist", {{"name", "L33"}});
        answers << err("not-found") << err("not-found") << ack();
        emptied.last() = QStringLiteral("L33=only");
        row("the 33rd removal forgets the 32 before it", lists, 0, requests, answers, emptied);

        // The last create succeeds only if the delete before it, sent with a trailing blank,
        // really removed "Evening". Its track went with it, so the new one is empty.
        row("every verb trims the name", {"Evening=Solo"}, 0,
            {cmd("createPlaylist", {{"name", "Evening"}}), cmd("deletePlaylist", {{"name", "Evening "}}), cmd("createPlaylist", {{"name", "Evening"}})},
            {err("bad-request", QStringLiteral("There is already a playlist called \u201cEvening\u201d.")), ack(), named("Evening")},
            {"Evening="});
    }
    // Each verb answers once as the table says and leaves the playlists as it says; a run of
    // refusals leaves the file byte for byte.
    void edits()
    {
        QFETCH(QStringList, before);
        QFETCH(int, fillers);
        QFETCH(QJsonArray, requests);
        QFETCH(QJsonArray, answers);
        QFETCH(QStringList, after);
        setPlaylists(before, fillers);
        QStringList expectedBefore = before;
        if (fillers)
            expectedBefore << QStringLiteral("fillers %1").arg(fillers);
        // Checks the starting point first, so that a wrong setup is not taken for a wrong edit.
        QCOMPARE(shown(), expectedBefore);
        bool onlyRefusals = true;
        // A single ack among the answers is enough to drop the file comparison, since that edit
        // may rewrite it.
        for (const QJsonValue &a : answers)
            onlyRefusals = onlyRefusals && a.toObject().value("t").toString() == QLatin1String("err");
        // Read after setPlaylists and before the phone connects, so that only the phone's requests
        // lie between the two readings.
        const QByteArray file = playlistsFile();

        const QList<QJsonObject> got = session(QStringLiteral("phone"), requests);
        QList<QJsonObject> expected;
        for (const QJsonValue &a : answers)
            expected << a.toObject();
        QCOMPARE(got, expected);
        QCOMPARE(shown(), after);
        // The file shows what shown() leaves out, such as paths, the titles of long playlists and
        // the order of the fillers.
        if (onlyRefusals)
            QCOMPARE(playlistsFile(), file);
    }

    // A track added from a record carries what the playlist screen shows: its own artist when it
    // has one, else the record's, and the record's genre, sleeve and title.
    void addCompletesTheTrack()
    {
        setPlaylists({"Evening=Solo"}, 0);
        const QString a01 = m_f->key("a01");
        // The record's first track names its own artist, the second an empty one.
        QJsonArray tracklist{QJsonObject{{"title", "Solo"}, {"artist", "Guest Player"}, {"path", "01.flac"}, {"time", "3:00"}},
                             QJsonObject{{"title", "Duo"}, {"artist", ""}, {"path", "02.flac"}, {"time", "4:00"}}};
        // Written straight into the record and not undone afterwards. The titles and their order
        // stay as initTestCase made them.
        QVERIFY(m_f->run("UPDATE albums SET tracklist=? WHERE dir=?",
                         {QString::fromUtf8(QJsonDocument(tracklist).toJson(QJsonDocument::Compact)), a01}));
        const QList<QJsonObject> got =
                session(QStringLiteral("phone"), QJsonArray{cmd("addToPlaylist", {{"name", "Evening"}, {"dir", a01}, {"index", 0}}),
                                                            cmd("addToPlaylist", {{"name", "Evening"}, {"dir", a01}, {"index", 1}}, 2)});
        QCOMPARE(got, (QList<QJsonObject>{ack(), ack(2)}));
        const QVariantList tracks = library().playlists().value(0).toMap().value("tracks").toList();
        // Track 0 is the "Solo" that setPlaylists put there without these fields; the two added
        // from the record are at 1 and 2.
        QCOMPARE(tracks.size(), 3);
        const QVariantMap own = tracks.at(1).toMap(), filled = tracks.at(2).toMap();
        QCOMPARE(own.value("artist").toString(), QStringLiteral("Guest Player"));
        // An empty artist counts as none, so the record's own is filled in.
        QCOMPARE(filled.value("artist").toString(), QStringLiteral("John Coltrane"));
        for (const QVariantMap &t : {own, filled}) {
            QCOMPARE(t.value("genre").toString(), QStringLiteral("Jazz"));
            QCOMPARE(t.value("albumTitle").toString(), QStringLiteral("Blue Train"));
            // The record's list says "01.flac" and "02.flac"; the playlist gets paths below the
            // album's folder.
            QVERIFY(t.value("path").toString().startsWith(m_f->path("a01")));
        }
        QCOMPARE(filled.value("title").toString(), QStringLiteral("Duo"));
    }

    // The listener shortened the playlist on the computer meanwhile: the track comes back last.
    void undoAfterTheListShrank()
    {
        setPlaylists({"Five=t0,t1,t2,t3,t4"}, 0);
        QCOMPARE(session(QStringLiteral("phone"), QJsonArray{cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 3}})}).value(0),
                 ack());
        // The removal at place 3 left t0, t1, t2, t4; these three leave only t4. They go straight
        // to the library and are not kept for undo, so the phone still gets back t3, not t2.
        for (int i = 0; i < 3; ++i)
            library().removeFromPlaylist(QStringLiteral("Five"), 0);
        QCOMPARE(shown(), QStringList{"Five=t4"});
        // A new session: the kept removal outlives the connection that made it. Place 3 is beyond
        // the one track left, so t3 is appended.
        QCOMPARE(session(QStringLiteral("phone"), QJsonArray{cmd("undoRemoveFromPlaylist", {{"name", "Five"}})}).value(0), ack());
        QCOMPARE(shown(), QStringList{"Five=t4,t3"});
    }

    // What one device took out, another puts back.
    void anotherDeviceUndoes()
    {
        setPlaylists({"Five=t0,t1,t2,t3,t4"}, 0);
        QCOMPARE(session(QStringLiteral("phone"), QJsonArray{cmd("removeFromPlaylist", {{"name", "Five"}, {"index", 3}})}).value(0),
                 ack());
        QCOMPARE(shown(), QStringList{"Five=t0,t1,t2,t4"});
        // The removal is kept by the playlist's name, not by device. The text id "u" must come
        // back just as it was sent.
        QCOMPARE(session(QStringLiteral("other"), QJsonArray{cmd("undoRemoveFromPlaylist", {{"name", "Five"}}, "u")}).value(0),
                 ack("u"));
        QCOMPARE(shown(), QStringList{"Five=t0,t1,t2,t3,t4"});
    }

    // A server without a library refuses every playlist verb alike.
    void withoutALibrary()
    {
        QTemporaryDir keys;
        int port = 0;
        // A second server with a null library and a key folder of its own, so the shared one and
        // its pairings are left alone.
        std::unique_ptr<RemoteServer> bare = listeningRemote(nullptr, keys.path(), &port);
        QVERIFY(bare);
        // Pairing is opened before the script below is built, because the script takes the
        // server's pin at that moment.
        bare->beginPairing();
        QJsonArray s{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", "bare"}},
                     QJsonObject{{"do", "pair"}, {"pin", bare->pin()}}, QJsonObject{{"do", "close"}}};
        QCOMPARE(runPhone(port, state("bare"), s).received().value(0).value("t").toString(), QStringLiteral("paired"));
        // A second connection that logs in with what the pairing left in the "bare" state.
        s = QJsonArray{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", "bare"}}, QJsonObject{{"do", "auth"}}};
        int id = 0;
        // Only a name is sent, without the folder or index that some verbs use; the missing
        // library is reported ahead of anything missing in the arguments.
        for (const char *verb : {"createPlaylist", "deletePlaylist", "addToPlaylist", "removeFromPlaylist", "undoRemoveFromPlaylist"}) {
            s.append(QJsonObject{{"do", "send"}, {"obj", cmd(verb, {{"name", "Evening"}}, ++id)}});
            s.append(QJsonObject{{"do", "recv"}});
        }
        s.append(QJsonObject{{"do", "close"}});
        QList<QJsonObject> got = runPhone(port, state("bare"), s).received();
        // received() still includes the login's own message, unlike session(). It is removed next,
        // which needs a list that is not empty.
        QVERIFY(!got.isEmpty());
        got.removeFirst();
        QList<QJsonObject> expected;
        // id has counted the verbs sent, so one refusal is expected for each of 1 to 5, in the
        // order sent.
        for (int i = 1; i <= id; ++i)
            expected << err("bad-request", "no library", i);
        QCOMPARE(got, expected);
    }
};

VELMORA_TEST_MAIN_IMPL(QCoreApplication, TestRemotePlaylists)
#include "tst_remoteplaylists.moc"
