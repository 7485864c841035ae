// The outputs: their list and order, the remembered good one, what each can take, and how each
// plays DSD.
#include "audio/audioengine.h"

#include "common/crashrecord.h"
#include "common/settings.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

using velmora::ChannelRates;
using velmora::DeviceCaps;

// Turns a device id into the tail of a settings key: letters and digits stay, any other character
// becomes "_", so "hw:1,0" gives "hw_1_0". The use counts, learned capabilities, DSD modes and
// seen DoP rates are stored under keys built this way, so a change to the mapping would lose what
// is already saved.
QString AudioEngine::deviceKeyPart(const QString &deviceId)
{
    QString out;
    out.reserve(deviceId.size());
    for (const QChar c : deviceId) {
        const ushort u = c.unicode();
        const bool asciiAlnum = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        // Surrogate halves are neither letters nor numbers, so a character outside the BMP
        // becomes two "_".
        const bool wideAlnum = u > 0x7f && !c.isSurrogate() && c.isLetterOrNumber();
        out.append(asciiAlnum || wideAlnum ? c : QChar(u'_'));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Output list and preferred output

QVariantList AudioEngine::listDevices()
{
    QString keep;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        keep = lastGoodDevice;
    }
    // The sink is asked after the lock is released, so a slow listing does not hold up other users
    // of engineMutex.
    QList<velmora::OutputDevice> outs = sink->devices(keep);
    QHash<QString, int> counts;
    {
        // Counts are read once up front, so the sort comparator below needs no settings access.
        velmora::Settings s;
        for (const auto &d : outs)
            counts.insert(d.id, s.value(QStringLiteral("audio/used_") + deviceKeyPart(d.id), 0).toInt());
    }
    // Most used first. The sort has to be stable so that outputs with equal counts keep the sink's
    // order: counts 0, 3, 3 put the second output first, then the third, then the first.
    std::stable_sort(outs.begin(), outs.end(), [&](const velmora::OutputDevice &a, const velmora::OutputDevice &b) {
        return counts.value(a.id) > counts.value(b.id);
    });
    QVariantList list;
    for (const auto &d : outs) {
        list.append(QVariantMap{{QStringLiteral("id"), d.id},
                                {QStringLiteral("name"), d.name},
                                {QStringLiteral("category"), d.category},
                                {QStringLiteral("route"), d.route},
                                {QStringLiteral("note"), d.note}});
    }
    return list;
}

// Runs listDevices() on a worker thread and delivers the result through devicesListed. One listing
// runs at a time; requests arriving meanwhile are folded into a single rerun, however many there
// were.
void AudioEngine::listDevicesLater()
{
    bool expected = false;
    if (!listingBusy.compare_exchange_strong(expected, true)) {
        listAgain.store(true);
        return;
    }
    // The previous worker may have ended but still be joinable, and assigning to a joinable
    // std::thread terminates the program.
    if (listingThread.joinable())
        listingThread.join();
    listingThread = std::thread([this] {
        // Listing opens every sound card through its driver; a crash there is recorded too.
        velmora::platform::ensureAltSignalStack();
        QVariantList list = listDevices();
        // On shutdown the result is dropped and nothing more is posted to this object.
        if (quitting.load()) {
            listingBusy.store(false);
            return;
        }
        QMetaObject::invokeMethod(this, [this, list] {
            emit devicesListed(list);
            // Cleared before the rerun check, because listDevicesLater() would otherwise find the
            // flag still set and merely set listAgain once more.
            listingBusy.store(false);
            if (listAgain.exchange(false))
                listDevicesLater();
        }, Qt::QueuedConnection);
    });
}

// Returns the remembered output if it is in the current list, otherwise "default". The memory
// itself is left alone, so an output that is absent now is preferred again once it reappears.
QString AudioEngine::preferredDevice()
{
    QString remembered;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        remembered = lastGoodDevice;
    }
    if (remembered.isEmpty() || remembered == QLatin1String("default"))
        return QStringLiteral("default");
    // The lock must be released by here: listDevices() takes engineMutex itself.
    const QVariantList list = listDevices();
    for (const QVariant &v : list) {
        if (v.toMap().value(QStringLiteral("id")).toString() == remembered)
            return remembered;
    }
    return QStringLiteral("default");
}

// Adds one to the use count by which listDevices() sorts.
void AudioEngine::noteDeviceChosen(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return;
    velmora::Settings s;
    const QString key = QStringLiteral("audio/used_") + deviceKeyPart(deviceId);
    s.setValue(key, s.value(key, 0).toInt() + 1);
}

// Forgets the remembered output after its second counted failure. Failures of any other device are
// ignored, and so is everything while nothing is remembered.
void AudioEngine::noteOpenFailed()
{
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        if (lastGoodDevice.isEmpty() || lastGoodDevice != currentDeviceId)
            return;
        // The first failure raises the counter to 1 and returns; the second makes it 2 and falls
        // through to the reset.
        if (++lastGoodFailures < 2)
            return;
        lastGoodDevice.clear();
        lastGoodFailures = 0;
    }
    velmora::Settings s;
    s.remove(QStringLiteral("audio/lastGoodDevice"));
}

bool AudioEngine::outputSupportsChannels(int channels)
{
    return sink->supportsChannels(currentDevice(), channels);
}

// ---------------------------------------------------------------------------------------------
// Learned capabilities

static QString joinRates(const QList<qint32> &list)
{
    QStringList parts;
    for (const qint32 r : list)
        parts.append(QString::number(r));
    return parts.join(u',');
}

// Reverse of joinRates(). Empty text gives an empty list, since empty parts are skipped.
static QList<qint32> parseIntList(const QString &text)
{
    QList<qint32> out;
    const QStringList parts = text.split(u',', Qt::SkipEmptyParts);
    for (const QString &p : parts)
        out.append(p.toInt()); // 0 when not a number
    return out;
}

// Writes capabilities in the form parseCaps() reads, for example
// "v2;shared=0;ch=2;c2=p16:44100,48000/p32:44100/dsd:". learnCaps() also compares these texts to
// detect a change, so a new field has to be added here and in parseCaps() or it is neither saved
// nor noticed.
QString AudioEngine::capsText(const DeviceCaps &caps)
{
    QString text = QStringLiteral("v2;shared=%1;ch=%2").arg(caps.shared() ? 1 : 0).arg(caps.maxChannels());
    const auto &rates = caps.rates();
    for (auto it = rates.cbegin(); it != rates.cend(); ++it) {
        text += QStringLiteral(";c%1=p16:%2/p32:%3/dsd:%4")
                    .arg(it.key())
                    .arg(joinRates(it.value().p16), joinRates(it.value().p32), joinRates(it.value().dsd));
    }
    return text;
}

DeviceCaps AudioEngine::parseCaps(const QString &text)
{
    DeviceCaps caps;
    // A missing setting or text in another layout returns before setProbed(true), which capsFor()
    // takes as nothing learned yet.
    if (!text.startsWith(QLatin1String("v2;")))
        return caps;
    const QStringList parts = text.split(u';');
    for (const QString &part : parts) {
        const int eq = part.indexOf(u'=');
        const QString name = eq < 0 ? part : part.left(eq);
        const QString value = eq < 0 ? QString() : part.mid(eq + 1);
        if (name == QLatin1String("shared")) {
            // "shared" and "ch" are matched before the general "c" prefix; otherwise "ch" would be
            // read as a channel entry with the number "h", which converts to 0.
            caps.setShared(value == QLatin1String("1"));
        } else if (name == QLatin1String("ch")) {
            caps.setMaxChannels(value.toInt());
        } else if (name.startsWith(u'c') && name.size() > 1) {
            // One entry per channel count: "c2=p16:44100/p32:/dsd:" gives two channels with one
            // 16-bit rate and two empty lists. Unknown list names are skipped.
            ChannelRates cr;
            const QStringList lists = value.split(u'/');
            for (const QString &piece : lists) {
                const int colon = piece.indexOf(u':');
                const QString listName = colon < 0 ? piece : piece.left(colon);
                const QString content = colon < 0 ? QString() : piece.mid(colon + 1);
                if (listName == QLatin1String("p16"))
                    cr.p16 = parseIntList(content);
                else if (listName == QLatin1String("p32"))
                    cr.p32 = parseIntList(content);
                else if (listName == QLatin1String("dsd"))
                    cr.dsd = parseIntList(content);
            }
            caps.setChannelRates(name.mid(1).toInt(), cr);
        }
    }
    caps.setProbed(true);
    return caps;
}

// Looks in the memory cache first, then in the settings, and never touches the device. Callers
// must check probed() on the result.
DeviceCaps AudioEngine::capsFor(const QString &device)
{
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        auto it = capsCache.find(device);
        if (it != capsCache.end())
            return it->second;
    }
    QString text;
    {
        velmora::Settings s;
        text = s.value(QStringLiteral("audio/caps_") + deviceKeyPart(device)).toString();
    }
    DeviceCaps caps = parseCaps(text);
    // An unprobed result is not cached, so the next call looks in the settings again.
    if (!caps.probed())
        return caps;
    std::lock_guard<std::mutex> lock(engineMutex);
    // Settings were read without the lock, so learnCaps() may have stored fresher values by now;
    // emplace does not overwrite them.
    capsCache.emplace(device, caps); // an entry that appeared meanwhile stays
    return caps;
}

// Falls back to asking the device when nothing is known. Unlike in probeCaps(), the answer is not
// stored here, and it can itself be unprobed.
DeviceCaps AudioEngine::capsOrProbe(const QString &device)
{
    DeviceCaps caps = capsFor(device);
    if (!caps.probed())
        caps = sink->probe(device);
    return caps;
}

// Updates the cache at once, so capsFor() sees the new values immediately, while the settings
// write and capsChanged are queued to this object's thread. Learning the same values again causes
// neither.
void AudioEngine::learnCaps(const QString &device, const DeviceCaps &caps)
{
    const QString text = capsText(caps);
    bool unchanged = false;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        auto it = capsCache.find(device);
        if (it != capsCache.end()) {
            unchanged = capsText(it->second) == text;
            it->second = caps;
        } else {
            capsCache.emplace(device, caps);
        }
    }
    if (unchanged)
        return;
    QMetaObject::invokeMethod(this, [this, device, text] {
        velmora::Settings s;
        s.setValue(QStringLiteral("audio/caps_") + deviceKeyPart(device), text);
        qInfo().noquote() << QStringLiteral("[caps]") << device << text;
        emit capsChanged();
    }, Qt::QueuedConnection);
}

void AudioEngine::probeCaps(const QString &device)
{
    const DeviceCaps caps = sink->probe(device);
    // An unsuccessful probe is not stored, so it cannot replace capabilities learned earlier.
    if (caps.probed())
        learnCaps(device, caps);
    else
        qInfo().noquote() << QStringLiteral("[caps]") << device
                          << QStringLiteral("busy or absent now — will learn it at the next play");
}

// ---------------------------------------------------------------------------------------------
// DSD mode and the DoP question

QString AudioEngine::dsdMode(const QString &deviceId)
{
    // The "default" output is reported as "auto" whatever the settings hold.
    if (deviceId == QLatin1String("default"))
        return QStringLiteral("auto");
    velmora::Settings s;
    return s.value(QStringLiteral("audio/dsdmode_") + deviceKeyPart(deviceId), QStringLiteral("auto")).toString();
}

void AudioEngine::setDsdMode(const QString &deviceId, const QString &mode)
{
    {
        velmora::Settings s;
        const QString part = deviceKeyPart(deviceId);
        s.setValue(QStringLiteral("audio/dsdmode_") + part, mode);
        // After a later switch back to DoP the first play at each rate is pointed out again.
        if (mode != QLatin1String("dop"))
            s.remove(QStringLiteral("audio/dopseen_") + part);
    }
    emit dsdModeChanged();
}

// Returns true the first time a rate is seen on a device and records it. The setting is a
// space-separated list: after 176400 and 352800 it reads "176400 352800", and asking for either
// again returns false. setDsdMode() empties it when the mode leaves "dop".
bool AudioEngine::noteDopRate(const QString &deviceId, int dopRate)
{
    if (deviceId.isEmpty() || dopRate <= 0)
        return false;
    velmora::Settings s;
    const QString key = QStringLiteral("audio/dopseen_") + deviceKeyPart(deviceId);
    QStringList parts = s.value(key).toString().split(u' ', Qt::SkipEmptyParts);
    const QString rate = QString::number(dopRate);
    if (parts.contains(rate))
        return false;
    parts.append(rate);
    s.setValue(key, parts.join(u' '));
    return true;
}

void AudioEngine::answerDop(int answer)
{
    // Negative values mean "no answer" in answerDopFor() and are left to the timeout.
    if (answer != 0 && answer != 1)
        return;
    QString device;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        device = dopQuestionDevice;
    }
    if (!device.isEmpty())
        answerDopFor(device, answer);
}

// Closes the open question for a device: 1 is yes, 0 is no, negative means the time ran out. Yes
// and no are saved as the DSD mode; a timeout leaves the saved mode as it was.
void AudioEngine::answerDopFor(const QString &deviceId, int answer)
{
    bool stillDop = false;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        // An answer that comes after the question was closed, or that belongs to another device,
        // is dropped here.
        if (dopQuestionDevice != deviceId)
            return;
        dopQuestion.clear();
        dopQuestionDevice.clear();
        stillDop = playState.load() != 0 && fmtPath == QLatin1String("DoP") && currentDeviceId == deviceId;
        // askDop() refuses devices in this set, so an unanswered question is not repeated. A
        // timeout after the music has moved on does not count.
        if (answer < 0 && stillDop)
            dopTimedOut.insert(deviceId);
    }
    // Invalidates the running timer, which compares its own number with this one.
    ++dopQuestionSeq;
    if (answer == 1)
        setDsdMode(deviceId, QStringLiteral("dop"));
    else if (answer >= 0)
        setDsdMode(deviceId, QStringLiteral("pcm"));
    emit dopQuestionChanged();
    const QString word = answer == 1   ? QStringLiteral("yes")
                         : answer >= 0 ? QStringLiteral("no")
                         : stillDop    ? QStringLiteral("none")
                                       : QStringLiteral("none (the music had moved on)");
    qInfo().noquote() << QStringLiteral("[audio] DoP answer for") << deviceId << QStringLiteral("answer=") + word;
    // Sent last, so a handler that reads the mode after a "no" already finds "pcm".
    if (answer != 1 && stillDop)
        emit dopWantsPcm(deviceId);
}

// Starts the wait for an answer, replacing any earlier one. If this call takes number 5 and an
// answer raises the counter to 6, the timer fires with 5, sees the mismatch and does nothing.
void AudioEngine::armDopTimeout(const QString &deviceId)
{
    const int seq = ++dopQuestionSeq;
    QTimer::singleShot(dopTimeoutMs, Qt::CoarseTimer, this, [this, deviceId, seq] {
        if (dopQuestionSeq != seq)
            return;
        // In this state the question does not expire; a full new wait begins instead.
        if (playState.load() == 2) {
            armDopTimeout(deviceId);
            return;
        }
        answerDopFor(deviceId, -1);
    });
}

// Tries to open the output for DoP and, if no question is open for this device, raises one while
// the music plays. True means the DoP output is open; false means this play does not go out as
// DoP.
bool AudioEngine::askDop(const QString &deviceId, int dopRate, int channels)
{
    QString keep;
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        if (dopTimedOut.contains(deviceId))
            return false;
        keep = lastGoodDevice;
        pending = dopQuestionDevice == deviceId;
    }
    const DeviceCaps caps = capsFor(deviceId);
    if (caps.probed()) {
        // Known capabilities can rule DoP out without opening anything: at 176400 Hz in stereo, a
        // device whose two-channel p32 list holds 44100 and 96000 is refused. An unprobed device
        // passes, and the open below decides.
        if (caps.shared() || !caps.rates().contains(channels) || !caps.rates().value(channels).p32.contains(dopRate))
            return false;
    }
    // The name is needed just for a new question or notice, so the costly device listing is
    // skipped while one is pending.
    auto displayName = [&] {
        QString name = QStringLiteral("your DAC");
        if (!pending) {
            const QList<velmora::OutputDevice> outs = sink->devices(keep);
            for (const auto &d : outs) {
                if (d.id == deviceId) {
                    name = d.name;
                    break;
                }
            }
        }
        return name;
    };
    if (startedFromRemote.load() && !pending) {
        qInfo().noquote() << QStringLiteral("[audio] DoP question for") << deviceId
                          << QStringLiteral("waits: started from a remote, PCM for now");
        {
            std::lock_guard<std::mutex> lock(engineMutex);
            // The notice is shown once per device; later remote starts return false quietly.
            if (dopWaitAnnounced.contains(deviceId))
                return false;
            dopWaitAnnounced.insert(deviceId);
        }
        const QString name = displayName();
        QMetaObject::invokeMethod(this, [this, name] { emit dopWaitsForDesktop(name); }, Qt::QueuedConnection);
        return false;
    }
    // Looked up before the open below, because listing opens the sound cards itself.
    const QString name = displayName();
    // DoP packs 16 DSD bits and an 8-bit marker into each 24-bit sample, carried here in 32-bit
    // words. The rate is therefore the DSD rate divided by 16: 2822400 gives 176400.
    velmora::OutputFormat f;
    f.kind = 0;
    f.rate = dopRate;
    f.channels = channels;
    f.bits = 32;
    f.validBits = 24;
    f.dop = true;
    // Opening comes before the question is recorded, so a failed open leaves no question behind.
    if (sink->open(deviceId, f, true) == velmora::OpenResult::Failed)
        return false;
    if (!pending) {
        {
            // Both fields are set before dopQuestionChanged is queued, so its handlers find them
            // filled in.
            std::lock_guard<std::mutex> lock(engineMutex);
            dopQuestion = name;
            dopQuestionDevice = deviceId;
        }
        QMetaObject::invokeMethod(this, [this, deviceId] {
            emit dopQuestionChanged();
            armDopTimeout(deviceId);
        }, Qt::QueuedConnection);
        qInfo().noquote() << QStringLiteral("[audio] DoP question for") << deviceId << QStringLiteral("at") << dopRate
                          << QStringLiteral("Hz (the music plays as DoP)");
        return true;
    }
    // The pending flag was read before the open, and the question may have been answered or timed
    // out since, so it is checked again.
    bool stillPending = false;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        stillPending = dopQuestionDevice == deviceId;
    }
    if (stillPending) {
        // Another play during an open question restarts the wait rather than asking twice.
        QMetaObject::invokeMethod(this, [this, deviceId] { armDopTimeout(deviceId); }, Qt::QueuedConnection);
        return true;
    }
    // The question was closed meanwhile, so the saved mode decides whether the opened DoP output
    // is kept or dropped.
    if (dsdMode(deviceId) == QLatin1String("dop"))
        return true;
    sink->drop();
    sink->reportXruns();
    return false;
}
