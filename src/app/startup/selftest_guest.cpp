// --guestcheck: the guest policy as a table, and whether the requests a guest is told it may make
// agree with it.
#include "selftest.h"

#include "common/buildswitches.h"
#include "common/guestverbs.h"
#include "remote/server/guestgate.h"

#include <QtCore/QDebug>

namespace velmora::selftest {

namespace {

// Fixed lists of verbs are run through the policy's level lookups, printed as a table and tallied
// in these counters. The same pass counts how many share-bound verbs get through when idle, in a
// share, and in a share with radio. Those counts are then held against the lists from
// guestVerbsWhen, whose entries are also looked up one by one. A failed check sets a flag and the
// run goes on, so one run reports all the disagreements. The verb lists are kept by hand, and two
// of them are tied to expected sizes.
struct GuestCounters
{
    int open = 0;
    int inShare = 0;
    int inShareFlag = 0;
    int never = 0;
    int unknown = 0;
};

// The situations of the table's three columns: (in a share, radio allowed).
struct GuestSituation
{
    bool inShare;
    bool radio;
};
// These three pairs feed both the printed marks and the expected counts. Radio without a share is
// not among them, so that combination is not tried.
constexpr GuestSituation guestIdle{false, false};
constexpr GuestSituation guestShare{true, false};
constexpr GuestSituation guestRadio{true, true};

// The tally depends on the level alone, while the three marks also depend on lending. Turning
// lending off can therefore change the marks without changing the totals.
void guestRow(GuestCounters &counters, bool lending, const QString &group, const QString &verb, GuestLevel level)
{
    switch (level) {
    case GuestLevel::Open:
        ++counters.open;
        break;
    case GuestLevel::InShare:
        ++counters.inShare;
        break;
    case GuestLevel::InShareFlag:
        ++counters.inShareFlag;
        break;
    case GuestLevel::Never:
        ++counters.never;
        break;
    case GuestLevel::Unknown:
        ++counters.unknown;
        break;
    }
    // Level and lending are fixed for the row; only the situation varies. The marks are printed as
    // idle, share, +radio, and must keep the order of the header in runGuestCheckWhen.
    const auto mark = [&](GuestSituation s) { return okMark(guestLevelAllows(level, lending, s.inShare, s.radio)); };
    qInfo().noquote() << QStringLiteral("  %1  %2 %3   %4 %5 %6")
                             .arg(group, -6)
                             .arg(verb, -20)
                             .arg(guestLevelName(level), -11)
                             .arg(mark(guestIdle), mark(guestShare), mark(guestRadio));
}

// Top-level request names, looked up without a prefix. "cmd" and "q" stand here as types of their
// own, apart from the verbs they carry. This list has no expected size in the check below.
const QStringList &guestTypeVerbs()
{
    static const QStringList verbs = {
        QStringLiteral("hello"), QStringLiteral("auth"), QStringLiteral("pair"),    QStringLiteral("cmd"),
        QStringLiteral("q"),     QStringLiteral("art"),  QStringLiteral("face"),    QStringLiteral("viz-sub"),
        QStringLiteral("ps"),    QStringLiteral("report"),
    };
    return verbs;
}

// Adding or removing a verb here also means changing the 35 in runGuestCheckWhen, or the size
// check fails.
const QStringList &guestCommandVerbs()
{
    static const QStringList verbs = {
        QStringLiteral("play"),           QStringLiteral("pause"),          QStringLiteral("resume"),
        QStringLiteral("stop"),           QStringLiteral("seek"),           QStringLiteral("next"),
        QStringLiteral("prev"),           QStringLiteral("playPause"),      QStringLiteral("setDevice"),
        QStringLiteral("listDevices"),    QStringLiteral("playPlaylist"),   QStringLiteral("playDirs"),
        QStringLiteral("afterEnd"),       QStringLiteral("createPlaylist"), QStringLiteral("deletePlaylist"),
        QStringLiteral("addToPlaylist"),  QStringLiteral("removeFromPlaylist"),
        QStringLiteral("undoRemoveFromPlaylist"),                           QStringLiteral("startRadio"),
        QStringLiteral("stopRadio"),      QStringLiteral("setVersionStar"), QStringLiteral("measureVersions"),
        QStringLiteral("switchVersion"),  QStringLiteral("compareStart"),   QStringLiteral("comparePress"),
        QStringLiteral("comparePlayAgain"), QStringLiteral("compareSong"),  QStringLiteral("compareLevel"),
        QStringLiteral("compareStop"),    QStringLiteral("blindStart"),     QStringLiteral("blindBegin"),
        QStringLiteral("blindPress"),     QStringLiteral("blindAnswer"),    QStringLiteral("blindMore"),
        QStringLiteral("blindStop"),
    };
    return verbs;
}

// Names are written bare; the advertised lists spell the same ones with "q:" in front. The size is
// held to 21 in runGuestCheckWhen.
const QStringList &guestQueryVerbs()
{
    static const QStringList verbs = {
        QStringLiteral("albums"),       QStringLiteral("artists"),   QStringLiteral("genres"),
        QStringLiteral("tracks"),       QStringLiteral("search"),    QStringLiteral("find"),
        QStringLiteral("playlists"),    QStringLiteral("playlist"),  QStringLiteral("versions"),
        QStringLiteral("performances"), QStringLiteral("work"),      QStringLiteral("workAlbums"),
        QStringLiteral("albumWorks"),   QStringLiteral("composerWorks"), QStringLiteral("related"),
        QStringLiteral("worksPerformances"), QStringLiteral("fileFormat"), QStringLiteral("crate"),
        QStringLiteral("crates"),       QStringLiteral("alignVersion"), QStringLiteral("radio"),
    };
    return verbs;
}

// Sends an advertised name to the lookup of its group after cutting the prefix: "q:radio" asks the
// query table for "radio", and "cmd:play" asks the command table for "play". A bare "q" or "cmd"
// has no colon, so it falls through to the type table.
GuestLevel guestLevelOfEntry(const QString &name)
{
    if (name.startsWith(QLatin1String("q:")))
        return guestLevelForQuery(name.mid(2));
    if (name.startsWith(QLatin1String("cmd:")))
        return guestLevelForCommand(name.mid(4));
    return guestLevelForType(name);
}

} // namespace

// Lending is a parameter, so the whole check can be run for either setting and not just the
// built-in one. The failure flag is only ever raised, and the result is decided at the end.
int runGuestCheckWhen(bool lending)
{
    bool failure = false;
    GuestCounters counters;
    qInfo().noquote() << QStringLiteral("  %1  %2 %3   idle share +radio")
                             .arg(QStringLiteral("ομάδα"), -6)
                             .arg(QStringLiteral("ρήμα"), -20)
                             .arg(QStringLiteral("επίπεδο"), -11);

    // Every row of level InShare or InShareFlag that a situation lets through: what the advertised
    // list of that situation must hold.
    int expectIdle = 0;
    int expectShare = 0;
    int expectRadio = 0;
    // The lookup comes in as a function pointer, so all three groups share the same counting, and
    // the counters and expected numbers build up across the three calls.
    const auto table = [&](const QString &group, const QStringList &verbs, GuestLevel (*levelOf)(const QString &)) {
        for (const QString &verb : verbs) {
            const GuestLevel level = levelOf(verb);
            guestRow(counters, lending, group, verb, level);
            // Open, Never and Unknown rows are printed and tallied but add nothing to the expected
            // sizes. An Open verb on an advertised list would pass G1, yet make that list one
            // longer than the table's count and so show up in G2.
            if (level != GuestLevel::InShare && level != GuestLevel::InShareFlag)
                continue;
            // One verb can count in several situations: if it is allowed in a share with or
            // without radio but not when idle, it adds 0, 1 and 1.
            expectIdle += guestLevelAllows(level, lending, guestIdle.inShare, guestIdle.radio) ? 1 : 0;
            expectShare += guestLevelAllows(level, lending, guestShare.inShare, guestShare.radio) ? 1 : 0;
            expectRadio += guestLevelAllows(level, lending, guestRadio.inShare, guestRadio.radio) ? 1 : 0;
        }
    };
    qInfo().noquote() << QStringLiteral("ΤΥΠΟΙ ΚΟΡΥΦΗΣ");
    table(QStringLiteral("type"), guestTypeVerbs(), guestLevelForType);
    qInfo().noquote() << QStringLiteral("ΕΝΤΟΛΕΣ (cmd)");
    table(QStringLiteral("cmd"), guestCommandVerbs(), guestLevelForCommand);
    qInfo().noquote() << QStringLiteral("ΕΡΩΤΗΜΑΤΑ (q)");
    table(QStringLiteral("q"), guestQueryVerbs(), guestLevelForQuery);

    // With each level being one of the five, the totals add up to the rows printed: 10 types, 35
    // commands and 21 queries make 66.
    qInfo().noquote() << QStringLiteral("\nσύνολο: Open=%1  InShare=%2  InShareFlag=%3  Never=%4  Unknown=%5")
                             .arg(counters.open)
                             .arg(counters.inShare)
                             .arg(counters.inShareFlag)
                             .arg(counters.never)
                             .arg(counters.unknown);

    // After lending, the arguments are in-share and radio, the same order as in GuestSituation.
    // The values must stay matched with guestShare, guestIdle and guestRadio, since each list's
    // size is compared with the count for that situation.
    const QStringList advertised = guestVerbsWhen(lending, true, false);
    const QStringList idle = guestVerbsWhen(lending, false, false);
    const QStringList withRadio = guestVerbsWhen(lending, true, true);

    // G1 walks the radio list and accepts three levels. Any other level fails, and the loop
    // continues so that each offending name gets its own message.
    bool allPassedG1 = true;
    for (const QString &name : withRadio) {
        const GuestLevel level = guestLevelOfEntry(name);
        if (level == GuestLevel::Open || level == GuestLevel::InShare || level == GuestLevel::InShareFlag)
            continue;
        allPassedG1 = false;
        failure = true;
        const QString levelText = level == GuestLevel::Never     ? QStringLiteral("Never")
                                  : level == GuestLevel::Unknown ? QStringLiteral("Unknown")
                                                                 : QStringLiteral("?");
        qWarning().noquote() << QStringLiteral("ΑΠΟΤΥΧΙΑ G1: το advertise() διαφημίζει «%1» που ο πίνακας λέει %2")
                                    .arg(name, levelText);
    }

    qInfo().noquote() << QStringLiteral("advertise():        %1").arg(advertised.join(QLatin1Char(' ')));
    qInfo().noquote() << QStringLiteral("advertise(+radio):  %1").arg(withRadio.join(QLatin1Char(' ')));
    qInfo().noquote() << QStringLiteral("advertise(idle):    %1")
                             .arg(idle.isEmpty() ? QStringLiteral("\u2014") : idle.join(QLatin1Char(' ')));

    // G2 compares sizes, not names, so it relies on G1 for what the entries are. If the table lets
    // 12 verbs through in a share and the list holds 11, it fails. A G1 failure also leads to the
    // other branch, so its message can appear with all three sizes equal.
    if (allPassedG1 && advertised.size() == expectShare && idle.size() == expectIdle
        && withRadio.size() == expectRadio) {
        qInfo().noquote() << QStringLiteral("G1/G2: %1 διαφημισμένα ρήματα (%2 με το ραδιόφωνο ανοιχτό), όλα "
                                            "Open/InShare/InShareFlag, πλήθος == ρήματα που περνούν σε ΚΑΘΕ κατάσταση")
                                 .arg(advertised.size())
                                 .arg(withRadio.size());
    } else {
        failure = true;
        qWarning().noquote()
            << QStringLiteral("ΑΠΟΤΥΧΙΑ G2: advertise() δίνει %1 (idle %2, +radio %3), ο πίνακας περνά %4 (idle %5, +radio %6)")
                   .arg(advertised.size())
                   .arg(idle.size())
                   .arg(withRadio.size())
                   .arg(expectShare)
                   .arg(expectIdle)
                   .arg(expectRadio);
    }

    // Gathers what the radio list has beyond the share list, in the radio list's order. The
    // comparison is with a whole one-entry list, so an extra name, a missing one or a repeated
    // "q:radio" all fail.
    QStringList radioOnly;
    for (const QString &name : withRadio) {
        if (!advertised.contains(name))
            radioOnly.append(name);
    }
    // The radio flag must add the radio and nothing else: with lending off it adds nothing, and
    // the check says so.
    if (radioOnly != QStringList{QStringLiteral("q:radio")}) {
        failure = true;
        qWarning().noquote() << QStringLiteral("ΑΠΟΤΥΧΙΑ G3: η σημαία του ραδιοφώνου προσθέτει «%1», περίμενα ΜΟΝΟ «q:radio»")
                                    .arg(radioOnly.join(QLatin1Char(' ')));
    }

    // This looks at the verbs in the lists above, not at the advertised ones: it fails when the
    // policy's lookup returns Unknown for a name written there.
    if (counters.unknown > 0) {
        failure = true;
        qWarning().noquote() << QStringLiteral("ΑΠΟΤΥΧΙΑ: υπάρχει ρήμα Unknown στον πίνακα");
    }
    // The expected number is a second record of a list's length, so a verb dropped or added by
    // accident is noticed. With 34 commands found against 35, the run fails and prints both
    // numbers.
    const auto groupSize = [&](const QString &group, qsizetype found, int expected) {
        if (found == expected)
            return;
        failure = true;
        qWarning().noquote() << QStringLiteral("ΑΠΟΤΥΧΙΑ: η ομάδα %1 έχει %2 γραμμές, περίμενα %3")
                                    .arg(group)
                                    .arg(found)
                                    .arg(expected);
    };
    groupSize(QStringLiteral("cmd"), guestCommandVerbs().size(), 35);
    groupSize(QStringLiteral("q"), guestQueryVerbs().size(), 21);

    // Reached after all the checks, so this closing line follows whatever messages they printed.
    if (failure) {
        qInfo().noquote() << QStringLiteral("ΥΠΑΡΧΕΙ ΠΡΟΒΛΗΜΑ.");
        return failed;
    }
    return passed;
}

// Runs the check with the build's own sharing switch as the lending value; the command-line
// context is not used.
int runGuestCheck(const Context &)
{
    return runGuestCheckWhen(sharingEnabled);
}

} // namespace velmora::selftest
