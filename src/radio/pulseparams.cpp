/*
 * Turns a JSON text into the calibration used for measuring and planning. Parsing starts from the
 * built-in defaults and overwrites only the fields whose keys are present, so text that is not a
 * JSON object leaves all defaults in place. The process-wide copy is read once and then shared
 * unchanged.
 */
#include "radio/pulseparams.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

namespace velmora::radio {

namespace {

// A whole number of at least 1, or 0.
int wholePositive(const QJsonValue &v)
{
    const double d = v.toDouble(0);
    // The upper bound keeps the conversion to int in range. 44100 passes; 0, 44100.5 and text all
    // give 0, which the caller takes as a refusal.
    return d >= 1 && d <= 1e9 && std::floor(d) == d ? int(d) : 0;
}

} // namespace

PulseParams parsePulseParams(const QByteArray &json)
{
    PulseParams p;
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    auto real = [&](const char *key, double &field) {
        if (o.contains(QLatin1String(key)))
            field = o.value(QLatin1String(key)).toDouble(0);
    };
    auto whole = [&](const char *key, int &field) {
        // Fractions are cut toward zero, so 12.9 becomes 12.
        if (o.contains(QLatin1String(key)))
            field = int(std::trunc(o.value(QLatin1String(key)).toDouble(0)));
    };
    real("loudMean", p.loudMean);
    real("loudSd", p.loudSd);
    real("fluxMean", p.fluxMean);
    real("fluxSd", p.fluxSd);
    real("loudWeight", p.loudWeight);
    real("fluxWeight", p.fluxWeight);
    whole("step", p.step);
    whole("plateau", p.plateau);
    whole("windowSecs", p.windowSecs);
    whole("measureBudget", p.measureBudget);
    // The frame divides every measurement: a rate or hop of 0, or a fraction, is refused.
    const PulseParams defaults;
    // Both names set the same field and "sampleRate" comes last, so it decides when both are
    // present.
    for (const char *key : {"rate", "sampleRate"}) {
        if (o.contains(QLatin1String(key))) {
            const int rate = wholePositive(o.value(QLatin1String(key)));
            p.sampleRate = rate > 0 ? rate : defaults.sampleRate;
        }
    }
    if (o.contains(QLatin1String("hopSamples"))) {
        const int hop = wholePositive(o.value(QLatin1String("hopSamples")));
        p.hopSamples = hop > 0 ? hop : defaults.hopSamples;
    }
    return p;
}

const PulseParams &pulseParams()
{
    // C++ runs a static's initializer once even when several threads arrive together. If the
    // resource cannot be opened, the defaults apply.
    static const PulseParams params = [] {
        QFile file(QStringLiteral(":/data/pulse.json"));
        return file.open(QIODevice::ReadOnly) ? parsePulseParams(file.readAll()) : PulseParams{};
    }();
    return params;
}

int pulseStep() { return pulseParams().step; }
int pulsePlateau() { return pulseParams().plateau; }
int pulseMeasureBudget() { return pulseParams().measureBudget; }

} // namespace velmora::radio
