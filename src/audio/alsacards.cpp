#include "audio/alsacards.h"

#include <alsa/asoundlib.h>

namespace velmora {

AlsaCards::~AlsaCards() = default;

namespace {

struct CtlCloser
{
    void operator()(snd_ctl_t *ctl) const { snd_ctl_close(ctl); }
};
using CtlHandle = std::unique_ptr<snd_ctl_t, CtlCloser>;

struct HctlCloser
{
    void operator()(snd_hctl_t *hctl) const { snd_hctl_close(hctl); }
};
using HctlHandle = std::unique_ptr<snd_hctl_t, HctlCloser>;

CtlHandle openControl(int card)
{
    snd_ctl_t *ctl = nullptr;
    const QByteArray name = QByteArray("hw:") + QByteArray::number(card);
    if (snd_ctl_open(&ctl, name.constData(), 0) < 0)
        return {};
    return CtlHandle(ctl);
}

class SystemAlsaCards final : public AlsaCards
{
public:
    QList<int> cardIndexes() override
    {
        QList<int> cards;
        int card = -1;
        while (snd_card_next(&card) >= 0 && card >= 0)
            cards.append(card);
        return cards;
    }

    int indexOfId(const QString &cardId) override
    {
        return snd_card_get_index(cardId.toUtf8().constData());
    }

    QString cardName(int card) override
    {
        char *name = nullptr;
        if (snd_card_get_name(card, &name) < 0 || !name)
            return {};
        const QString text = QString::fromUtf8(name);
        free(name);
        return text;
    }

    QString cardIdText(int card) override
    {
        CtlHandle ctl = openControl(card);
        if (!ctl)
            return {};
        snd_ctl_card_info_t *info = nullptr;
        snd_ctl_card_info_alloca(&info);
        if (snd_ctl_card_info(ctl.get(), info) < 0)
            return {};
        const char *id = snd_ctl_card_info_get_id(info);
        return id ? QString::fromUtf8(id) : QString();
    }

    std::optional<QList<AlsaPcmEntry>> playbackDevices(int card) override
    {
        CtlHandle ctl = openControl(card);
        if (!ctl)
            return std::nullopt;
        QList<AlsaPcmEntry> devices;
        snd_pcm_info_t *info = nullptr;
        snd_pcm_info_alloca(&info);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl.get(), &device) >= 0 && device >= 0) {
            snd_pcm_info_set_device(info, unsigned(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, SND_PCM_STREAM_PLAYBACK);
            if (snd_ctl_pcm_info(ctl.get(), info) < 0)
                continue; // capture only
            const char *name = snd_pcm_info_get_name(info);
            devices.append({device, name ? QString::fromUtf8(name) : QString()});
        }
        return devices;
    }

    QMap<QString, bool> jackStates(int card) override
    {
        QMap<QString, bool> jacks;
        snd_hctl_t *raw = nullptr;
        const QByteArray name = QByteArray("hw:") + QByteArray::number(card);
        if (snd_hctl_open(&raw, name.constData(), 0) < 0)
            return jacks;
        HctlHandle hctl(raw);
        if (snd_hctl_load(hctl.get()) < 0)
            return jacks;
        snd_ctl_elem_info_t *info = nullptr;
        snd_ctl_elem_value_t *value = nullptr;
        snd_ctl_elem_info_alloca(&info);
        snd_ctl_elem_value_alloca(&value);
        for (snd_hctl_elem_t *elem = snd_hctl_first_elem(hctl.get()); elem;
             elem = snd_hctl_elem_next(elem)) {
            const char *elemName = snd_hctl_elem_get_name(elem);
            const QString text = elemName ? QString::fromUtf8(elemName) : QString();
            if (!text.endsWith(QLatin1String(" Jack")))
                continue;
            if (snd_hctl_elem_info(elem, info) < 0
                || snd_ctl_elem_info_get_type(info) != SND_CTL_ELEM_TYPE_BOOLEAN)
                continue;
            if (snd_hctl_elem_read(elem, value) < 0)
                continue;
            jacks.insert(text, snd_ctl_elem_value_get_boolean(value, 0) != 0);
        }
        return jacks;
    }
};

} // namespace

std::shared_ptr<AlsaCards> systemAlsaCards()
{
    return std::make_shared<SystemAlsaCards>();
}

} // namespace velmora
