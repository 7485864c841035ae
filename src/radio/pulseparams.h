// The pulse's calibration and limits, read once per process from ":/data/pulse.json" over the
// built-in defaults.
#pragma once
#include <QtCore/QByteArray>

namespace velmora::radio {

struct PulseParams
{
    double loudMean = -12.58;  // dBFS, mean loudness of the reference library
    double loudSd = 4.59;
    double fluxMean = 11.75;   // percent
    double fluxSd = 4.42;
    double loudWeight = 0.45;
    double fluxWeight = 0.55;
    int step = 12;             // largest pulse step between consecutive tracks
    int plateau = 18;          // how far from the seed's pulse an evening may go
    int windowSecs = 60;
    int sampleRate = 22050;    // of the mono measuring format
    int hopSamples = 1024;
    int measureBudget = 1;     // new measurements per planning round
};

// The parameters a pulse file's text gives over the defaults. A key present with a value that is
// not a number sets its field to 0; a sample rate or hop that is not a whole number of at least 1
// would void the measuring frame and keeps the default.
PulseParams parsePulseParams(const QByteArray &json);

// The process-wide parameters, loaded on first use from any thread.
const PulseParams &pulseParams();
int pulseStep();
int pulsePlateau();
int pulseMeasureBudget();

} // namespace velmora::radio
