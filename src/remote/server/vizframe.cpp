#include "vizframe.h"

#include "audio/spectrum.h"

#include <cmath>

namespace velmora {

VizReading readSpectrum(const Spectrum &spectrum)
{
    VizReading r;
    const float *bands = spectrum.bandValues();
    for (int i = 0; i < 16; ++i)
        r.bands[i] = bands[i];
    r.level = float(spectrum.levelValue());
    r.meterL = float(spectrum.meterLeft());
    r.meterR = float(spectrum.meterRight());
    r.agitation = float(spectrum.agitationValue());
    r.beatCount = spectrum.beatCount();
    return r;
}

int vizByte(double x)
{
    if (x > 1)
        return 255;
    if (x > 0)
        return int(x * 255 + 0.5);
    // Also a NaN, which compares false with everything.
    return 0;
}

QByteArray vizFrameText(const VizReading &reading, int *beatSlot, qint64 ts)
{
    QByteArray out;
    out.reserve(160);
    out += "{\"t\":\"viz\",\"b\":[";
    for (int i = 0; i < 16; ++i) {
        if (i)
            out += ',';
        out += QByteArray::number(vizByte(reading.bands[i]));
    }
    out += "],\"l\":" + QByteArray::number(vizByte(reading.level));
    out += ",\"m\":[" + QByteArray::number(vizByte(reading.meterL)) + ',' + QByteArray::number(vizByte(reading.meterR));
    out += "],\"a\":" + QByteArray::number(vizByte(reading.agitation));
    if (reading.beatCount != *beatSlot) {
        out += ",\"k\":1";
        *beatSlot = reading.beatCount;
    }
    out += ",\"ts\":" + QByteArray::number(ts) + '}';
    return out;
}

} // namespace velmora
