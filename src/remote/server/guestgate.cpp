/*
 * Decides what a guest of a share may ask for, and looks for places on disk in a JSON message.
 * Three lookups turn a message type, a command verb or a query name into a level, each from its
 * own fixed table. guestLevelAllows then weighs that level against the state of the share.
 * guestEgressFault is separate from the levels: it walks a message depth first and returns a text
 * for the first fault, or an empty string. The static tables are built on first use and not
 * changed afterwards.
 */
#include "guestgate.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>
#include <QtCore/QSet>
#include <QtCore/QStringList>

namespace velmora {

namespace {

using GateTable = QHash<QString, GuestLevel>;

// Turns the groups, which are easy to read by level, into one entry per name. A name listed twice
// takes the level of the later group, since insert() replaces.
GateTable gateTable(std::initializer_list<std::pair<GuestLevel, QStringList>> groups)
{
    GateTable table;
    for (const auto &[level, names] : groups) {
        for (const QString &name : names)
            table.insert(name, level);
    }
    return table;
}

GuestLevel gateLookUp(const GateTable &table, const QString &name)
{
    // A name in no group comes back as Unknown, which guestLevelAllows refuses. A new message,
    // command or query therefore stays closed to guests until it is listed with a level that opens
    // it.
    return table.value(name, GuestLevel::Unknown);
}

// Keys that name a place on the computer's disks; a guest learns nothing of those.
const QSet<QString> &gatePlaceKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("path"),   QStringLiteral("file"),    QStringLiteral("folder"), QStringLiteral("srcDir"),
        QStringLiteral("ownDir"), QStringLiteral("boxPath"), QStringLiteral("openAs"), QStringLiteral("open"),
    };
    return keys;
}

// A number, an object or null is refused like a wrong text. Both cases of hex digits are accepted.
bool gateIsFolderKey(const QJsonValue &value)
{
    if (!value.isString())
        return false;
    const QString text = value.toString();
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

// Only the first character counts: "/music/a" and "~/a" are caught, while a title such as "Side
// A/B" passes.
bool gateLooksLikePath(const QString &text)
{
    return text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('~'));
}

// Declared ahead because the two functions call each other, one for objects and one for values.
QString gateFaultIn(const QJsonValue &value, const QString &at);

// "at" is the way from the top to this object, used only in the fault text. For
// {"rows":[{"path":1}]} it grows from "" to "rows" to "rows[0]", and the answer is "key
// rows[0].path names a place on disk".
QString gateFaultInObject(const QJsonObject &object, const QString &at)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key();
        const QString here = at.isEmpty() ? key : at + QLatin1Char('.') + key;
        // The name alone is enough, even with a null or empty value. The match is exact and
        // case-sensitive, at any depth.
        if (gatePlaceKeys().contains(key))
            return QStringLiteral("key %1 names a place on disk").arg(here);
        if (key == QLatin1String("dir") && !gateIsFolderKey(it.value()))
            return QStringLiteral("key %1 is not a 32-digit folder key").arg(here);
        // A key can carry a path as well as a value can.
        if (gateLooksLikePath(key))
            return QStringLiteral("key %1 looks like a path").arg(here);
        // The value under an accepted key is walked too, so a harmless name does not hide a path
        // further down.
        const QString inner = gateFaultIn(it.value(), here);
        if (!inner.isEmpty())
            return inner;
    }
    return QString();
}

// Numbers, booleans and null cannot hold a path and end the walk with no fault. Recursion goes as
// deep as the message is nested.
QString gateFaultIn(const QJsonValue &value, const QString &at)
{
    if (value.isObject())
        return gateFaultInObject(value.toObject(), at);
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString inner = gateFaultIn(array.at(i), QStringLiteral("%1[%2]").arg(at).arg(i));
            if (!inner.isEmpty())
                return inner;
        }
        return QString();
    }
    // The walk starts from an object, so "at" is empty here only when the keys leading to the text
    // are empty themselves; "(top)" keeps the report readable.
    if (value.isString() && gateLooksLikePath(value.toString()))
        return QStringLiteral("%1 holds a text that looks like a path").arg(at.isEmpty() ? QStringLiteral("(top)") : at);
    return QString();
}

} // namespace

// Open for "cmd" and "q" covers the envelope only: the verb and the query name inside have tables
// of their own below.
GuestLevel guestLevelForType(const QString &type)
{
    static const GateTable table = gateTable({
        {GuestLevel::Open, {QStringLiteral("hello"), QStringLiteral("auth"), QStringLiteral("cmd"), QStringLiteral("q")}},
        {GuestLevel::InShare, {QStringLiteral("art")}},
        {GuestLevel::Never,
         {QStringLiteral("pair"), QStringLiteral("face"), QStringLiteral("viz-sub"), QStringLiteral("ps"),
          QStringLiteral("report")}},
    });
    return gateLookUp(table, type);
}

// The result is Never or Unknown, and both are refused. Listing a verb still matters, because
// guestLevelName then tells a known command from a misspelt one.
GuestLevel guestLevelForCommand(const QString &verb)
{
    // Every command changes what plays or what is kept: none is a guest's to give.
    static const GateTable table = gateTable({
        {GuestLevel::Never,
         {QStringLiteral("play"),
          QStringLiteral("pause"),
          QStringLiteral("resume"),
          QStringLiteral("stop"),
          QStringLiteral("seek"),
          QStringLiteral("next"),
          QStringLiteral("prev"),
          QStringLiteral("playPause"),
          QStringLiteral("setDevice"),
          QStringLiteral("listDevices"),
          QStringLiteral("playPlaylist"),
          QStringLiteral("playDirs"),
          QStringLiteral("afterEnd"),
          QStringLiteral("createPlaylist"),
          QStringLiteral("deletePlaylist"),
          QStringLiteral("addToPlaylist"),
          QStringLiteral("removeFromPlaylist"),
          QStringLiteral("undoRemoveFromPlaylist"),
          QStringLiteral("startRadio"),
          QStringLiteral("stopRadio"),
          QStringLiteral("setVersionStar"),
          QStringLiteral("measureVersions"),
          QStringLiteral("switchVersion"),
          QStringLiteral("compareStart"),
          QStringLiteral("comparePress"),
          QStringLiteral("comparePlayAgain"),
          QStringLiteral("compareSong"),
          QStringLiteral("compareLevel"),
          QStringLiteral("compareStop"),
          QStringLiteral("blindStart"),
          QStringLiteral("blindBegin"),
          QStringLiteral("blindPress"),
          QStringLiteral("blindAnswer"),
          QStringLiteral("blindMore"),
          QStringLiteral("blindStop")}},
    });
    return gateLookUp(table, verb);
}

// "radio" is the one query that needs a permission on top of being in the share, as
// guestLevelAllows shows.
GuestLevel guestLevelForQuery(const QString &name)
{
    static const GateTable table = gateTable({
        {GuestLevel::InShare,
         {QStringLiteral("albums"), QStringLiteral("artists"), QStringLiteral("genres"), QStringLiteral("tracks"),
          QStringLiteral("search")}},
        {GuestLevel::InShareFlag, {QStringLiteral("radio")}},
        {GuestLevel::Never,
         {QStringLiteral("find"), QStringLiteral("playlists"), QStringLiteral("playlist"), QStringLiteral("versions"),
          QStringLiteral("performances"), QStringLiteral("work"), QStringLiteral("workAlbums"),
          QStringLiteral("albumWorks"), QStringLiteral("composerWorks"), QStringLiteral("related"),
          QStringLiteral("worksPerformances"), QStringLiteral("fileFormat"), QStringLiteral("crate"),
          QStringLiteral("crates"), QStringLiteral("alignVersion")}},
    });
    return gateLookUp(table, name);
}

// There is no default branch, so a compiler with switch warnings on can point out a level added to
// the enum but not here.
QString guestLevelName(GuestLevel level)
{
    switch (level) {
    case GuestLevel::Open:
        return QStringLiteral("Open");
    case GuestLevel::InShare:
        return QStringLiteral("InShare");
    case GuestLevel::InShareFlag:
        return QStringLiteral("InShareFlag");
    case GuestLevel::Never:
        return QStringLiteral("Never");
    case GuestLevel::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

// lending is tested first, so when it is false even an Open type such as "hello" is refused. With
// lending and inShare true but radioAllowed false, InShare passes and InShareFlag does not.
bool guestLevelAllows(GuestLevel level, bool lending, bool inShare, bool radioAllowed)
{
    if (!lending)
        return false;
    switch (level) {
    case GuestLevel::Open:
        return true;
    case GuestLevel::InShare:
        return inShare;
    case GuestLevel::InShareFlag:
        return inShare && radioAllowed;
    case GuestLevel::Never:
    // Unknown shares the way out with Never, so a name missing from the tables is refused rather
    // than let through.
    case GuestLevel::Unknown:
        break;
    }
    return false;
}

// The empty start keeps top-level keys bare in the text: "key path names a place on disk", with no
// leading dot.
QString guestEgressFault(const QJsonObject &message)
{
    return gateFaultInObject(message, QString());
}

} // namespace velmora
