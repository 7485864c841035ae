/*
 * Plays the share manager from answers a test has queued, keeping its shares as a list of variant
 * maps. The calls the screens make to create, invite, switch or revoke are first recorded, then
 * answered from the queues or by editing that list, the edits to existing shares only while obey
 * is on. The changed signal covers the list and the last error together, so it is sent even when
 * only the error may differ. Maps taken out of a variant are copies, so each edit has to be stored
 * back.
 */
#include "standinshares.h"

namespace velmora::test {

namespace {

const char *const sampleLink = "https://join.velmora.example/j?a=192.168.1.20%3A2722&k=S2V5&c=Q2VydA#s=c2VjcmV0LXNlY3JldA";

} // namespace

StandInShares::StandInShares(QObject *parent)
    : QObject(parent)
    , m_defaultLink(QString::fromLatin1(sampleLink))
{
}

// Announces the count through its own signal: sending changed here would make a binding on list
// read it again, and so on without end.
QVariantList StandInShares::list()
{
    ++m_listReads;
    emit listReadsChanged();
    return m_lends;
}

void StandInShares::setLends(const QVariantList &lends)
{
    m_lends = lends;
    emit changed();
}

void StandInShares::setLastError(const QString &text)
{
    m_lastError = text;
    emit changed();
}

// Writable so that a test can set the count back to 0 before the step it watches.
void StandInShares::setListReads(int n)
{
    m_listReads = n;
    emit listReadsChanged();
}

// Runs first in each calling method, so a handler of callsChanged sees the call before its effect
// on the shares.
void StandInShares::record(const QString &name, const QVariantList &args)
{
    m_calls.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("args"), args}});
    emit callsChanged();
}

QVariantList StandInShares::callsOf(const QString &name) const
{
    QVariantList out;
    for (const QVariant &call : m_calls) {
        const QVariantMap map = call.toMap();
        if (map.value(QStringLiteral("name")).toString() == name)
            out.append(map.value(QStringLiteral("args")));
    }
    return out;
}

// Answers "x", "" with errors "", "Full" make the share x first, then refuse with "Full". An error
// is taken along with every queued answer, even a successful one, so the two lists must keep step.
// Only unqueued creations raise m_made: the first of them is lend-1 however many queued ones came
// before.
QString StandInShares::create(const QString &name, const QString &kind)
{
    QString id;
    QString error;
    if (!m_createAnswers.isEmpty()) {
        id = m_createAnswers.takeFirst();
        error = m_createErrors.isEmpty() ? QString() : m_createErrors.takeFirst();
    } else {
        id = QStringLiteral("lend-%1").arg(++m_made);
    }
    m_lastError = id.isEmpty() ? error : m_createNotice;
    if (!id.isEmpty()) {
        // Newest first, as the store lists them.
        m_lends.prepend(QVariantMap{{QStringLiteral("id"), id},
                                    {QStringLiteral("name"), name},
                                    {QStringLiteral("kind"), kind},
                                    {QStringLiteral("keyless"), false},
                                    {QStringLiteral("days"), 30},
                                    {QStringLiteral("soon"), false},
                                    {QStringLiteral("allowDownload"), true},
                                    {QStringLiteral("allowRadio"), false},
                                    {QStringLiteral("usedTodayH"), QStringLiteral("0 B")},
                                    {QStringLiteral("quotaH"), QStringLiteral("100 GB")},
                                    {QStringLiteral("what"), QStringLiteral("0 δίσκοι")},
                                    {QStringLiteral("guestCount"), 0},
                                    {QStringLiteral("people"), QVariantList()}});
    }
    // Sent after a refusal too, since lastError has changed.
    emit changed();
    return id;
}

QString StandInShares::createAlbums(const QString &name, const QStringList &dirs)
{
    record(QStringLiteral("createAlbums"), {name, dirs});
    // No folders means the whole library, and that kind is the only one setAllowRadio will switch
    // on.
    return create(name, dirs.isEmpty() ? QStringLiteral("library") : QStringLiteral("albums"));
}

QString StandInShares::createAlbums(const QString &name, const QStringList &dirs, bool allowRadio)
{
    record(QStringLiteral("createAlbums"), {name, dirs, allowRadio});
    return create(name, dirs.isEmpty() ? QStringLiteral("library") : QStringLiteral("albums"));
}

QString StandInShares::createFolders(const QString &name, const QStringList &roots)
{
    record(QStringLiteral("createFolders"), {name, roots});
    return create(name, QStringLiteral("folders"));
}

int StandInShares::albumsUnderFolder(const QString &path)
{
    record(QStringLiteral("albumsUnderFolder"), {path});
    return m_folderCounts.value(path, 0).toInt();
}

// Switching on needs a share of kind "library"; switching off works for any kind.
bool StandInShares::setAllowRadio(const QString &shareId, bool on)
{
    record(QStringLiteral("setAllowRadio"), {shareId, on});
    bool changedRow = false;
    if (m_obey) {
        for (QVariant &lend : m_lends) {
            QVariantMap map = lend.toMap();
            if (map.value(QStringLiteral("id")).toString() != shareId)
                continue;
            // Leaves changedRow false, so an "albums" share gets the error text below and keeps
            // its row.
            if (on && map.value(QStringLiteral("kind")).toString() != QLatin1String("library"))
                break;
            map.insert(QStringLiteral("allowRadio"), on);
            lend = map;
            changedRow = true;
        }
    }
    // An unknown id, or obey being off, also counts as a refusal when switching on; when switching
    // off it returns false with the error cleared.
    m_lastError = on && !changedRow ? QStringLiteral("Το ραδιόφωνο επιτρέπεται μόνο σε μοίρασμα ΟΛΗΣ της βιβλιοθήκης.")
                                    : QString();
    emit changed();
    return changedRow;
}

void StandInShares::revoke(const QString &shareId)
{
    record(QStringLiteral("revoke"), {shareId});
    if (!m_obey)
        return;
    for (int i = 0; i < m_lends.size(); ++i) {
        if (m_lends.at(i).toMap().value(QStringLiteral("id")).toString() == shareId) {
            m_lends.removeAt(i);
            // The row is already gone when revoked is heard, and changed follows it. The return
            // right after matters: a handler may have altered the list, so the index is no longer
            // valid.
            emit revoked(shareId);
            emit changed();
            return;
        }
    }
}

// Takes one device out and rebuilds the copies from the inside: devices, person, people, share.
// With devices k1 and k2 and guestCount 2, dropping k1 leaves the person with one device and count
// 1; dropping k2 removes the person and gives 0. It sends no signal, which is left to the callers.
bool StandInShares::dropDevice(const QString &shareId, const QString &key)
{
    for (QVariant &lend : m_lends) {
        QVariantMap map = lend.toMap();
        if (map.value(QStringLiteral("id")).toString() != shareId)
            continue;
        QVariantList people = map.value(QStringLiteral("people")).toList();
        for (int p = 0; p < people.size(); ++p) {
            QVariantMap person = people.at(p).toMap();
            QVariantList devices = person.value(QStringLiteral("devices")).toList();
            for (int d = 0; d < devices.size(); ++d) {
                if (devices.at(d).toMap().value(QStringLiteral("key")).toString() != key)
                    continue;
                devices.removeAt(d);
                if (devices.isEmpty()) {
                    people.removeAt(p);
                } else {
                    person.insert(QStringLiteral("devices"), devices);
                    people[p] = person;
                }
                map.insert(QStringLiteral("people"), people);
                map.insert(QStringLiteral("guestCount"), map.value(QStringLiteral("guestCount")).toInt() - 1);
                lend = map;
                // Leaving at the first match means the loops never go on with indexes from before
                // the removal.
                return true;
            }
        }
    }
    return false;
}

void StandInShares::revokeGuest(const QString &shareId, const QString &deviceKey)
{
    record(QStringLiteral("revokeGuest"), {shareId, deviceKey});
    if (m_obey)
        dropDevice(shareId, deviceKey);
    emit changed();
}

void StandInShares::revokeGuests(const QString &shareId, const QStringList &deviceKeys)
{
    record(QStringLiteral("revokeGuests"), {shareId, deviceKeys});
    if (m_obey) {
        // Keys not found are passed over, and the whole batch ends in one changed signal.
        for (const QString &key : deviceKeys)
            dropDevice(shareId, key);
    }
    emit changed();
}

QString StandInShares::inviteLink(const QString &shareId, const QString &name, int maxDevices)
{
    record(QStringLiteral("inviteLink"), {shareId, name, maxDevices});
    // A queued empty text is returned as it is; the default serves only once the queue has run
    // out.
    return m_inviteAnswers.isEmpty() ? m_defaultLink : m_inviteAnswers.takeFirst();
}

QString StandInShares::reconcileIssue(const QString &shareId) const
{
    // Answers that there is no issue, whichever share is asked about.
    Q_UNUSED(shareId);
    return QString();
}

void StandInShares::reset()
{
    m_lends.clear();
    m_lastError.clear();
    m_calls.clear();
    m_createAnswers.clear();
    m_createErrors.clear();
    m_createNotice.clear();
    m_inviteAnswers.clear();
    m_defaultLink = QString::fromLatin1(sampleLink);
    m_folderCounts.clear();
    m_obey = true;
    m_made = 0;
    m_listReads = 0;
    // The signals come last so that handlers find every field already back at its start, with
    // lend-1 as the next made id.
    emit callsChanged();
    emit listReadsChanged();
    emit changed();
}

} // namespace velmora::test
