// Small helpers for tests that open a Library in their own temporary home.
#pragma once
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

#include <memory>

class Library;
class QTemporaryDir;

namespace velmora::test::lib {

// The GUI thread's connection to library.db.
QSqlDatabase gui();

// Runs one statement with bound values; fails the test when it does not run.
void run(const QString &sql, const QVariantList &values = {});

// The first column of the first row, or the text "<no row>".
QVariant value(const QString &sql, const QVariantList &values = {});

// Every row the statement gives, its columns joined by "|", a NULL written as nullText; the single
// row "<failed>" when the statement does not run.
QStringList rowsOf(const QString &sql, const QVariantList &values = {}, const QString &nullText = QStringLiteral("NULL"));

// Every album's sleeve and its embedded-picture mark, keyed by the folder below root:
// "cover|mark", the cover shown as a path below root, "cache:<suffix>" for a cached picture, or empty.
QMap<QString, QString> coversBelow(const QString &root);

// A mount table of one root file system without a UUID, so an anchor stands for its own folder.
void useRootOnlyMounts(const QTemporaryDir &dir);

// Removes library.db with its write-ahead files.
void removeLibraryFiles();

// A start below dir for a test of its own library: a mount table of one root file system, no
// library file and no settings yet.
void startBelow(const QTemporaryDir &dir);

// A library opened on the test's thread, its first tidy done.
std::unique_ptr<Library> openTidied();

// A new library for the next Library the test opens: no library file, no settings, no anchors,
// and search indexes that are not known to be current.
void startFromNothing();

// Every row of every table of the library, each table's rows sorted, for before/after comparisons.
QStringList dumpTables(const QSqlDatabase &db);

} // namespace velmora::test::lib
