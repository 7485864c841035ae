// Whether two versions share a mastering, from their loudness numbers, and the words the versions
// list says it in: a short note beside the version and a longer one in its explanation.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace velmora::loud {

struct LoudNumbers
{
    double lufs = 0;
    double lra = 0;
    int dr = -1;
    bool dsd = false;
    bool lossy = false;
};

struct MasteringNote
{
    QString kind; // "same" or "diff"; empty without a judgement
    QString label;
    QString detail;
};

// A version row's badge and one of its numbers maps ("lufs", "lra", "dr").
LoudNumbers loudNumbers(const QVariantMap &row, const QVariantMap &numbers);
MasteringNote masteringNote(const LoudNumbers &reference, const LoudNumbers &here);
// label names the reference in the sentence ("A", "this album").
QString masteringText(const LoudNumbers &reference, const LoudNumbers &here, bool wholeAlbums, const QString &label);

} // namespace velmora::loud
