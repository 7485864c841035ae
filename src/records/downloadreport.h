// What a step of the album-database download tells the listener, and the counts it keeps in the
// settings. The download object posts each report to the GUI thread; tests record them.
#pragma once
#include <QtCore/QString>

namespace velmora::mb {

class DownloadReport
{
public:
    virtual ~DownloadReport() = default;
    virtual void sayStage(const QString &text) = 0;
    virtual void sayProgress(qint64 have, qint64 total) = 0;
    // Ends the job; a failure offers "Check for newer".
    virtual void sayFinished(bool ok, const QString &text) = 0;
    // Ends the job with a failure that no button can mend.
    virtual void sayFinishedNoButton(const QString &text) = 0;
};

// A download that arrived damaged: counted in mb/damagedDownloads, and mb/target goes so that the
// next run fetches the catalogue afresh.
void noteDamagedDownload();
// The sentence for a damaged download, sharper once damage repeats.
QString damagedText();
// Putting a database in place failed once more: counted in mb/placeFails.
void notePlaceFailure();

} // namespace velmora::mb
