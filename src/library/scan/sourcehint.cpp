#include "library/scan/sourcehint.h"

#include "library/tags/dsftagfile.h"
#include "library/tags/tagreading.h"
#include "common/loc.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

namespace velmora::scan {

namespace {

using RE = QRegularExpression;
constexpr auto caseless = QRegularExpression::CaseInsensitiveOption;

struct CachedHint
{
    qint64 mtime = 0;
    SourceHint hint;
};

QMutex hintCacheMutex;
QHash<QString, CachedHint> hintCache; // guarded by hintCacheMutex
constexpr int hintCacheLimit = 4000;

int bitsOf(const TagLib::AudioProperties *audio)
{
    if (const auto *p = dynamic_cast<const TagLib::FLAC::Properties *>(audio))
        return p->bitsPerSample();
    if (const auto *p = dynamic_cast<const TagLib::RIFF::WAV::Properties *>(audio))
        return p->bitsPerSample();
    if (const auto *p = dynamic_cast<const TagLib::RIFF::AIFF::Properties *>(audio))
        return p->bitsPerSample();
    if (const auto *p = dynamic_cast<const TagLib::MP4::Properties *>(audio))
        return p->bitsPerSample();
    if (const auto *p = dynamic_cast<const TagLib::WavPack::Properties *>(audio))
        return p->bitsPerSample();
    if (const auto *p = dynamic_cast<const TagLib::APE::Properties *>(audio))
        return p->bitsPerSample();
    return 0;
}

QString folderNote(const QString &name)
{
    static const RE bracketed(QStringLiteral("[\\(\\[\\{]([^\\)\\]\\}]*)[\\)\\]\\}]"));
    static const RE technical(
        QStringLiteral("\\b(flac|mp3|aac|alac|wav|web|cd|lp|vinyl|rip|ripped|hi-?res|\\d+(?:[.,-/]\\d+)?\\s*(?:k?hz|bit|kbps)|\\d{2}[ ._-]\\d{2,3}|24[ ._-]?bit|16[ ._-]?bit|remaster(?:ed)?|rem\\.?|eu|us|uk|jp|\\d+\\s*(?:tracks?|tr|cds?|discs?))\\b"),
        caseless);
    static const RE separators(QStringLiteral("^[,;:·.\\-\\s]+|[,;:·.\\-\\s]+$"));
    static const RE years(QStringLiteral("\\b(19|20)\\d{2}\\b"));
    QStringList kept;
    auto it = bracketed.globalMatch(name);
    while (it.hasNext()) {
        QString part = it.next().captured(1);
        part.remove(technical);
        part = part.simplified();
        part.remove(separators);
        QString bare = part;
        bare.remove(years);
        bare = bare.simplified();
        bare.remove(separators);
        if (bare.size() <= 2)
            continue;
        if (!kept.contains(part, Qt::CaseInsensitive))
            kept << part;
    }
    return kept.join(QStringLiteral(", "));
}

} // namespace

QString editionBadge(const QString &badge, int bits, bool vinyl)
{
    if (badge == QLatin1String("SACD"))
        return badge;
    if (badge.startsWith(QLatin1String("DSD")))
        return badge;
    if (badge.startsWith(QLatin1String("DVD")))
        return QStringLiteral("DVD-Audio");
    if (badge.startsWith(QLatin1String("Blu")))
        return QStringLiteral("Blu-ray");
    if (badge.endsWith(QLatin1String("kHz"))) {
        const QString rateText = badge.chopped(3);
        const double rate = rateText.toDouble();
        if (!vinyl) {
            if (rate > 48.5)
                return QStringLiteral("Hi-res ") + badge;
            if (bits <= 16)
                return QStringLiteral("CD");
            return QStringLiteral("Hi-res %1/%2").arg(bits).arg(rateText);
        }
        if (bits >= 1)
            return QStringLiteral("Vinyl %1/%2").arg(bits).arg(rateText);
        return QStringLiteral("Vinyl ") + badge;
    }
    if (badge == QLatin1String("CD") || badge == QLatin1String("FLAC"))
        return QStringLiteral("CD");
    return vinyl ? QStringLiteral("Vinyl ") + badge : badge;
}

QString editionFacts(const QVariantMap &facts, const QString &year)
{
    static const RE surround(QStringLiteral("Surround|5\\.1|Multi"));
    QString line = facts.contains(QStringLiteral("medium"))
                       ? facts.value(QStringLiteral("medium")).toString()
                       : editionBadge(facts.value(QStringLiteral("badge")).toString(), 0, false);
    const QString sound = facts.value(QStringLiteral("sound")).toString();
    if (!facts.value(QStringLiteral("wayKind")).toString().isEmpty() && surround.match(sound).hasMatch())
        line += QLatin1Char(' ') + sound;
    if (facts.value(QStringLiteral("yearFits"), true).toBool() && !year.isEmpty() && year != QLatin1String("0"))
        line += QLatin1Char(' ') + year;
    const QString note = facts.value(QStringLiteral("note")).toString();
    if (!note.isEmpty())
        line += QStringLiteral(" · ") + note;
    return line;
}

SourceHint sourceHintFromTags(const QString &folder)
{
    static const RE vinylName(
        QStringLiteral("[\\(\\[\\{][^\\)\\]\\}]*\\bvinyl\\b|\\bvinyl[ ._-]*(rips?|ripped|\\d)|\\b\\d{2,3}\\s*g(r|ram)?[ ._-]*vinyl\\b|\\blp[ ._-]?rips?\\b|\\bneedle[ ._-]?drops?\\b"),
        caseless);
    static const RE vinylParent(QStringLiteral("^\\s*(vinyl|lp)[ ._-]*(rips?|ripped)?\\s*$"), caseless);
    static const RE vinylTag(QStringLiteral("\\b(vinyl|lp[ ._-]?rip|needle[ ._-]?drop)\\b"), caseless);
    static const QStringList audioPatterns = {"*.flac", "*.wav", "*.aif", "*.aiff", "*.m4a", "*.alac", "*.wv",
                                              "*.ape", "*.mp3", "*.ogg", "*.opus", "*.dsf", "*.dff"};

    SourceHint hint;
    // QDir("") is the working folder: no folder means no files.
    if (folder.isEmpty())
        return hint;
    const QFileInfo info(folder);
    const QString name = info.fileName();
    hint.vinyl = vinylName.match(name).hasMatch()
                 || vinylParent.match(QFileInfo(info.absolutePath()).fileName()).hasMatch();
    hint.note = folderNote(name);

    const QStringList files = QDir(folder).entryList(audioPatterns, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return hint;
    const QString first = QDir(folder).filePath(files.first());
    const TagReading reading(first, true, TagLib::AudioProperties::Fast);
    const TagLib::FileRef &ref = reading.ref();
    if (ref.isNull())
        return hint;
    if (const TagLib::AudioProperties *audio = ref.audioProperties())
        hint.bits = bitsOf(audio);
    if (!hint.vinyl && ref.file()) {
        const TagLib::PropertyMap properties = ref.file()->properties();
        for (const char *key : {"MEDIA", "SOURCE", "SOURCEMEDIA", "COMMENT"}) {
            const auto it = properties.find(key);
            if (it == properties.end())
                continue;
            for (const TagLib::String &value : it->second) {
                if (vinylTag.match(QString::fromStdString(value.to8Bit(true))).hasMatch()) {
                    hint.vinyl = true;
                    break;
                }
            }
            if (hint.vinyl)
                break;
        }
    }
    return hint;
}

SourceHint sourceHintFor(const QString &folder)
{
    const QString path = loc::fullStrict(folder);
    if (path.isEmpty())
        return {};
    const qint64 mtime = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    {
        QMutexLocker lock(&hintCacheMutex);
        const auto it = hintCache.constFind(path);
        if (it != hintCache.constEnd() && it->mtime == mtime)
            return it->hint;
    }
    const SourceHint hint = sourceHintFromTags(path);
    QMutexLocker lock(&hintCacheMutex);
    if (hintCache.size() > hintCacheLimit)
        hintCache.clear();
    hintCache.insert(path, {mtime, hint});
    return hint;
}

} // namespace velmora::scan
