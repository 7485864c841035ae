#include "spectrum.h"

#include "audio/audiotap.h"

#include <algorithm>
#include <cmath>

Spectrum::Spectrum(velmora::AudioTap *tap, QObject *parent) : QObject(parent), m_tap(tap), m_timer(this)
{
    for (int i = 0; i < 1024; ++i) {
        m_hann[i] = i == 0 ? 0.0f : float(0.5 * (1.0 - std::cos(2 * M_PI * i / 1023.0)));
        int r = 0;
        for (int b = 0; b < 10; ++b)
            if (i & (1 << b))
                r |= 1 << (9 - b);
        m_bitReverse[i] = r;
    }
    for (int k = 0; k < 512; ++k) {
        m_cos[k] = float(std::cos(2 * M_PI * k / 1024.0));
        m_sin[k] = float(std::sin(2 * M_PI * k / 1024.0));
    }
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Spectrum::analyse);
}

void Spectrum::retainUi()
{
    ++m_uiRetainCount;
    updateActive();
}

void Spectrum::releaseUi()
{
    if (m_uiRetainCount > 0)
        --m_uiRetainCount;
    updateActive();
}

void Spectrum::setRemoteWanted(bool wanted)
{
    if (wanted == m_remoteWanted)
        return;
    m_remoteWanted = wanted;
    updateActive();
}

QVariantList Spectrum::bandList() const
{
    QVariantList out;
    out.reserve(16);
    for (float b : m_bands)
        out.append(double(b));
    return out;
}

int Spectrum::analysisRate() const
{
    return m_tap ? m_tap->analysisRate() : 0;
}

void Spectrum::updateActive()
{
    const bool wanted = m_uiRetainCount >= 1 || m_remoteWanted;
    if (wanted == m_active)
        return;
    m_active = wanted;
    if (m_tap)
        m_tap->enabled.store(wanted);
    if (wanted) {
        m_timer.start();
    } else {
        m_timer.stop();
        std::fill(std::begin(m_bands), std::end(m_bands), 0.0f);
        std::fill(std::begin(m_previousRaw), std::end(m_previousRaw), 0.0f);
        m_needle[0] = m_needle[1] = m_needleVelocity[0] = m_needleVelocity[1] = 0;
        m_gain = 1.0f;
        m_fluxAverage = m_level = 0;
        m_agitation = 0.35f;
        m_levelAverage = m_fluxNormAverage = m_beatAverage = 0;
        m_ticksSinceBeat = 0;
        m_beat = false;
        Q_EMIT updated();
    }
    Q_EMIT activeChanged();
}

void Spectrum::layoutBands(int rate)
{
    const double top = 0.45 * rate;
    const double base = top < 5000 ? top / 40.0 : 125.0;
    int minimum = 1;
    for (int j = 0; j <= 16; ++j) {
        const int bin = int(40.0 * std::pow(base, j / 16.0) * 1024.0 / rate + 0.5);
        if (bin < minimum) {
            m_edges[j] = minimum;
            ++minimum;
        } else {
            m_edges[j] = std::min(bin, 511);
            minimum = m_edges[j] + 1;
        }
    }
}

void Spectrum::stepNeedles(bool haveSamples)
{
    const float inputs[2] = {m_tap && haveSamples ? m_tap->leftLevel() : 0.0f, m_tap && haveSamples ? m_tap->rightLevel() : 0.0f};
    for (int c = 0; c < 2; ++c) {
        float target = 0;
        if (haveSamples && m_tap && inputs[c] >= 1e-6f)
            target = std::clamp(float((20.0 * std::log10(double(inputs[c])) + 36.0) / 36.0), 0.0f, 1.0f);
        m_needleVelocity[c] += (121.0f * (target - m_needle[c]) - 19.8f * m_needleVelocity[c]) / 60.0f;
        m_needle[c] += m_needleVelocity[c] / 60.0f;
        if (m_needle[c] < 0)
            m_needle[c] = 0;
        else if (m_needle[c] > 1.05f)
            m_needle[c] = 1.05f;
    }
}

void Spectrum::analyse()
{
    if (!m_tap || m_tap->analysisRate() <= 0)
        return;
    const int rate = m_tap->analysisRate();
    if (rate != m_bandRate) {
        m_bandRate = rate;
        layoutBands(rate);
    }
    int16_t samples[1024];
    const int n = m_tap->latest(samples, 1024);
    if (n == 0) {
        for (float &b : m_bands)
            b *= 0.85f;
        m_level *= 0.85f;
        m_beat = false;
        stepNeedles(false);
        Q_EMIT updated();
        return;
    }
    stepNeedles(true);
    for (int i = 0; i < 1024 - n; ++i)
        m_re[i] = 0;
    std::fill(std::begin(m_im), std::end(m_im), 0.0f);
    double squares = 0;
    for (int i = 0; i < n; ++i) {
        const float x = samples[i] / 32768.0f;
        squares += double(x) * double(x);
        m_re[1024 - n + i] = x * m_hann[1024 - n + i];
    }
    const double rms = std::sqrt(squares / n);
    m_level = rms < 1e-6 ? 0.0f : std::clamp(float((20.0 * std::log10(rms) + 60.0) / 60.0), 0.0f, 1.0f);

    for (int i = 0; i < 1024; ++i) {
        const int j = m_bitReverse[i];
        if (i < j) {
            std::swap(m_re[i], m_re[j]);
            std::swap(m_im[i], m_im[j]);
        }
    }
    for (int span = 2; span <= 1024; span <<= 1) {
        const int half = span / 2;
        const int step = 1024 / span;
        for (int group = 0; group < 1024; group += span) {
            for (int j = 0; j < half; ++j) {
                const float wr = m_cos[j * step], wi = -m_sin[j * step];
                const int a = group + j, b = a + half;
                const float tr = wr * m_re[b] - wi * m_im[b];
                const float ti = wr * m_im[b] + wi * m_re[b];
                m_re[b] = m_re[a] - tr;
                m_im[b] = m_im[a] - ti;
                m_re[a] += tr;
                m_im[a] += ti;
            }
        }
    }

    float raw[16];
    float m = 0;
    for (int k = 0; k < 16; ++k) {
        const int lo = m_edges[k];
        const int hi = std::max(m_edges[k + 1], lo + 1);
        double sum = 0;
        if (lo <= 511)
            for (int bin = lo; bin < hi && bin <= 511; ++bin)
                sum += double(m_re[bin]) * m_re[bin] + double(m_im[bin]) * m_im[bin];
        raw[k] = lo > 511 ? 0.0f : float(std::sqrt(sum) / 512.0);
        m = std::max(m, raw[k]);
    }
    if (m > 1e-5f) {
        const float target = 0.9f / m;
        const float speed = m_gain > target ? 0.2f : 0.01f;
        m_gain += (target - m_gain) * speed;
        m_gain = std::clamp(m_gain, 0.1f, 1000.0f);
    }
    for (int k = 0; k < 16; ++k) {
        const float v = m_gain * raw[k];
        const float value = v < 1e-4f ? 0.0f : std::clamp(float((20.0 * std::log10(double(v)) + 45.0) / 45.0), 0.0f, 1.0f);
        m_bands[k] = std::max(0.85f * m_bands[k], value);
    }

    float flux = 0;
    for (int k = 0; k < 4; ++k) {
        flux += std::max(0.0f, raw[k] - m_previousRaw[k]);
        m_previousRaw[k] = raw[k];
    }
    ++m_ticksSinceBeat;
    m_beat = flux > 1.6f * m_fluxAverage && m_ticksSinceBeat > 11 && flux > 1e-5f;
    if (m_beat) {
        ++m_beatCount;
        m_ticksSinceBeat = 0;
    }
    m_fluxAverage += 0.02f * (flux - m_fluxAverage);

    m_levelAverage += (m_level - m_levelAverage) / 240.0f;
    m_fluxNormAverage += (std::min(40.0f * flux, 1.0f) - m_fluxNormAverage) / 240.0f;
    m_beatAverage += ((m_beat ? 1.0f : 0.0f) - m_beatAverage) / 240.0f;
    const float beatTerm = 0.45f * std::clamp(m_beatAverage * 60.0f / 3.0f, 0.0f, 1.0f);
    m_agitation = std::clamp(0.25f * m_levelAverage + 0.3f * m_fluxNormAverage + beatTerm, 0.0f, 1.0f);
    Q_EMIT updated();
}
