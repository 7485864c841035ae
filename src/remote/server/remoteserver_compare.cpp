// A comparison or a blind test run from a phone: each verb is one call on the computer's single
// comparison session, and every change of that session reaches all phones as "compare".
// GUI thread only, like the session itself.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include "audio/audioengine.h"
#include "audio/compare/comparesession.h"

#include <QtCore/QJsonArray>
#include <QtWebSockets/QWebSocket>

#include <cmath>
#include <limits>

namespace velmora {

namespace {

// The object has no "ok" field, and handleCommand takes that absence as failure. An empty message
// is left out, so a bare code such as "stale" travels without text.
QJsonObject compareError(const char *code, const QString &msg = QString())
{
    QJsonObject out{{QStringLiteral("code"), QLatin1String(code)}};
    if (!msg.isEmpty())
        out.insert(QStringLiteral("msg"), msg);
    return out;
}

// Texts a phone sends end up on the window's screen: no markup gets through.
QString shownText(const QString &text)
{
    // Only the two angle brackets are removed, so "a<b>c" becomes "abc". A text made of nothing
    // else comes out empty, which callers that need a visible name have to check afterwards.
    QString out = text;
    out.remove(QLatin1Char('<'));
    out.remove(QLatin1Char('>'));
    return out;
}

// An optional field: absent or null leaves the fallback; anything but a whole number is refused.
bool wholeNumber(const QJsonObject &args, const char *key, int fallback, int *out)
{
    // On false `out` is left unset by this call, and the caller answers with notWhole. The
    // fallback is not checked in any way, so a negative one such as -1 can stand for "not sent".
    const QJsonValue v = args.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        *out = fallback;
        return true;
    }
    if (!v.isDouble())
        return false;
    // 2.0 passes, 2.5 is refused, and the string "2" was already refused above. Converting a
    // double outside int's range is undefined in C++, so 3000000000 is held at int's maximum
    // instead of being cast.
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d)
        return false;
    // A number past int stays past every generation and index.
    if (d >= double(std::numeric_limits<int>::max()))
        *out = std::numeric_limits<int>::max();
    else if (d <= double(std::numeric_limits<int>::min()))
        *out = std::numeric_limits<int>::min();
    else
        *out = int(d);
    return true;
}

QString notWhole(const char *key)
{
    return QStringLiteral("%1 must be a whole number").arg(QLatin1String(key));
}

// Absent and null both count as empty text and succeed. Any other type is refused and leaves `out`
// as it was.
bool textField(const QJsonObject &args, const char *key, QString *out)
{
    const QJsonValue v = args.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out->clear();
        return true;
    }
    if (!v.isString())
        return false;
    *out = v.toString();
    return true;
}

} // namespace

// Setting the same session again changes nothing, which avoids connecting twice and sending every
// change twice. Passing null takes the comparison away, and phone verbs are then refused. The
// session is not owned here: the old one is only disconnected, never deleted.
void RemoteServer::setCompareSession(CompareSession *session)
{
    if (m_compare == session)
        return;
    // This drops every connection from the old session to the server, including the one that
    // watches for its destruction.
    if (m_compare)
        disconnect(m_compare, nullptr, this, nullptr);
    m_compare = session;
    if (!session)
        return;
    connect(session, &CompareSession::changed, this, &RemoteServer::mirrorCompareToDevices);
    // Start-up may take the session down first; the server then no longer offers it.
    connect(session, &QObject::destroyed, this, [this, session] {
        // The check matters if another session has taken its place by then: the end of the old one
        // must not clear the pointer to the new one.
        if (m_compare == session)
            m_compare = nullptr;
    });
}

// Without a session the message goes out with no comparison fields. Otherwise the snapshot is
// copied key by key, leaving out "t", because an insert would replace what the message itself
// holds under that name.
QJsonObject RemoteServer::compareMessage() const
{
    QJsonObject msg = remoteMessage(QStringLiteral("compare"));
    if (!m_compare)
        return msg;
    const QVariantMap snapshot = m_compare->snapshot(true);
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        if (it.key() != QLatin1String("t"))
            msg.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    return msg;
}

void RemoteServer::mirrorCompareToDevices()
{
    if (!m_compare)
        return;
    // The recipients are fetched first so that no snapshot is built when nobody listens.
    const QList<QWebSocket *> recipients = pushRecipients();
    if (recipients.isEmpty())
        return;
    const QJsonObject msg = compareMessage();
    // Counts messages built, not messages sent: one change that reaches three phones adds 1.
    ++m_comparePushesBuilt;
    for (QWebSocket *socket : recipients)
        sendJson(socket, msg);
}

// The generation is read when the answer is built, after the session has acted, so the phone
// learns the current number and can use it for its next verb.
QJsonObject RemoteServer::compareOk() const
{
    return {{QStringLiteral("ok"), true}, {QStringLiteral("gen"), m_compare ? m_compare->gen() : 0}};
}

// Starting and stopping are settled first because they follow their own rules about the
// generation. Every other verb is checked against the current one, has its fields read, and then
// makes a single call on the session.
QJsonObject RemoteServer::handleCompareCommand(const QString &verb, const QJsonObject &args, const QString &deviceId,
                                               const QString &deviceName)
{
    if (!m_compare)
        return compareError("bad-request", QStringLiteral("compare is not available here"));
    if (verb == QLatin1String("compareStart"))
        return startCompareFromPhone(args, deviceId, deviceName);

    // -1 stands for a phone that sent no generation. Any negative value skips the comparison with
    // the current one, here and for compareStop.
    int gen = -1;
    if (!wholeNumber(args, "gen", -1, &gen))
        return compareError("bad-request", notWhole("gen"));
    // A late stop is no error: if the phone sends 4 while the session is at 5, nothing is stopped
    // and the answer is "ok" with 5. Placed after the check below, the same stop would be answered
    // "stale".
    if (verb == QLatin1String("compareStop")) {
        // A stop meant for an earlier comparison leaves the newer one playing.
        if (gen < 0 || gen == m_compare->gen())
            m_compare->stop(gen);
        return compareOk();
    }
    // A press made on an outdated screen must not act on a newer comparison. With the session at
    // 5, a verb carrying 4 is refused, while one carrying 5 or no generation goes on.
    if (gen >= 0 && gen != m_compare->gen())
        return compareError("stale");

    // Every field is read before the session is called, so a bad one changes nothing.
    const auto index = [&args](const char *key, int fallback, int *out, QJsonObject *error) {
        if (!wholeNumber(args, key, fallback, out)) {
            *error = compareError("bad-request", notWhole(key));
            return false;
        }
        if (*out < 0) {
            *error = compareError("bad-request", QStringLiteral("%1 must not be negative").arg(QLatin1String(key)));
            return false;
        }
        return true;
    };
    // Needed because an absent number would otherwise fall back to 0: a compareSong without
    // "track" would quietly move to the first track instead of being refused.
    const auto required = [&args](const char *key) {
        const QJsonValue v = args.value(QLatin1String(key));
        return !v.isUndefined() && !v.isNull();
    };
    const auto requiredError = [](const char *key) {
        return compareError("bad-request", QStringLiteral("%1 is required").arg(QLatin1String(key)));
    };

    QJsonObject error;
    bool acted = false;
    if (verb == QLatin1String("comparePress")) {
        int i = 0;
        if (!index("i", 0, &i, &error))
            return error;
        acted = m_compare->press(i, gen);
    } else if (verb == QLatin1String("comparePlayAgain")) {
        acted = m_compare->playAgain(gen);
    } else if (verb == QLatin1String("compareSong")) {
        if (!required("track"))
            return requiredError("track");
        int track = 0;
        if (!index("track", 0, &track, &error))
            return error;
        QString song;
        if (!textField(args, "song", &song))
            return compareError("bad-request", QStringLiteral("song must be text"));
        acted = m_compare->changeSong(track, shownText(song), gen);
    } else if (verb == QLatin1String("compareLevel")) {
        if (!required("level"))
            return requiredError("level");
        int level = 0;
        if (!index("level", 0, &level, &error))
            return error;
        // Asking for the level already in force counts as done and does not reach the session, so
        // the phone is not told "stale" for a harmless repeat.
        if (level == m_compare->level())
            return compareOk();
        acted = m_compare->setLevel(level, gen);
    } else if (verb == QLatin1String("blindStart")) {
        acted = m_compare->blindStart(gen);
    } else if (verb == QLatin1String("blindBegin")) {
        acted = m_compare->blindBegin(gen);
    } else if (verb == QLatin1String("blindPress")) {
        int k = 0;
        if (!index("k", 0, &k, &error))
            return error;
        acted = m_compare->blindPress(k, gen);
    } else if (verb == QLatin1String("blindAnswer")) {
        if (!required("k"))
            return requiredError("k");
        // A negative button means that no difference was heard.
        int k = 0;
        // Read with wholeNumber and not with the index helper, which would refuse the negative
        // value that carries a meaning here.
        if (!wholeNumber(args, "k", 0, &k))
            return compareError("bad-request", notWhole("k"));
        int round = 0;
        if (!index("round", 0, &round, &error))
            return error;
        // The answer must name the button the session has selected now. If button 1 is selected
        // and the phone answers 0, its screen is behind and the answer is refused. The session
        // itself is then told only whether a difference was heard.
        if (k >= 0 && k != m_compare->blindSel())
            return compareError("stale");
        acted = m_compare->blindAnswer(round, k < 0, gen);
    } else if (verb == QLatin1String("blindMore")) {
        acted = m_compare->blindMore(gen);
    } else if (verb == QLatin1String("blindStop")) {
        acted = m_compare->blindStop(gen);
    } else {
        return compareError("bad-request", QStringLiteral("unknown command"));
    }
    // A session call that returns false is reported as "stale" too, so the phone sees one code
    // both for an old generation and for a step the session did not take.
    return acted ? compareOk() : compareError("stale");
}

// Everything the phone sent is checked before the session's start is called, so a malformed
// request leaves a running comparison alone. No generation is read here, since a start does not
// refer to an earlier comparison.
QJsonObject RemoteServer::startCompareFromPhone(const QJsonObject &args, const QString &deviceId,
                                                const QString &deviceName)
{
    if (m_sharedMusic && phonePlays())
        return compareError("output-elsewhere",
                            QStringLiteral("The music is coming out of the phone. Choose the computer's output first"));
    const QString pickTwoOrThree = QStringLiteral("pick two or three versions");
    const QJsonValue dirValue = args.value(QLatin1String("dir"));
    const QJsonValue picksValue = args.value(QLatin1String("picks"));
    const QString dir = dirValue.isString() ? dirValue.toString() : QString();
    const QJsonArray picks = picksValue.toArray();
    // Values of the wrong type end here as well: a folder that is not text was turned into an
    // empty string above.
    if (dir.isEmpty() || !picksValue.isArray() || picks.size() < 2 || picks.size() > 3)
        return compareError("bad-request", pickTwoOrThree);

    // A negative number means that the phone named no track, and the choice is made further down.
    int wanted = -1;
    if (!wholeNumber(args, "track", -1, &wanted))
        return compareError("bad-request", notWhole("track"));
    QString song;
    if (!textField(args, "song", &song))
        return compareError("bad-request", QStringLiteral("song must be text"));
    const QJsonValue forceValue = args.value(QLatin1String("force"));
    // Absent and null mean false, but the text "true" is refused, so that force is never taken
    // from a value of another type.
    if (!forceValue.isUndefined() && !forceValue.isNull() && !forceValue.isBool())
        return compareError("bad-request", QStringLiteral("force must be true or false"));
    const bool force = forceValue.toBool(false);

    // Every label first, so that two versions of one label can be told apart by their folders.
    QStringList labels;
    for (const QJsonValue &p : picks) {
        const QJsonObject pick = p.toObject();
        const QJsonValue pickDir = pick.value(QLatin1String("dir"));
        if (!p.isObject() || !pickDir.isString() || pickDir.toString().isEmpty())
            return compareError("bad-request", pickTwoOrThree);
        labels << shownText(pick.value(QLatin1String("label")).toString());
    }
    QVariantList versions;
    for (int i = 0; i < picks.size(); ++i) {
        const QJsonObject pick = picks.at(i).toObject();
        const QString pickDir = pick.value(QLatin1String("dir")).toString();
        const QString &label = labels.at(i);
        // Two picks both labelled "CD" from "/m/A" and "/m/B/" are shown as "CD · A" and "CD · B";
        // skipping empty sections makes the trailing slash harmless. A label that occurs once
        // stays as it is. The plain label is kept in the version beside this name.
        const QString name = labels.count(label) >= 2
                                 ? label + QStringLiteral(" · ")
                                       + shownText(pickDir.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty))
                                 : label;
        QVariantMap version{{QStringLiteral("dir"), pickDir},
                            {QStringLiteral("wayKind"), pick.value(QLatin1String("wayKind")).toString()},
                            {QStringLiteral("wayKey"), pick.value(QLatin1String("wayKey")).toString()},
                            {QStringLiteral("label"), label},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("format"), shownText(pick.value(QLatin1String("format")).toString())}};
        // Only a version marked "perf" carries its own track. -1 records that none was sent, and
        // for the first version this is refused below.
        if (pick.value(QLatin1String("perf")).toBool()) {
            int track = -1;
            if (!wholeNumber(pick, "track", -1, &track))
                return compareError("bad-request", notWhole("track"));
            version.insert(QStringLiteral("perf"), true);
            version.insert(QStringLiteral("track"), track);
        }
        versions << version;
    }

    // The fallback is applied twice because cleaning can empty a name that was not empty: a device
    // called "<>" also ends up as "Phone".
    QString owner = deviceName.isEmpty() ? QStringLiteral("Phone") : shownText(deviceName);
    if (owner.isEmpty())
        owner = QStringLiteral("Phone");
    QString refusal;
    const QVariantMap first = versions.first().toMap();
    // The first version decides how the comparison starts. If it is a "perf" version, its own
    // track is used from position 0, and the request's top-level "track" plays no part.
    if (first.value(QStringLiteral("perf")).toBool()) {
        const int part = first.value(QStringLiteral("track")).toInt();
        if (part < 0)
            return compareError("bad-request", QStringLiteral("pick a part"));
        refusal = m_compare->start(versions, dir, part, 0, -1, shownText(song), QStringLiteral("remote"), deviceId, owner,
                                   force);
    } else {
        // The record sounding now carries on from where it is; a playlist never counts as the record.
        const bool engineOn = m_engine && (m_engine->playing() || m_engine->paused());
        // The default of -1 makes a missing track index fail the test below instead of passing for
        // track 0.
        const int nowTrack = m_nowPlaying.value(QStringLiteral("trackIndex"), -1).toInt();
        const bool soundingNow = engineOn
                                 && !m_nowPlaying.value(QStringLiteral("queue")).toString().startsWith(QLatin1String("pl:"))
                                 && m_nowPlaying.value(QStringLiteral("dir")).toString() == dir && nowTrack >= 0;
        // The position is carried over only if the phone named no track or the one now sounding.
        // With track 3 sounding, a request for 3 continues where the music is, while a request for
        // 5 starts track 5 from 0. When another record or nothing sounds, a request without a
        // track starts at track 0.
        if (soundingNow && (wanted < 0 || wanted == nowTrack))
            refusal = m_compare->start(versions, dir, nowTrack, m_engine->position(), nowTrack,
                                       shownText(m_nowPlaying.value(QStringLiteral("trackTitle")).toString()),
                                       QStringLiteral("remote"), deviceId, owner, force);
        else
            refusal = m_compare->start(versions, dir, wanted < 0 ? 0 : wanted, 0, -1, shownText(song),
                                       QStringLiteral("remote"), deviceId, owner, force);
    }
    // An empty string from start means that the comparison began; any other text is the reason it
    // did not.
    if (refusal.isEmpty())
        return compareOk();
    // "busy" is the one reason with a code of its own, and it names the current owner when there
    // is one. Other reasons reach the phone as the text of a "bad-request".
    if (refusal == QLatin1String("busy")) {
        const QString holder = m_compare->ownerName();
        return compareError("busy", holder.isEmpty() ? QStringLiteral("Another comparison is running")
                                                     : QStringLiteral("A comparison from %1 is running").arg(holder));
    }
    return compareError("bad-request", refusal);
}

// Runs the same path as a phone's verb but without a socket, so the guest check and the building
// of the answer in handleCommand are not part of it.
QJsonObject RemoteServer::compareCommandForTest(const QString &verb, const QJsonObject &args, const QString &deviceId,
                                                const QString &deviceName)
{
    return handleCompareCommand(verb, args, deviceId, deviceName);
}

} // namespace velmora
