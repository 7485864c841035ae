/*
 * Holds the state of a search on the GUI thread and has the pool answer it. setTerm() leads to
 * ask(), which gathers four database groups and the playlists into one map, while seeAll() and
 * more() lead to askPage(), which appends rows to a single group's list. Both jobs carry the value
 * of m_generation they started with, and an answer whose value no longer matches is dropped.
 */
#include "models/findmodel.h"

#include "library/schema/dbutil.h"
#include "models/findquery.h"
#include "models/modelframe.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <memory>

using namespace velmora;

static qint64 systemNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}
qint64 (*FindModel::now)() = systemNow;

FindModel::FindModel(QObject *parent) : QObject(parent) {}
FindModel::~FindModel() = default;

void FindModel::setLib(Library *lib)
{
    if (m_lib == lib)
        return;
    // Without this the former library's shelvesChanged would go on starting questions here.
    if (m_lib)
        disconnect(m_lib, nullptr, this, nullptr);
    m_lib = lib;
    if (lib) {
        connect(lib, &Library::shelvesChanged, this, [this] {
            if (!m_term.isEmpty())
                ask();
        });
    }
    emit libraryChanged();
}

// Emits nothing, so that callers can finish their other changes first and signal once.
void FindModel::closeAllQuietly()
{
    m_allKind.clear();
    m_allRows.clear();
    m_allTotal = 0;
}

void FindModel::setTerm(const QString &t)
{
    if (t == m_term)
        return;
    // The held results are still in place, so only the term is announced and no question is asked.
    // The limit is inclusive: a term cleared at 1,000 ms comes back at 600,999 but not at 601,000.
    if (!t.isEmpty() && t == m_stashedTerm && now() - m_stashedAt <= stashKeptMs) {
        m_term = t;
        m_stashedTerm.clear();
        emit termChanged();
        return;
    }
    if (t.isEmpty() && m_answered) {
        m_stashedTerm = m_term;
        m_stashedAt = now();
        m_term.clear();
        ++m_generation;
        // The see-all list stays open here. The raised generation makes a running page's callback
        // return before it clears this flag, so more() would stay blocked if it were not reset
        // now.
        m_pageBusy = false;
        emit termChanged();
        return;
    }
    if (!m_stashedTerm.isEmpty()) {
        m_stashedTerm.clear();
        // A term written after a clear that does not bring the stash back starts from an empty
        // pane. Going from one term straight to the next skips this and keeps the old answer on
        // screen.
        if (m_term.isEmpty()) {
            m_answered = false;
            m_found.clear();
            m_foundTerm.clear();
            if (!m_allKind.isEmpty()) {
                closeAllQuietly();
                emit allChanged();
            }
            emit foundChanged();
        }
    }
    m_term = t;
    ++m_generation;
    if (!m_allKind.isEmpty()) {
        closeAllQuietly();
        emit allChanged();
    }
    emit termChanged();
    if (t.isEmpty()) {
        m_answered = false;
        m_found.clear();
        m_foundTerm.clear();
        emit foundChanged();
    } else {
        ask();
    }
}

QJsonArray FindModel::matchingPlaylists() const
{
    QJsonArray out;
    // An empty needle is contained in every name, so it has to be turned away before the loop.
    const QString needle = Library::fold(m_term);
    if (!m_lib || needle.isEmpty())
        return out;
    for (const QVariant &v : m_lib->playlists()) {
        const QVariantMap p = v.toMap();
        const QString name = p.value(QStringLiteral("name")).toString();
        if (Library::fold(name).contains(needle))
            out.append(QJsonObject{{QStringLiteral("name"), name},
                                   {QStringLiteral("tracks"), int(p.value(QStringLiteral("tracks")).toList().size())}});
    }
    return out;
}

static QJsonObject albumMapToJson(const QVariantMap &m)
{
    return QJsonObject::fromVariantMap(m);
}

// The groups are asked side by side, each on a connection of its own: the answer waits for the
// slowest group instead of the sum of them, and is shown once, whole.
void FindModel::ask()
{
    // Shared by the four callbacks without a lock, which relies on their being run one after
    // another.
    struct Gather {
        QVariantMap answer;
        int pending = 0;
        bool failed = false;
    };
    const QString term = m_term;
    const int generation = m_generation;
    const QJsonArray playlists = matchingPlaylists();
    const auto gather = std::make_shared<Gather>();
    // Only 12 are listed, but the total counts them all: 30 matches give 12 rows and a
    // playlistsTotal of 30.
    gather->answer.insert(QStringLiteral("playlists"), playlists.toVariantList().mid(0, 12));
    gather->answer.insert(QStringLiteral("playlistsTotal"), int(playlists.size()));
    const QStringList groups = {QStringLiteral("artists"), QStringLiteral("albums"), QStringLiteral("tracks"),
                                QStringLiteral("genres")};
    gather->pending = int(groups.size());
    QPointer<FindModel> self(this);
    for (const QString &group : groups) {
        models::runInPool<QVariantMap>(
            "find",
            [term, group](QSqlDatabase db) {
                return findquery::findAll(db, term, group, 12, 12, 0, {}, albumMapToJson, wallHiddenReady())
                    .toVariantMap();
            },
            [self, generation, gather, term](bool opened, QVariantMap part) {
                gather->failed = gather->failed || !opened;
                for (auto it = part.cbegin(); it != part.cend(); ++it)
                    gather->answer.insert(it.key(), it.value());
                // The first three callbacks bring the count from 4 to 1 and leave; the fourth
                // reaches 0 and goes on. A part that could not open its database is counted too,
                // so the last callback still comes to a decision.
                if (--gather->pending > 0)
                    return;
                if (!self || self->m_generation != generation || gather->failed)
                    return;
                const QVariantMap &answer = gather->answer;
                bool any = false;
                for (const char *g : {"artists", "albums", "tracks", "genres", "playlists"})
                    any = any || !answer.value(QLatin1String(g)).toList().isEmpty();
                // An empty map together with m_answered is what makes empty() true.
                self->m_found = any ? answer : QVariantMap();
                self->m_foundTerm = term;
                self->m_answered = true;
                emit self->foundChanged();
            });
    }
}

void FindModel::seeAll(const QString &kind)
{
    if (m_term.isEmpty() || kind.isEmpty())
        return;
    ++m_generation;
    m_allKind = kind;
    m_allRows.clear();
    m_allTotal = 0;
    m_pageBusy = false;
    emit allChanged();
    askPage();
}

void FindModel::more()
{
    // With 100 rows of 250 the next page is asked for at offset 100; at 250 rows nothing more is
    // asked. Before the first page arrives the total is 0, which also stops it.
    if (!m_allKind.isEmpty() && !m_pageBusy && m_allTotal > m_allRows.size())
        askPage();
}

void FindModel::closeAll()
{
    if (m_allKind.isEmpty())
        return;
    ++m_generation;
    closeAllQuietly();
    emit allChanged();
}

void FindModel::askPage()
{
    m_pageBusy = true;
    const QString term = m_term;
    const int generation = m_generation;
    const QString kind = m_allKind;
    const int offset = int(m_allRows.size());
    // Read here, on the GUI thread, because the job has no access to the library object.
    const QJsonArray playlists = kind == QLatin1String("playlists") ? matchingPlaylists() : QJsonArray();
    QPointer<FindModel> self(this);
    models::runInPool<QVariantMap>(
        "findall",
        [term, kind, offset, playlists](QSqlDatabase db) {
            return findquery::findAll(db, term, kind, 12, 100, offset, playlists, albumMapToJson, wallHiddenReady())
                .toVariantMap();
        },
        [self, generation, kind](bool opened, QVariantMap answer) {
            if (!self || self->m_generation != generation)
                return;
            self->m_pageBusy = false;
            if (!opened)
                return;
            const QVariantList rows = answer.value(kind).toList();
            // The rows of this group are single tracks, counted by trackHits; tracksTotal counts
            // albums.
            const QString totalKey = kind == QLatin1String("tracks") ? QStringLiteral("trackHits") : kind + QStringLiteral("Total");
            self->m_allRows += rows;
            // An empty page lowers the total to the rows held, which stops more() from asking
            // again. Otherwise the total is never less than the rows held: a count of 150 with 200
            // rows becomes 200.
            self->m_allTotal = rows.isEmpty() ? int(self->m_allRows.size())
                                              : std::max(answer.value(totalKey).toInt(), int(self->m_allRows.size()));
            emit self->allChanged();
        });
}
