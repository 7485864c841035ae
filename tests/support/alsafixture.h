// Stand-ins for a computer's sound hardware, for the audio output tests: an ALSA configuration of
// the test's own (every "hw:C,D" goes to a PCM named velmora_cardC_devD that the test defines),
// cards for the output list, sysfs and /proc trees, a fake pactl, and a capture of log lines.
#pragma once
#include "audio/alsacards.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <optional>

namespace velmora::test {

class AlsaFixture
{
public:
    AlsaFixture();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // One PCM definition in ALSA's configuration syntax, e.g. "velmora_card0_dev0 { ... }".
    void definePcm(const QString &nameAndBody);
    // A PCM of the test plugin (type velmoratest) with the given settings; its frames go to
    // file(name + ".raw") and its open attempts to file(name + ".opens").
    void defineCard(const QString &pcmName, const QString &settings = QString());
    // Writes the configuration under a fresh file name (so ALSA reloads it) and points
    // ALSA_CONFIG_PATH at it.
    bool install();

    QByteArray readFile(const QString &name) const;
    int openCount(const QString &pcmName) const;

    // A sysfs card link: <root>/sys/class/sound/card<card>/device to a USB interface folder
    // whose parent device has the given ids (serial left out when empty).
    void makeUsbCard(int card, const QString &port, const QString &vendor, const QString &product,
                     const QString &serial);
    // A non-USB card link (a PCI device).
    void makePciCard(int card);
    // /proc/asound/card<c>/pcm<d>p/sub0/status and /proc/<pid>/comm under the root.
    void makeStatus(int card, int device, const QByteArray &status);
    void makeComm(qint64 pid, const QByteArray &comm);

    // A program named pactl in its own folder, put first on PATH; its body is a shell script.
    void installPactl(const QString &script);
    // PATH without any pactl.
    void hidePactl();

private:
    QTemporaryDir m_dir;
    QStringList m_definitions;
    int m_generation = 0;
};

struct FakeCard
{
    int index = 0;
    QString id;
    QString name;
    std::optional<QList<AlsaPcmEntry>> pcms; // nullopt: the control interface does not open
    QMap<QString, bool> jacks;
};

class FakeCards final : public AlsaCards
{
public:
    explicit FakeCards(QList<FakeCard> cards) : m_cards(std::move(cards)) {}
    QList<int> cardIndexes() override;
    int indexOfId(const QString &cardId) override;
    QString cardName(int card) override;
    QString cardIdText(int card) override;
    std::optional<QList<AlsaPcmEntry>> playbackDevices(int card) override;
    QMap<QString, bool> jackStates(int card) override;

private:
    const FakeCard *find(int card) const;
    QList<FakeCard> m_cards;
};

// The card wrote the music first, then at most the zero padding of its last period; why not in *why.
bool startsWithThenSilence(const QByteArray &written, const QByteArray &music, QString *why);

// Collects every log line while it lives (and passes them on).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    QStringList matching(const QString &fragment) const;

private:
    QStringList m_lines;
};

// A session bus of the test's own, with DBUS_SESSION_BUS_ADDRESS pointing at it.
class SessionBus
{
public:
    SessionBus();
    ~SessionBus();
    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    qint64 m_pid = 0;
    QString m_address;
    QString m_error;
    QByteArray m_previousAddress;
};

} // namespace velmora::test
