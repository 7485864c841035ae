/*
 * Records commands as lines of text and changes just enough state for a user interface to react. A
 * command is noted first and its state set afterwards, so a listener to callsChanged still sees
 * the state from before the command. The request methods are not noted; they answer through the
 * event loop with values the test has set, so a test must let events run before it can see a
 * reply.
 */
#include "enginedouble.h"

namespace velmora::test {

// Tests compare these lines as text, so the wording and the order of arguments in each caller
// matter.
void EngineDouble::note(const QString &call)
{
    calls << call;
    emit callsChanged();
}

// Each file gets a length of 240000 ms, whatever the range asked for. The position keeps its old
// value until seek, at or reset changes it.
void EngineDouble::play(const QString &path, qlonglong startMs, qlonglong endMs)
{
    note(QStringLiteral("play %1 %2 %3").arg(path).arg(startMs).arg(endMs));
    heldFile = path;
    playing = true;
    paused = false;
    duration = 240000;
    emit playingChanged();
    emit durationChanged();
}

void EngineDouble::playDsdFile(const QString &path) { note(QStringLiteral("playDsd %1").arg(path)); }

// Like the other disc and DSD starts, this only leaves a note: playing stays as it was, and a test
// that needs it sets it itself.
void EngineDouble::playSacd(const QString &iso, int area, int track)
{
    note(QStringLiteral("playSacd %1 %2 %3").arg(iso).arg(area).arg(track));
}

void EngineDouble::queueNext(const QString &path, qlonglong startMs, qlonglong endMs)
{
    note(QStringLiteral("queueNext %1 %2 %3").arg(path).arg(startMs).arg(endMs));
}

void EngineDouble::queueNextDsdFile(const QString &path) { note(QStringLiteral("queueNextDsd %1").arg(path)); }

void EngineDouble::queueNextSacd(const QString &iso, int area, int track)
{
    note(QStringLiteral("queueNextSacd %1 %2 %3").arg(iso).arg(area).arg(track));
}

void EngineDouble::clearQueue() { note(QStringLiteral("clearQueue")); }

// The held file is kept, so openFiles still names it while paused.
void EngineDouble::pause()
{
    note(QStringLiteral("pause"));
    playing = false;
    paused = true;
    emit playingChanged();
}

void EngineDouble::resume()
{
    note(QStringLiteral("resume"));
    playing = true;
    paused = false;
    emit playingChanged();
}

// Clears both flags, which is enough to empty openFiles, though the held file's name remains.
void EngineDouble::stop()
{
    note(QStringLiteral("stop"));
    playing = paused = false;
    emit playingChanged();
}

// The position is taken as given, without a check against the duration.
void EngineDouble::seek(qlonglong ms)
{
    note(QStringLiteral("seek %1").arg(ms));
    position = ms;
    emit positionChanged();
}

void EngineDouble::setDevice(const QString &id)
{
    note(QStringLiteral("setDevice %1").arg(id));
    currentDevice = id;
    emit deviceChanged();
}

// The list is copied now, so a change to devices before the event loop runs does not alter this
// answer. With this as context, the queued call is dropped if the object is destroyed first.
void EngineDouble::listDevicesLater()
{
    const QVariantList list = devices;
    QMetaObject::invokeMethod(this, [this, list] { emit devicesListed(list); }, Qt::QueuedConnection);
}

void EngineDouble::answerDop(int answer) { note(QStringLiteral("answerDop %1").arg(answer)); }

// Unlike the device list, fileFacts is read when the answer goes out, so a test can still change
// it after the request. The paths are ignored.
void EngineDouble::requestFileFacts(const QStringList &, int ticket)
{
    QMetaObject::invokeMethod(this, [this, ticket] { emit fileFactsReady(ticket, fileFacts); }, Qt::QueuedConnection);
}

// With neither an image nor a Blu-ray disc named, the answer is an empty list and -1. Otherwise
// discWays and discWayChosen are captured at the time of the request.
void EngineDouble::requestWays(const QString &iso, const QString &bdDisc, int, int ticket)
{
    const QVariantList ways = iso.isEmpty() && bdDisc.isEmpty() ? QVariantList() : discWays;
    const int chosen = iso.isEmpty() && bdDisc.isEmpty() ? -1 : discWayChosen;
    QMetaObject::invokeMethod(this, [this, ticket, ways, chosen] { emit waysReady(ticket, ways, chosen); }, Qt::QueuedConnection);
}

void EngineDouble::requestBlurayRecords(const QString &disc, int ticket)
{
    const QVariantList records = disc.isEmpty() ? QVariantList() : discRecords;
    QMetaObject::invokeMethod(this, [this, ticket, records] { emit blurayRecordsReady(ticket, records); }, Qt::QueuedConnection);
}

void EngineDouble::setDvdAudioChoice(const QString &iso, int index)
{
    note(QStringLiteral("setDvdAudioChoice %1 %2").arg(iso).arg(index));
}

void EngineDouble::setBlurayChoice(const QString &disc, int record, int index)
{
    note(QStringLiteral("setBlurayChoice %1 %2 %3").arg(disc).arg(record).arg(index));
}

void EngineDouble::setDvdAudioChoiceKey(const QString &iso, const QString &key)
{
    note(QStringLiteral("setDvdAudioChoiceKey %1 %2").arg(iso, key));
}

void EngineDouble::setBlurayChoiceKey(const QString &disc, int record, const QString &key)
{
    note(QStringLiteral("setBlurayChoiceKey %1 %2 %3").arg(disc).arg(record).arg(key));
}

void EngineDouble::playDvdAudio(const QString &iso, int track)
{
    note(QStringLiteral("playDvdAudio %1 %2").arg(iso).arg(track));
}

void EngineDouble::playBluray(const QString &disc, int record, int track)
{
    note(QStringLiteral("playBluray %1 %2 %3").arg(disc).arg(record).arg(track));
}

// The note is written before the mode is stored, and dsdMode returns the new value from then on.
void EngineDouble::setDsdMode(const QString &device, const QString &mode)
{
    note(QStringLiteral("setDsdMode %1 %2").arg(device, mode));
    dsdModes.insert(device, mode);
    emit dsdModeChanged();
}

void EngineDouble::noteDeviceChosen(const QString &device) { note(QStringLiteral("noteDeviceChosen %1").arg(device)); }

// Playback, format details, stored modes and notes are cleared, but the answers a test has
// prepared, the device and the output settings stay. A test that changed those must put them back
// itself.
void EngineDouble::reset()
{
    calls.clear();
    heldFile.clear();
    dsdModes.clear();
    formatInfo.clear();
    fmtRate.clear();
    fmtPath.clear();
    fmtEnc.clear();
    fmtChan.clear();
    fmtLossy = false;
    statusLevel = 1;
    dopFirstTime = false;
    emit statusChanged();
    playing = paused = false;
    position = duration = 0;
    emit playingChanged();
    emit callsChanged();
}

// Only positionChanged is emitted, so a listener to playingChanged does not hear that playing was
// set. The paused flag is left alone.
void EngineDouble::at(qlonglong ms)
{
    playing = true;
    position = ms;
    emit positionChanged();
}

} // namespace velmora::test
