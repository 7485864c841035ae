// The "viz" message a phone draws its visualiser from: one reading of a Spectrum as bytes, with a
// beat mark when the Spectrum counted a beat since the frame before.
#pragma once
#include <QtCore/QByteArray>

class Spectrum;

namespace velmora {

struct VizReading
{
    float bands[16] = {};
    float level = 0;
    float meterL = 0;
    float meterR = 0;
    float agitation = 0;
    int beatCount = 0;
};

// What the Spectrum shows now; read on the GUI thread, where it analyses.
VizReading readSpectrum(const Spectrum &spectrum);

// A level of nominally 0..1 as 0..255: above 1 is 255, at or below 0 (or not a number) is 0.
int vizByte(double x);

// The compact JSON text {"t":"viz","b","l","m","a"[,"k"],"ts"}, its fields in this order, written
// once for every watcher. "k" is 1 when the reading's beat count differs from *beatSlot, which
// then takes it.
QByteArray vizFrameText(const VizReading &reading, int *beatSlot, qint64 ts);

} // namespace velmora
