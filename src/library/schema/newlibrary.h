// A library file made new at the last version in one transaction, instead of climbing every step
// of the ladder on an empty file (most of a new library's start-up). Its text is what the ladder
// leaves; tst_schemaladder holds the two equal and writes the text anew when a step changes it.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora {

// The statements the ladder's steps leave in a new file, meta's own table and its
// schema_version row left out.
const char *newLibrarySql();

// Whether the file holds nothing yet but an empty meta table (and SQLite's own tables).
bool isEmptyLibrary(const QSqlDatabase &db);

// Makes an empty file the library at currentSchemaVersion, anchors of the music folders in the
// settings included; all or nothing. False (the file left as it was, errorText set) when the
// file is not empty or a statement is refused.
bool createNewLibrary(QSqlDatabase &db, QString *errorText);

} // namespace velmora
