// The first-run display (found counters, the found event and the sleeves seen), the set-up seal,
// the records on screen and the small value functions QML calls.
#include "library.h"

#include "common/settings.h"
#include "library/details/detailrows.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QRandomGenerator>

#include <cmath>

void Library::sendFound(const QString &cover, const QString &artist, const QString &title)
{
    // At most about 25 events a second however fast the announcers go.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastFoundMs.load() <= 39)
        return;
    m_lastFoundMs = now;
    Q_EMIT foundChanged();
    Q_EMIT found(cover, artist, title, QString(), QString());
}

void Library::announceIdentified(const QString &artist, const QString &title)
{
    ++m_foundIdentified;
    sendFound(QString(), artist, title);
}

void Library::announceSleeve(const QString &cover, const QString &artist, const QString &title)
{
    if (cover.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_foundMutex);
        if (m_foundCovers.contains(cover))
            return;
        m_foundCovers << cover;
        if (m_foundCovers.size() > 400)
            m_foundCovers.removeFirst();
    }
    sendFound(cover, artist, title);
}

void Library::resetFoundCounter()
{
    m_lastFoundMs = 0;
    Q_EMIT foundChanged();
}

int Library::foundCoverCount() const
{
    std::lock_guard<std::mutex> lock(m_foundMutex);
    return int(m_foundCovers.size());
}

QString Library::someCover() const
{
    std::lock_guard<std::mutex> lock(m_foundMutex);
    if (m_foundCovers.isEmpty())
        return {};
    return m_foundCovers.at(int(QRandomGenerator::global()->bounded(qint64(m_foundCovers.size()))));
}

bool Library::settingUp() const
{
    if (folders().isEmpty())
        return false;
    return !velmora::Settings().value(QStringLiteral("first/done"), false).toBool();
}

void Library::finishSettingUp()
{
    if (folders().isEmpty()) {
        qInfo().noquote() << QStringLiteral("[first] κανένας φάκελος ακόμα — η πρώτη φορά δεν σφραγίζεται πριν αρχίσει");
        return;
    }
    velmora::Settings settings;
    if (settings.value(QStringLiteral("first/done"), false).toBool())
        return;
    settings.setValue(QStringLiteral("first/done"), true);
    settings.sync();
    qInfo().noquote() << QStringLiteral("[first] Velmora is set up — the library opens now");
    Q_EMIT settingUpChanged();
}

void Library::lookingAt(const QString &dir)
{
    if (dir.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_lookedAtMutex);
    m_lookedAt.removeAll(dir);
    m_lookedAt << dir;
    while (m_lookedAt.size() > 240)
        m_lookedAt.removeFirst();
}

QStringList Library::lookedAt() const
{
    std::lock_guard<std::mutex> lock(m_lookedAtMutex);
    return m_lookedAt;
}

QVariantMap Library::uiWords() const
{
    return {{QStringLiteral("unknownArtist"), tr("Unknown artist")},
            {QStringLiteral("newArrivals"), tr("New arrivals")},
            {QStringLiteral("versions"), tr("Versions")},
            {QStringLiteral("unspecified"), tr("Unspecified")}};
}

QString Library::clockText(qint64 seconds)
{
    return velmora::formatClock(seconds < 0 ? 0 : seconds);
}

QString Library::clock(double seconds) const
{
    return clockText(std::isfinite(seconds) ? qint64(std::trunc(seconds)) : 0);
}

QString Library::trackClock(const QString &stored) const
{
    const QStringList parts = stored.split(QLatin1Char(':'));
    if (parts.size() != 2 && parts.size() != 3)
        return stored;
    qint64 total = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const qint64 v = part.trimmed().toLongLong(&ok, 10);
        if (!ok || v < 0)
            return stored;
        total = total * 60 + v;
    }
    return total > 3599 ? clockText(total) : stored;
}

namespace {
QString composerKey(const QString &text)
{
    QString out;
    const QString lower = text.toLower();
    for (const uint c : lower.toUcs4()) {
        if (c < 0x80) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out += QChar(c);
        } else if (c == 0x03C2) {
            out += QChar(0x03C3);
        } else if (QChar::isLetter(c) || QChar::isNumber(c)) {
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
        }
    }
    return out;
}
} // namespace

QString Library::composerTargetFor(const QString &name, const QStringList &candidates)
{
    const QString key = composerKey(name);
    if (key.toUcs4().size() <= 3)
        return name;
    for (const QString &candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        const QString k = composerKey(candidate);
        if (k == key)
            continue;
        if (k.contains(key))
            return candidate;
    }
    return name;
}

QString Library::composerTarget(const QString &name, const QStringList &candidates) const
{
    return composerTargetFor(name, candidates);
}
