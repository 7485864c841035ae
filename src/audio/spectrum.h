// What the visualisers, the needle meters and the phones show of what plays: 16 bands, a level, a
// beat with a running count, how agitated the music is, and two needles with a VU needle's
// inertia; worked out every 16 ms from one analysis tap, and only while somebody watches.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtCore/QVariantList>

namespace velmora {
class AudioTap;
}

class Spectrum : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(QVariantList bands READ bandList NOTIFY updated)
    Q_PROPERTY(double level READ levelValue NOTIFY updated)
    Q_PROPERTY(bool beat READ beatNow NOTIFY updated)
    Q_PROPERTY(double agitation READ agitationValue NOTIFY updated)
    Q_PROPERTY(int analysisRate READ analysisRate NOTIFY updated)
    Q_PROPERTY(double meterL READ meterLeft NOTIFY updated)
    Q_PROPERTY(double meterR READ meterRight NOTIFY updated)

public:
    // tap may be null; it is not owned.
    explicit Spectrum(velmora::AudioTap *tap, QObject *parent = nullptr);

    Q_INVOKABLE void retainUi();
    Q_INVOKABLE void releaseUi();
    void setRemoteWanted(bool wanted);

    bool isActive() const { return m_active; }
    QVariantList bandList() const;
    const float *bandValues() const { return m_bands; }
    double levelValue() const { return m_level; }
    bool beatNow() const { return m_beat; }
    double agitationValue() const { return m_agitation; }
    int analysisRate() const;
    double meterLeft() const { return m_needle[0]; }
    double meterRight() const { return m_needle[1]; }
    int beatCount() const { return m_beatCount; }
    // The FFT bins that bound the 16 bands at the tap's rate.
    const int *bandEdges() const { return m_edges; }

    // One tick, as the timer runs it (tests call it directly).
    void analyse();

Q_SIGNALS:
    void updated();
    void activeChanged();

private:
    void updateActive();
    void layoutBands(int rate);
    void stepNeedles(bool haveSamples);

    velmora::AudioTap *m_tap;
    QTimer m_timer;
    bool m_active = false;
    int m_uiRetainCount = 0;
    bool m_remoteWanted = false;
    int m_bandRate = 0;
    int m_edges[17] = {};
    float m_hann[1024];
    float m_re[1024];
    float m_im[1024];
    int m_bitReverse[1024];
    float m_cos[512];
    float m_sin[512];
    float m_bands[16] = {};
    float m_previousRaw[4] = {};
    float m_gain = 1.0f;
    float m_fluxAverage = 0;
    float m_level = 0;
    float m_agitation = 0.35f;
    float m_levelAverage = 0, m_fluxNormAverage = 0, m_beatAverage = 0;
    bool m_beat = false;
    int m_ticksSinceBeat = 0;
    int m_beatCount = 0;
    float m_needle[2] = {0, 0};
    float m_needleVelocity[2] = {0, 0};
};
