/*
 * Supplies the shared search library and turns album specs into a scan look. commitAlbums() builds
 * one record per spec with the fixture, overwrites the fields the spec sets, and commits all
 * records together with whatever was stored before.
 */
#include "modelsfixture.h"

namespace velmora::test {

QList<AlbumSpec> searchAlbums()
{
    QStringList many;
    for (int i = 1; i <= 35; ++i)
        many << QStringLiteral("Song %1").arg(i);
    // Some titles come in pairs: with % as a wildcard, "100%" would match d09's "1000 Nights" as
    // well as d06, and with _ as one, "a_b" would match d10's "axb Mix" as well as d07.
    return {
        {"d01", "Abbey Road", "The Beatles", "Rock", {"Come Together", "Something", "Love Me Do"}},
        {"d02", "Roadrunner Blues", "Zed Band", "Blues", {"Lovely Day"}},
        {"d03", "Long Road Home", "Alpha", "Rock", {"True Love"}},
        {"d04", "Railroad Songs", "Beta", "Folk", {"Glovebox", "Love", "LOVE"}},
        {"d05", QString::fromUtf8("東京物語"), QString::fromUtf8("李白"), "Jazz", {QString::fromUtf8("夜の歌")}},
        {"d06", "100% Pure", "Gamma", "Rock", {}},
        {"d07", "a_b Mix", "Delta", "Rock", {}},
        {"d08", "Back\\Slash", "Epsilon", "Rock", {}},
        {"d09", "1000 Nights", "Zeta", "Rock", {}},
        {"d10", "axb Mix", "Eta", "Rock", {}},
        {"d11", QString::fromUtf8("𝄞𝄞𝄞 Suite"), "Theta", "Rock", {}},
        {"d12", "Many Tunes", "Iota", "Pop", many},
        {"d13", "Unspecified Things", "Kappa", "Unspecified", {"Love Again"}},
    };
}

bool commitAlbums(LookFixture &f, const QList<AlbumSpec> &albums, qint64 stamp)
{
    // Starting from the stored look keeps albums of earlier commits in the new one.
    ScanLook look = f.storedLook();
    for (const AlbumSpec &a : albums) {
        QStringList times;
        // An album without titles still gets two tracks, and these keep the titles the fixture
        // gave them.
        const int n = a.tracks.isEmpty() ? 2 : int(a.tracks.size());
        for (int i = 0; i < n; ++i)
            times << QStringLiteral("3:00");
        QVariantMap record = f.record(a.folder, a.title, a.artist, times, a.genre);
        if (!a.tracks.isEmpty()) {
            QVariantList tracks = record.value(QStringLiteral("tracklist")).toList();
            for (int i = 0; i < tracks.size(); ++i) {
                QVariantMap t = tracks.at(i).toMap();
                t.insert(QStringLiteral("title"), a.tracks.at(i));
                // t is a copy, so it must be put back into the list, and the list back into the
                // record below.
                tracks[i] = t;
            }
            record.insert(QStringLiteral("tracklist"), tracks);
        }
        if (!a.cover.isEmpty())
            record.insert(QStringLiteral("cover"), a.cover);
        // With the default stamp the first album gets 1000, the second 1001, and so on.
        LookFixture::add(look, record, stamp++);
    }
    return f.commit(look);
}

} // namespace velmora::test
