// The numbered steps that bring library.db of any earlier shape up to date, and their runner.
// Each step runs in its own "BEGIN IMMEDIATE" transaction together with its schema_version stamp.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora {

using SchemaProgress = std::function<void(const QString &)>;
using SchemaStepFunction = bool (*)(QSqlDatabase &db, const SchemaProgress &progress);

struct SchemaStep
{
    int to;                  // the version the library reaches with this step
    const char *what;        // shown while it runs; the label of its log lines
    SchemaStepFunction run;  // or null
    const char *sql;         // or null
};

inline constexpr int currentSchemaVersion = 60;

// The ladder's rows, 1 to 60 in order.
const SchemaStep *schemaSteps();
int schemaStepCount();

bool runSchemaLadder(QSqlDatabase &db, const SchemaStep *steps, int count, int target,
                     const SchemaProgress *progress, int *fromVersion, QString *errorText,
                     const std::function<bool()> *stop);

// Several statements of one step: each runs only while everything before it succeeded.
struct StepChain
{
    bool *ok;
    QSqlDatabase &db;
    void exec(const QString &sql, const char *label);
    void execUtf8(const char *sql, const char *label) { exec(QString::fromUtf8(sql), label); }
    // Drop and create again, whatever ok holds; both results join ok.
    void recreateTrigger(const char *name, const QString &event, const QString &body);
    // Runs whatever ok holds; the result joins ok.
    void execAlways(const char *sql, const char *label);
};
QString queueFamiliesSql(const char *select);

// The step functions that are not one SQL text.
bool createBaseSchema(QSqlDatabase &db, const SchemaProgress &progress);
bool step13LeftoverRows(QSqlDatabase &db, const SchemaProgress &);
bool step15Families(QSqlDatabase &db, const SchemaProgress &);
bool step16BoxParts(QSqlDatabase &db, const SchemaProgress &);
bool step17BlurayFamilies(QSqlDatabase &db, const SchemaProgress &);
bool step18SoundPrints(QSqlDatabase &db, const SchemaProgress &);
bool step19StarColumns(QSqlDatabase &db, const SchemaProgress &);
bool step20Editions(QSqlDatabase &db, const SchemaProgress &);
bool step21Wall(QSqlDatabase &db, const SchemaProgress &);
bool step22AlbumArtists(QSqlDatabase &db, const SchemaProgress &);
bool step25SeveralNewest(QSqlDatabase &db, const SchemaProgress &);
bool step27PartsAgain(QSqlDatabase &db, const SchemaProgress &);
bool step29Apart(QSqlDatabase &db, const SchemaProgress &);
bool stepGenreDot(QSqlDatabase &db, const SchemaProgress &);
bool step32BoxAlbum(QSqlDatabase &db, const SchemaProgress &);
bool step33BoxFamilies(QSqlDatabase &db, const SchemaProgress &);
bool step34Works(QSqlDatabase &db, const SchemaProgress &);
bool step35Composers(QSqlDatabase &db, const SchemaProgress &);
bool step36ComposerShelf(QSqlDatabase &db, const SchemaProgress &);
bool step37Born(QSqlDatabase &db, const SchemaProgress &);
bool step38GuessWorks(QSqlDatabase &db, const SchemaProgress &);
bool step39SameRecord(QSqlDatabase &db, const SchemaProgress &);
bool step44RejudgeHints(QSqlDatabase &db, const SchemaProgress &);
bool step45YearFrom(QSqlDatabase &db, const SchemaProgress &);
bool step46NahWhy(QSqlDatabase &db, const SchemaProgress &);
bool step47BoxAsOne(QSqlDatabase &db, const SchemaProgress &);
bool step55HintAndShelfTables(QSqlDatabase &db, const SchemaProgress &);
bool step56RejudgeHints(QSqlDatabase &db, const SchemaProgress &);
bool step57ReguessWorks(QSqlDatabase &db, const SchemaProgress &);
bool step58AnchorLabel(QSqlDatabase &db, const SchemaProgress &);
bool step60WrittenPrint(QSqlDatabase &db, const SchemaProgress &);

bool createGenreHintTried(QSqlDatabase &db);
bool createShelfSeen(QSqlDatabase &db);
bool ensureAlbumArtistTable(QSqlDatabase &db);

namespace libint {
bool stepLocAnchors(QSqlDatabase &db, const SchemaProgress &);
bool stepLocPeople(QSqlDatabase &db, const SchemaProgress &);
bool stepLocChoices(QSqlDatabase &db, const SchemaProgress &);
bool stepLocRest(QSqlDatabase &db, const SchemaProgress &);
bool stepLocTracks(QSqlDatabase &db, const SchemaProgress &);
bool stepLocCovers(QSqlDatabase &db, const SchemaProgress &);
bool locKeysDone(QSqlDatabase &db);
bool locStepsDone(QSqlDatabase &db);
} // namespace libint

} // namespace velmora
