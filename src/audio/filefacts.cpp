#include "audio/filefacts.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

QString channelWording(int channels)
{
    switch (channels) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    case 5:
        return QStringLiteral("5.0");
    case 6:
        return QStringLiteral("5.1");
    default:
        return QStringLiteral("%1ch").arg(channels);
    }
}

double firstNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("(\\d+(?:\\.\\d+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

QString numberText(double value)
{
    if (value == std::floor(value) && std::fabs(value) < 9.0e15)
        return QString::number(qint64(value));
    return QString::number(value, 'f', 1);
}

namespace {

QStringList distinctNonEmpty(const QStringList &values)
{
    QStringList out;
    for (const QString &v : values) {
        if (!v.isEmpty() && !out.contains(v))
            out.append(v);
    }
    return out;
}

} // namespace

QString rangeText(const QStringList &values)
{
    const QStringList distinct = distinctNonEmpty(values);
    if (distinct.isEmpty())
        return {};
    if (distinct.size() == 1)
        return distinct.first();
    const QString unit = distinct.first().section(QLatin1Char(' '), -1);
    double low = 0, high = 0;
    bool first = true;
    for (const QString &v : distinct) {
        const double n = firstNumber(v);
        if (n < 0 || v.count(QLatin1Char(' ')) != 1 || v.section(QLatin1Char(' '), -1) != unit)
            return distinct.join(QStringLiteral(", "));
        low = first ? n : std::min(low, n);
        high = first ? n : std::max(high, n);
        first = false;
    }
    return QStringLiteral("%1–%2 %3").arg(numberText(low), numberText(high), unit);
}

namespace velmora::facts {

namespace {

bool isLossyCodec(int id)
{
    switch (id) {
    case AV_CODEC_ID_AMR_NB:
    case AV_CODEC_ID_AMR_WB:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_COOK:
    case AV_CODEC_ID_MUSEPACK7:
    case AV_CODEC_ID_ATRAC3:
    case AV_CODEC_ID_MUSEPACK8:
    case AV_CODEC_ID_SPEEX:
    case AV_CODEC_ID_WMAVOICE:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_ATRAC3P:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_AAC_LATM:
    case AV_CODEC_ID_OPUS:
        return true;
    default:
        return false;
    }
}

bool isDsdCodec(int id)
{
    return id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_MSBF
           || id == AV_CODEC_ID_DSD_LSBF_PLANAR || id == AV_CODEC_ID_DSD_MSBF_PLANAR;
}

QString codecName(const CodecFacts &f)
{
    const QString &d = f.decoderName;
    const QString &p = f.profileName;
    if (d == QLatin1String("dca")) {
        if (p.contains(QLatin1String("MA")))
            return QStringLiteral("DTS-HD MA");
        if (p.contains(QLatin1String("HD")))
            return QStringLiteral("DTS-HD");
        if (p.contains(QLatin1String("DTS:X")))
            return QStringLiteral("DTS:X");
        return QStringLiteral("DTS");
    }
    if (d == QLatin1String("truehd"))
        return p.contains(QLatin1String("Atmos")) ? QStringLiteral("Dolby TrueHD · Atmos")
                                                  : QStringLiteral("Dolby TrueHD");
    if (d == QLatin1String("eac3"))
        return p.contains(QLatin1String("Atmos")) ? QStringLiteral("Dolby Digital Plus · Atmos")
                                                  : QStringLiteral("Dolby Digital Plus");
    if (d == QLatin1String("ac3"))
        return QStringLiteral("Dolby Digital");
    if (d == QLatin1String("mlp"))
        return QStringLiteral("MLP");
    if (d.startsWith(QLatin1String("pcm_bluray")) || d.startsWith(QLatin1String("pcm_dvd")))
        return QStringLiteral("LPCM");
    if (d.startsWith(QLatin1String("pcm_")))
        return QStringLiteral("PCM");
    if (d.startsWith(QLatin1String("wmalossless")))
        return QStringLiteral("WMA Lossless");
    if (d.startsWith(QLatin1String("wmapro")))
        return QStringLiteral("WMA Pro");
    if (d.startsWith(QLatin1String("wmav")))
        return QStringLiteral("WMA");
    if (d == QLatin1String("ape"))
        return QStringLiteral("Monkey's Audio");
    if (d == QLatin1String("wavpack"))
        return QStringLiteral("WavPack");
    if (d == QLatin1String("vorbis"))
        return QStringLiteral("Vorbis");
    if (d == QLatin1String("opus"))
        return QStringLiteral("Opus");
    if (d == QLatin1String("musepack7") || d == QLatin1String("musepack8"))
        return QStringLiteral("Musepack");
    switch (f.codecId) {
    case AV_CODEC_ID_AAC:
        if (p.contains(QLatin1String("HE-AACv2")))
            return QStringLiteral("AAC (HE v2)");
        if (p.contains(QLatin1String("HE")))
            return QStringLiteral("AAC (HE)");
        return QStringLiteral("AAC");
    case AV_CODEC_ID_MP3:
        return QStringLiteral("MP3");
    case AV_CODEC_ID_MP2:
        return QStringLiteral("MP2");
    case AV_CODEC_ID_MP1:
        return QStringLiteral("MP1");
    default:
        return d.toUpper();
    }
}

// An MP3's first frame tells VBR (a Xing or VBRI header) from CBR (an Info header).
QString mp3Detail(const QString &path, int64_t kbps)
{
    const QString plain = kbps > 0 ? QStringLiteral("%1 kbps").arg(kbps) : QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return plain;
    const QByteArray head = f.read(10);
    qint64 skip = 0;
    if (head.size() == 10 && head.startsWith("ID3")) {
        const auto b = [&head](int i) { return qint64(uchar(head[i]) & 0x7F); };
        skip = ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)) + 10;
        if (uchar(head[5]) & 0x10)
            skip += 10;
    }
    if (!f.seek(skip))
        return plain;
    const QByteArray data = f.read(4096);
    int sync = -1;
    for (int i = 0; i + 1 < data.size(); ++i) {
        if (uchar(data[i]) == 0xFF && uchar(data[i + 1]) >= 0xE0) {
            sync = i;
            break;
        }
    }
    if (sync < 0)
        return plain;
    const QByteArray frame = data.mid(sync, 200);
    if (frame.contains("Xing") || frame.contains("VBRI"))
        return kbps > 0 ? QStringLiteral("VBR ~%1 kbps").arg(kbps) : QStringLiteral("VBR");
    if (frame.contains("Info"))
        return kbps > 0 ? QStringLiteral("%1 kbps CBR").arg(kbps) : QString();
    return plain;
}

struct InterruptState
{
    const std::atomic<int> *watched = nullptr;
    int ticket = 0;
    int64_t deadlineUs = 0;
};

int interruptCallback(void *opaque)
{
    const auto *s = static_cast<const InterruptState *>(opaque);
    if (s->watched && s->watched->load() != s->ticket)
        return 1;
    return av_gettime_relative() > s->deadlineUs ? 1 : 0;
}

struct FormatCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecContextFreer
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};

} // namespace

CodecInfo wordCodec(const CodecFacts &f)
{
    CodecInfo info;
    info.name = codecName(f);
    if (f.codecId == AV_CODEC_ID_DTS)
        info.lossy = !(f.hasContext && f.profileName.contains(QLatin1String("MA")));
    else
        info.lossy = isLossyCodec(f.codecId);
    if (!info.lossy) {
        info.detail = QStringLiteral("%1-bit").arg(f.bitsPerSample);
        return info;
    }
    const int64_t kbps = (f.bitrate + 500) / 1000;
    if (f.codecId == AV_CODEC_ID_MP3)
        info.detail = mp3Detail(f.path, kbps);
    else if (kbps > 0)
        info.detail = QStringLiteral("%1 kbps").arg(kbps);
    return info;
}

CodecInfo codecWording(const AVFormatContext *format, const AVStream *stream, const AVCodec *decoder,
                       const AVCodecContext *codecContext, const QString &path, int bitsPerSample)
{
    CodecFacts f;
    f.decoderName = decoder ? QString::fromLatin1(decoder->name) : QString();
    f.codecId = decoder ? int(decoder->id)
                        : (stream && stream->codecpar ? int(stream->codecpar->codec_id) : 0);
    f.hasContext = codecContext != nullptr;
    if (codecContext) {
        const char *profile = avcodec_profile_name(AVCodecID(f.codecId), codecContext->profile);
        f.profileName = profile ? QString::fromLatin1(profile) : QString();
    }
    f.bitrate = stream && stream->codecpar && stream->codecpar->bit_rate > 0
                    ? stream->codecpar->bit_rate
                    : (format ? format->bit_rate : 0);
    f.path = path;
    f.bitsPerSample = bitsPerSample;
    return wordCodec(f);
}

QVariantMap fileFacts(const QString &path, int limitMs, const std::atomic<int> *watchedTicket,
                      int ticket)
{
    InterruptState interrupt;
    interrupt.watched = watchedTicket;
    interrupt.ticket = ticket;
    interrupt.deadlineUs = av_gettime_relative() + int64_t(limitMs) * 1000;

    AVFormatContext *raw = avformat_alloc_context();
    if (!raw)
        return {};
    raw->interrupt_callback.callback = &interruptCallback;
    raw->interrupt_callback.opaque = &interrupt;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return {}; // the context was freed by the failed open
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return {};
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return {};
    const AVStream *stream = format->streams[index];
    std::unique_ptr<AVCodecContext, CodecContextFreer> context(avcodec_alloc_context3(decoder));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return {};

    QVariantMap facts;
    if (isDsdCodec(int(decoder->id))) {
        const int64_t r = context->sample_rate; // bytes per second per channel
        facts.insert(QStringLiteral("codec"), QStringLiteral("DSD%1").arg(r * 8 / 44100));
        facts.insert(QStringLiteral("lossy"), false);
        facts.insert(QStringLiteral("enc"), QStringLiteral("1-bit DSD"));
        facts.insert(QStringLiteral("rate"),
                     QStringLiteral("%1 MHz").arg(QString::number(r * 8 / 1000000.0, 'f', 1)));
    } else {
        int bits = context->bits_per_raw_sample;
        if (bits < 1)
            bits = av_get_bytes_per_sample(context->sample_fmt) * 8;
        const CodecInfo info =
            codecWording(format.get(), stream, decoder, context.get(), path, bits);
        facts.insert(QStringLiteral("codec"), info.name);
        facts.insert(QStringLiteral("lossy"), info.lossy);
        facts.insert(QStringLiteral("enc"), info.detail);
        const int rate = context->sample_rate;
        if (rate > 0) {
            const QString khz = rate % 1000 == 0 ? QString::number(rate / 1000)
                                                 : QString::number(rate / 1000.0, 'f', 1);
            facts.insert(QStringLiteral("rate"), QStringLiteral("%1 kHz").arg(khz));
        }
    }
    const int channels = context->ch_layout.nb_channels;
    if (channels > 0)
        facts.insert(QStringLiteral("chan"), channelWording(channels));
    return facts;
}

QStringList distinctPaths(const QStringList &paths)
{
    return distinctNonEmpty(paths);
}

QVariantMap mergeFacts(const QStringList &rates, const QStringList &encodings,
                       const QStringList &channels)
{
    QVariantMap facts;
    facts.insert(QStringLiteral("rate"), rangeText(rates));

    QStringList bitTexts, rateTexts;
    for (const QString &e : encodings) {
        if (e.endsWith(QLatin1String("-bit")) || e.endsWith(QLatin1String("DSD")))
            bitTexts.append(QString(e).replace(QLatin1String("-bit"), QLatin1String(" bit")));
        else
            rateTexts.append(e);
    }
    // "16 bit" and "24 bit" make the range "16–24 bit", which reads "16–24-bit" once joined back.
    const QString bitText =
        rangeText(bitTexts).replace(QLatin1String(" bit"), QLatin1String("-bit"));

    QString rateText;
    const QStringList distinctRates = distinctNonEmpty(rateTexts);
    if (distinctRates.size() == 1) {
        rateText = distinctRates.first();
    } else if (!distinctRates.isEmpty()) {
        int count = 0;
        double sum = 0, low = 0, high = 0;
        bool allVbr = true;
        for (const QString &v : rateTexts) {
            if (!v.startsWith(QLatin1String("VBR")))
                allVbr = false;
            const double n = firstNumber(v);
            if (n <= 0)
                continue;
            low = count == 0 ? n : std::min(low, n);
            high = count == 0 ? n : std::max(high, n);
            sum += n;
            ++count;
        }
        if (count > 0 && allVbr)
            rateText = QStringLiteral("VBR ~%1 kbps").arg(std::llround(sum / count));
        else if (count > 0)
            rateText = QStringLiteral("%1–%2 kbps").arg(numberText(low), numberText(high));
        else
            rateText = allVbr ? QStringLiteral("VBR") : distinctRates.join(QStringLiteral(", "));
    }
    QStringList enc;
    if (!bitText.isEmpty())
        enc.append(bitText);
    if (!rateText.isEmpty())
        enc.append(rateText);
    facts.insert(QStringLiteral("enc"), enc.join(QStringLiteral(", ")));
    facts.insert(QStringLiteral("chan"), distinctNonEmpty(channels).join(QStringLiteral(", ")));
    return facts;
}

QVariantMap collectFileFacts(const QStringList &paths, int ticket,
                             const std::atomic<int> &factsTicket, bool *superseded)
{
    *superseded = false;
    QElapsedTimer timer;
    timer.start();
    QStringList rates, encodings, channels;
    int withFacts = 0;
    for (const QString &path : paths) {
        if (factsTicket.load() != ticket) {
            *superseded = true;
            return {};
        }
        // A large album on a slow drive answers from its first files.
        if (withFacts > 0 && timer.elapsed() > 8000)
            break;
        const QVariantMap f = fileFacts(path, 5000, &factsTicket, ticket);
        if (f.isEmpty())
            continue;
        ++withFacts;
        for (auto [key, list] : {std::pair<const char *, QStringList *>{"rate", &rates},
                                 {"enc", &encodings},
                                 {"chan", &channels}}) {
            const QString v = f.value(QLatin1String(key)).toString();
            if (!v.isEmpty())
                list->append(v);
        }
    }
    // A request that replaced this one while its last file was read gets no stale answer.
    if (factsTicket.load() != ticket) {
        *superseded = true;
        return {};
    }
    if (withFacts == 0)
        return {};
    return mergeFacts(rates, encodings, channels);
}

} // namespace velmora::facts
