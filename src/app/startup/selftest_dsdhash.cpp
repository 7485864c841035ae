// --markhash: what the DSD file readers deliver, as an MD5 of the stream and a byte count against
// what the header promised, so two readings (or a reading and another tool's) can be compared.
#include "app/startup/selftest.h"
#include "audio/discs/dsdfile.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <vector>

namespace velmora::selftest {

// Each path is opened with its own reader, drained through one shared buffer into a fresh digest,
// and reported on one line. A file the reader refuses is counted and skipped, so the rest still
// run. The exit code rests on refusals alone; a byte count that differs from the promise shows in
// the printed line. Arguments end at the first one starting with "--".
int runMarkHash(const Context &context)
{
    if (context.args.isEmpty() || context.args.first().startsWith(QLatin1String("--"))) {
        qWarning().noquote() << QStringLiteral("--markhash <file.dsf|.dff>...");
        return cannotRun;
    }
    int refused = 0;
    // Allocated once and reused, since its contents matter only until the digest has taken them
    // in.
    std::vector<char> buffer(65536);
    for (const QString &path : context.args) {
        if (path.startsWith(QLatin1String("--")))
            break;
        const QString name = QFileInfo(path).fileName();
        dsdfile::Reader reader;
        if (!reader.open(QFile::encodeName(path).toStdString())) {
            ++refused;
            const QString why = reader.error.empty() ? QStringLiteral("(no reason given)")
                                                     : QString::fromStdString(reader.error);
            qInfo().noquote() << QStringLiteral("REFUSED  %1  — %2").arg(name, why);
            continue;
        }
        QCryptographicHash digest(QCryptographicHash::Md5);
        qint64 total = 0;
        for (;;) {
            const int32_t got = reader.read(buffer.data(), int32_t(buffer.size()));
            // Zero and negative returns both end the loop, so an early stop shows up as a total
            // below the promised one.
            if (got <= 0)
                break;
            digest.addData(QByteArrayView(buffer.data(), got));
            total += got;
        }
        const quint64 promised = reader.totalBytes;
        const QString whole = quint64(total) == promised ? QStringLiteral("(all)")
                                                         : QStringLiteral("(of %1 promised)").arg(promised);
        // Dividing by 44100 turns the rate into the usual DSD multiple: 2822400 / 44100 gives
        // DSD64.
        qInfo().noquote() << QStringLiteral("%1  %2  DSD%3 %4ch  %5 bytes  %6")
                                 .arg(QString::fromLatin1(digest.result().toHex()), name)
                                 .arg(reader.sampleRate / 44100)
                                 .arg(reader.channels)
                                 .arg(total)
                                 .arg(whole);
        reader.close();
    }
    return refused == 0 ? passed : failed;
}

} // namespace velmora::selftest
