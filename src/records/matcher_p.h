// The Matcher's own state, shared by the files that make up the class.
#pragma once
#include "records/matcher.h"
#include "records/namefolding.h"

#include <QtCore/QHash>

#include <memory>

#include <QtSql/QSqlQuery>

#include <initializer_list>

namespace velmora::mb {

// Prepares through the frame (or silently when label is null), binds by position and runs; false
// on any failure.
bool ask(QSqlQuery &q, const QString &statement, const char *label, std::initializer_list<QVariant> values);
// Counts a question to the album database that could not be asked or answered, on this thread.
void noteFailedQuestion();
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

    // The scripts whose Latin spellings identification tries; empty until the caller sets them.
    ScriptSet spellingScripts;
};

} // namespace velmora::mb
