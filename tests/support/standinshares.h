// The share manager as the lending screens see it, for Qt Quick Tests: its list, last error and
// every call, each answered as the test tells it and recorded with its arguments. Reads of `list`
// are counted, so a test can show that a screen never asked for it.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

namespace velmora::test {

class StandInShares : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList list READ list NOTIFY changed)
    // What `list` answers; writing it is a change of the store (`changed` follows).
    Q_PROPERTY(QVariantList lends READ lends WRITE setLends NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError WRITE setLastError NOTIFY changed)
    Q_PROPERTY(int listReads READ listReads WRITE setListReads NOTIFY listReadsChanged)
    // Every call as {name, args}, in order.
    Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)
    // The answers of the next creation calls, first first: an id, or "" for a refusal, whose
    // text then comes from createErrors (same place). With none left a creation makes
    // "lend-N" and leaves lastError as createNotice says.
    Q_PROPERTY(QStringList createAnswers MEMBER m_createAnswers)
    Q_PROPERTY(QStringList createErrors MEMBER m_createErrors)
    Q_PROPERTY(QString createNotice MEMBER m_createNotice)
    // The answers of the next inviteLink calls; with none left, defaultLink.
    Q_PROPERTY(QStringList inviteAnswers MEMBER m_inviteAnswers)
    Q_PROPERTY(QString defaultLink MEMBER m_defaultLink)
    // albumsUnderFolder's answers by path (0 for any other).
    Q_PROPERTY(QVariantMap folderCounts MEMBER m_folderCounts)
    // Whether revocations and radio switches change `lends` the way the store would.
    Q_PROPERTY(bool obey MEMBER m_obey)

public:
    explicit StandInShares(QObject *parent = nullptr);

    QVariantList list();
    QVariantList lends() const { return m_lends; }
    void setLends(const QVariantList &lends);
    QString lastError() const { return m_lastError; }
    void setLastError(const QString &text);
    int listReads() const { return m_listReads; }
    void setListReads(int n);
    QVariantList calls() const { return m_calls; }

    Q_INVOKABLE QString createAlbums(const QString &name, const QStringList &dirs);
    Q_INVOKABLE QString createAlbums(const QString &name, const QStringList &dirs, bool allowRadio);
    Q_INVOKABLE QString createFolders(const QString &name, const QStringList &roots);
    Q_INVOKABLE int albumsUnderFolder(const QString &path);
    Q_INVOKABLE bool setAllowRadio(const QString &shareId, bool on);
    Q_INVOKABLE void revoke(const QString &shareId);
    Q_INVOKABLE void revokeGuest(const QString &shareId, const QString &deviceKey);
    Q_INVOKABLE void revokeGuests(const QString &shareId, const QStringList &deviceKeys);
    Q_INVOKABLE QString inviteLink(const QString &shareId, const QString &name, int maxDevices);
    Q_INVOKABLE QString reconcileIssue(const QString &shareId) const;
    Q_INVOKABLE void refresh() { emit changed(); }

    // The calls of one name, each as its argument list.
    Q_INVOKABLE QVariantList callsOf(const QString &name) const;
    Q_INVOKABLE void reset();

signals:
    void changed();
    void revoked(const QString &shareId);
    void listReadsChanged();
    void callsChanged();

private:
    void record(const QString &name, const QVariantList &args);
    QString create(const QString &name, const QString &kind);
    bool dropDevice(const QString &shareId, const QString &key);

    QVariantList m_lends;
    QString m_lastError;
    int m_listReads = 0;
    QVariantList m_calls;
    QStringList m_createAnswers;
    QStringList m_createErrors;
    QString m_createNotice;
    QStringList m_inviteAnswers;
    QString m_defaultLink;
    QVariantMap m_folderCounts;
    bool m_obey = true;
    int m_made = 0;
};

} // namespace velmora::test
