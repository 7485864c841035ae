// The Matcher's own state, shared by the files that make up the class.
#pragma once
#include "records/matcher.h"
#include "records/namefolding.h"

#include <QtCore/QHash>

#include <memory>

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <initializer_list>
#include <unordered_map>

namespace velmora::mb {

// Prepares through the frame (or silently when label is null), binds by position and runs; false
// on any failure.
bool ask(QSqlQuery &q, const QString &statement, const char *label, std::initializer_list<QVariant> values);
// After a question's rows were read: a row that could not be read (a damaged page) ends them early,
// which would pass for fewer answers; the question then counts as failed. False then.
bool rowsReadWhole(const QSqlQuery &q);
// A row that a sound file always has and this one lacks: a seek through a damaged page finds
// nothing and says nothing, so the question counts as failed on damage.
void noteMissingRow(const QString &what);
// Runs a prepared question; a failure counts as a failed question.
bool askPrepared(QSqlQuery &q);
// Finishes a statement of Matcher::askAgain when the reading of its rows ends, counting a reading
// cut short.
class AskedAgain
{
public:
    explicit AskedAgain(QSqlQuery *query)
        : m_query(query)
    {
    }
    ~AskedAgain()
    {
        if (m_query) {
            rowsReadWhole(*m_query);
            m_query->finish();
        }
    }
    AskedAgain(const AskedAgain &) = delete;
    AskedAgain &operator=(const AskedAgain &) = delete;
    QSqlQuery *operator->() const { return m_query; }
    QSqlQuery &operator*() const { return *m_query; }
    explicit operator bool() const { return m_query != nullptr; }

private:
    QSqlQuery *m_query;
};

// Counts a question to the album database that could not be asked or answered, on this thread.
void noteFailedQuestion();
// The same, keeping the error when it says the file is damaged (Matcher::damageSeen).
void noteFailedQuestion(const QSqlError &error);
// A new Matcher of the thread starts without the damage an earlier one met.
void forgetDamageSeen();
// A release row read as (id, gid, artist, title, ntracks, date, art, ...).
Match matchOfReleaseRow(const QSqlQuery &q);

struct Matcher::Private
{
    QString connectionName;
    QString path;
    QString openError;
    bool open = false;
    bool wordBag = false;
    bool boxIndexReady = false;
    bool boxIndexWanted = false;
    bool lengthsIndexReady = false;
    bool lengthsIndexWanted = false;

    // People and works: built on first use, then only read by the owning thread.
    mutable std::unique_ptr<ComposerLexicon> composers;
    // Format names by id, read once per Matcher on first need.
    QHash<int, QString> formatNames;
    bool formatNamesLoaded = false;

    // The statements of askAgain by their text; used by the owning thread only.
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements;

    // The scripts whose Latin spellings identification tries; empty until the caller sets them.
    ScriptSet spellingScripts;
};

} // namespace velmora::mb
