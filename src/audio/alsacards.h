// What ALSA knows of the sound cards: the walk over cards, their control interfaces and jack
// controls. The output list and the device lookup ask through this so tests can stand in cards
// (ALSA finds cards only under /dev/snd, which test machines do not have).
#pragma once
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <memory>
#include <optional>

namespace velmora {

struct AlsaPcmEntry
{
    int device = 0;
    QString name; // the PCM's own name, may be empty
};

class AlsaCards
{
public:
    virtual ~AlsaCards();
    // Card indexes in ALSA's order (snd_card_next from -1 until it fails or gives a negative index).
    virtual QList<int> cardIndexes() = 0;
    // snd_card_get_index of a card id text; negative when no card has it.
    virtual int indexOfId(const QString &cardId) = 0;
    // snd_card_get_name; empty when ALSA gives none.
    virtual QString cardName(int card) = 0;
    // The short id text of the card's control interface; empty when it cannot be read.
    virtual QString cardIdText(int card) = 0;
    // The card's playback PCM devices in device order; nullopt when its control interface does
    // not open. Capture-only devices are left out.
    virtual std::optional<QList<AlsaPcmEntry>> playbackDevices(int card) = 0;
    // Boolean controls whose names end in " Jack", by name; a later one of a name wins. Empty when
    // the high-level control interface cannot be opened or loaded.
    virtual QMap<QString, bool> jackStates(int card) = 0;
};

// The cards of this computer, asked through libasound.
std::shared_ptr<AlsaCards> systemAlsaCards();

} // namespace velmora
