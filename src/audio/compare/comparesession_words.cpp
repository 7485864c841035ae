// The words of a comparison, the same on the computer and on a phone: what happens to each version
// on its way out, how well each was lined up with A, and the whole state as one map.
#include "comparesession.h"

#include <QtCore/QStringList>

#include <cmath>

namespace velmora {

namespace {

// Six significant digits without trailing zeros: 44100 gives 44.1 and 96000 gives 96.
QString kiloHertz(int rate)
{
    return QString::number(rate / 1000.0, 'g', 6);
}

// The sign is put on by hand to get the typographic minus. Zero would get a minus too, but info()
// calls this only for gains of at least 0.05 dB.
QString signedDb(double gain)
{
    const QString magnitude = QString::number(std::fabs(gain), 'f', 1);
    return (gain > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + magnitude;
}

} // namespace

// Compares the version's own format with the common rate and the gain of the current level, and
// lists what differs. The map is empty during a blind test, before there is a result and for an
// index out of range, so no button can give its version away.
QVariantMap CompareSession::info(int i) const
{
    const QVariantList versions = m_result.value(QStringLiteral("versions")).toList();
    if (i < 0 || m_blindOn || i >= versions.size())
        return {};
    const QVariantMap v = versions.at(i).toMap();
    const int rate = m_result.value(QStringLiteral("rate")).toInt();
    // The gains are stored per level under the level's number as text, in version order. A missing
    // entry counts as 0 dB.
    const QVariantList gains = m_result.value(QStringLiteral("gains")).toMap().value(QString::number(m_level)).toList();
    const double gain = i < gains.size() ? gains.at(i).toDouble() : 0.0;
    const int channels = v.value(QStringLiteral("channels")).toInt();
    const QString channelText = channels == 6 ? QStringLiteral("5.1") : QStringLiteral("%1 ch").arg(channels);
    const bool dsd = v.value(QStringLiteral("dsd")).toBool();
    const int inRate = v.value(QStringLiteral("inRate")).toInt();
    QStringList changes, shortList;
    if (dsd) {
        changes << QStringLiteral("DSD→PCM");
        shortList << QStringLiteral("DSD→PCM");
    }
    if (channels > 2) {
        changes << QStringLiteral("Folded %1→2.0").arg(channelText);
        shortList << QStringLiteral("folded %1→2.0").arg(channelText);
    }
    // For DSD the change of rate is part of the conversion already listed, so it isn't named
    // twice. A rate of 0 leaves nothing to compare. The short list never mentions the rate.
    if (!dsd && inRate != 0 && rate != 0 && inRate != rate)
        changes << QStringLiteral("%1→%2 kHz").arg(kiloHertz(inRate), kiloHertz(rate));
    // Anything smaller would print as 0.0 dB, so it counts as no change.
    if (std::fabs(gain) >= 0.05) {
        changes << signedDb(gain) + QStringLiteral(" dB");
        shortList << signedDb(gain) + QStringLiteral(" dB");
    } else if (m_level != 3) {
        changes << QStringLiteral("level untouched");
        shortList << QStringLiteral("level untouched");
    }
    // The words "level untouched" describe no change, so a list holding only them still counts as
    // untouched. Such a version is called bit-perfect only when the output is exclusive; otherwise
    // the word is "Altered" although no change is listed.
    const bool untouched = changes.isEmpty() || (changes.size() == 1 && changes.first() == QLatin1String("level untouched"));
    const QString word = !untouched ? QStringLiteral("Altered") : m_exclusive ? QStringLiteral("Bit-perfect") : QStringLiteral("Altered");
    // A is the reference the others are lined up with, so it never follows the clock itself.
    const bool byClock = i > 0 && (v.value(QStringLiteral("ambiguous")).toBool() || !v.value(QStringLiteral("aligned")).toBool());
    return {{QStringLiteral("word"), word},
            {QStringLiteral("changes"), changes.join(QStringLiteral(" · "))},
            {QStringLiteral("short"), shortList.join(QStringLiteral(" · "))},
            {QStringLiteral("byClock"), byClock}};
}

// The first loop gives B and C at most one line each, and the first reason that fits decides
// which. The second loop then adds a line for each version, A included, whose song was found by
// length.
QString CompareSession::notes() const
{
    if (m_blindOn || m_result.isEmpty())
        return {};
    const QVariantList versions = m_result.value(QStringLiteral("versions")).toList();
    const auto label = [this](int i) { return m_picks.value(i).toMap().value(QStringLiteral("label")).toString(); };
    QStringList lines;
    for (int i = 1; i < versions.size() && i < 3; ++i) {
        const QVariantMap v = versions.at(i).toMap();
        const QString letter = QString(QChar(65 + i));
        // Asked before "aligned", so a version with both marks gets this reason and only one line.
        if (v.value(QStringLiteral("ambiguous")).toBool()) {
            lines << letter + QStringLiteral(" repeats itself too much to be lined up, so switching to it follows the clock.");
            continue;
        }
        if (!v.value(QStringLiteral("aligned")).toBool()) {
            lines << letter + (v.value(QStringLiteral("drift")).toBool()
                                   ? QStringLiteral(" runs at another speed and could not be lined up to the note, so switching to it follows the clock.")
                                   : QStringLiteral(" could not be lined up to the note, so switching to it follows the clock."));
            continue;
        }
        const QString name = QStringLiteral("%1 (%2)").arg(letter, label(i));
        const QString aName = QStringLiteral("A (%1)").arg(label(0));
        QString sentence;
        if (v.value(QStringLiteral("beat")).toBool() && v.value(QStringLiteral("mixDiffers")).toBool())
            sentence = name + QStringLiteral(" is a different mix from ") + aName + QStringLiteral(".");
        // A negative drift means faster than A. A minute has 60000 ms, so dividing by 600 gives
        // percent: -120 becomes "120 ms a minute faster" and 0.20 %.
        if (v.value(QStringLiteral("drift")).toBool()) {
            const double drift = v.value(QStringLiteral("driftMsPerMin")).toDouble();
            const QString text = QStringLiteral(" runs %1 ms a minute %2 than A (%3 %). That is how the disc was made: it "
                                                "plays at its own speed, untouched.")
                                     .arg(QString::number(std::fabs(drift), 'f', 0))
                                     .arg(drift < 0 ? QStringLiteral("faster") : QStringLiteral("slower"))
                                     .arg(QString::number(std::fabs(drift) / 600.0, 'f', 2));
            // If the sentence about the mix is already there, the drift follows it with the bare
            // letter and "also" instead of the full name.
            sentence = sentence.isEmpty() ? name + text : sentence + QStringLiteral(" ") + letter + QStringLiteral(" also") + text;
        }
        // Polarity is mentioned only when neither mix nor drift had anything to say.
        if (!sentence.isEmpty())
            sentence += QStringLiteral(" Switching still lands on the same note.");
        else if (v.value(QStringLiteral("inverted")).toBool())
            sentence = name + QStringLiteral(" was recorded with inverted polarity.");
        if (!sentence.isEmpty())
            lines << sentence;
    }
    for (int i = 0; i < versions.size(); ++i) {
        const QVariantMap v = versions.at(i).toMap();
        // A version without the key gets no line; only an explicit false does.
        if (v.contains(QStringLiteral("sameSong")) && !v.value(QStringLiteral("sameSong")).toBool())
            lines << QStringLiteral("%1: the song was matched by its length.").arg(QChar(65 + i));
    }
    return lines.join(QLatin1Char('\n'));
}

// Gives a word only when it holds for every pick. One bit-perfect version, or one that info()
// knows nothing about, makes it empty.
QString CompareSession::allWord() const
{
    if (m_blindOn || m_result.isEmpty())
        return {};
    for (int i = 0; i < m_picks.size(); ++i)
        if (info(i).value(QStringLiteral("word")).toString() != QLatin1String("Altered"))
            return {};
    return QStringLiteral("Altered");
}

// While a blind test runs, the map ends before anything that names a version.
QVariantMap CompareSession::snapshot(bool forRemote) const
{
    QVariantMap s{{QStringLiteral("gen"), m_gen},
                  {QStringLiteral("phase"), m_phase},
                  {QStringLiteral("ready"), m_ready},
                  {QStringLiteral("ownerKind"), m_ownerKind},
                  {QStringLiteral("ownerId"), m_ownerId},
                  {QStringLiteral("ownerName"), m_ownerName},
                  {QStringLiteral("pageDir"), m_pageDir},
                  {QStringLiteral("track"), m_track},
                  {QStringLiteral("song"), m_song},
                  {QStringLiteral("count"), int(m_picks.size())},
                  {QStringLiteral("progress"), progress()},
                  {QStringLiteral("level"), m_level},
                  {QStringLiteral("endWhy"), m_endWhy},
                  {QStringLiteral("error"), m_error},
                  {QStringLiteral("rate"), m_result.value(QStringLiteral("rate"))},
                  {QStringLiteral("blindOn"), m_blindOn},
                  {QStringLiteral("blindIntro"), m_blindIntro},
                  {QStringLiteral("blindDone"), m_blindDone},
                  {QStringLiteral("blindRound"), m_blindRound},
                  {QStringLiteral("blindRounds"), m_blindRounds},
                  {QStringLiteral("blindMax"), 30},
                  {QStringLiteral("perf"), perfFirst()}};
    if (m_blindOn) {
        s.insert(QStringLiteral("blindSel"), m_blindSel);
        // Returning here keeps labels, names, formats and notes out of the map until the last
        // round is answered. Even then "selected" stays out, and info() and notes() stay empty,
        // until blindStop().
        if (!m_blindDone)
            return s;
        s.insert(QStringLiteral("blindSummary"), blindSummary());
    } else {
        s.insert(QStringLiteral("selected"), m_selected);
    }
    QVariantList picks, buttons;
    for (int i = 0; i < m_picks.size(); ++i) {
        const QVariantMap p = m_picks.at(i).toMap();
        QVariantMap shown{{QStringLiteral("label"), p.value(QStringLiteral("label"))},
                          {QStringLiteral("name"), p.value(QStringLiteral("name"))},
                          {QStringLiteral("format"), p.value(QStringLiteral("format"))}};
        // A pick's folder goes only into the map made for the computer itself.
        if (!forRemote)
            shown.insert(QStringLiteral("dir"), p.value(QStringLiteral("dir")));
        picks << shown;
        // An empty map is added too, so buttons and picks keep the same indexes.
        buttons << info(i);
    }
    s.insert(QStringLiteral("picks"), picks);
    s.insert(QStringLiteral("buttons"), buttons);
    s.insert(QStringLiteral("notes"), notes());
    s.insert(QStringLiteral("allWord"), allWord());
    // The place in this list is the level's number.
    s.insert(QStringLiteral("refused"), QVariantList{refused(0), refused(1), refused(2), refused(3)});
    return s;
}

} // namespace velmora
