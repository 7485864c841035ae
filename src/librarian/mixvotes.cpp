/*
 * Works on text alone, with no database and no state kept between calls. candidates strips the
 * track number through titleWithoutNumber before it looks for a dash, so the dash after the number
 * is not taken for the one between artist and title.
 */
#include "librarian/mixvotes.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

namespace velmora::mixvotes {

QString titleWithoutNumber(const QString &title)
{
    // A fourth digit means the number is part of the title ("1999").
    static const QRegularExpression number(QStringLiteral("^\\s*\\d{1,3}(?!\\d)\\s*[-._)\\]]?\\s*"));
    QString out = title.trimmed();
    out.remove(number);
    return out;
}

int clockSeconds(const QString &time)
{
    int seconds = 0;
    // "1:02:03" runs through 1, 62 and 3723. Empty parts are kept so that ":30" still has its
    // minutes place, read as 0.
    for (const QString &part : time.split(QLatin1Char(':'), Qt::KeepEmptyParts)) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        seconds = seconds * 60 + (ok ? value : 0);
    }
    return seconds;
}

QList<Candidate> candidates(const QString &artist, const QString &title, const QString &folderArtist)
{
    const QString dash = QStringLiteral(" - ");
    const QString a = artist.trimmed();
    const QString t = titleWithoutNumber(title);
    QList<Candidate> out;
    if (!a.isEmpty()) {
        QString own = t;
        // A title that repeats its artist would otherwise be looked up with the name in it; the
        // comparison ignores case.
        if (own.startsWith(a + dash, Qt::CaseInsensitive))
            own = own.mid(a.size() + dash.size());
        out.append({a, own});
        const qsizetype cut = own.indexOf(dash);
        if (cut >= 0)
            out.append({a, own.mid(cut + dash.size())});
    } else {
        // Only the outer parts count when there are more than two: "A - B - C" gives A and C. A
        // title without a dash adds no pair here.
        const QStringList parts = t.split(dash, Qt::KeepEmptyParts);
        if (parts.size() > 2)
            out.append({parts.first().trimmed(), parts.last().trimmed()});
        else if (parts.size() == 2)
            out.append({parts.at(0).trimmed(), parts.at(1).trimmed()});
    }
    // Added last as the weakest guess, with the title still whole, including any artist it names.
    if (!folderArtist.isEmpty())
        out.append({folderArtist, t});
    return out;
}

} // namespace velmora::mixvotes
