// A query worker on a thread of its own, as the remote server runs it, for tests that ask it
// questions and read its answers on the test's thread; and share-store stand-ins over a
// share_album table of the test's library, for scoped answers.
#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QThread>

class Library;

namespace velmora {
class RemoteWorker;
}

namespace velmora::test {

class QueryRig : public QObject
{
public:
    // Each rig takes a connection name of its own: a name stays registered to the thread that made it.
    QueryRig(Library *library, const QString &databasePath);
    ~QueryRig() override;

    RemoteWorker &worker() { return *m_worker; }
    // Posts the query and waits until the worker has run it and every answer it sent has arrived.
    void post(const QJsonObject &message, quint64 sid = 7);
    // The answers that arrived for the last post (sid, message).
    const QList<QPair<quint64, QJsonObject>> &answers() const { return m_answers; }
    // post, then the one answer; an empty object (and a failed check in the caller) unless exactly one came.
    QJsonObject ask(const QJsonObject &message);

private:
    QThread m_thread;
    RemoteWorker *m_worker = nullptr; // lives on m_thread, deleted there when it ends
    QList<QPair<quint64, QJsonObject>> m_answers;
};

// The share store as the remote sees it, over the test's share_album(share_id, album_id) table:
// "whole" is a live whole-library share, "some" a live share of the albums share_album lists,
// "leaky" a live share whose clause forgets the restriction; every other id is dead. A token is
// the MD5 of share and folder in hex; empty for an album outside the share, and names no folder there.
void installShareStandIns();
// The share stand-ins, every device a guest of every live share, the radio open to guests as asked.
void installGuestStandIns(bool radio);
// The token the stand-in gives the folder for the share.
QString standInToken(const QString &share, const QString &dir);
// The text has the form of a token: 32 lower-case hexadecimal digits.
bool looksLikeToken(const QString &text);

} // namespace velmora::test
