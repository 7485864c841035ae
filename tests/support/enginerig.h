// The engine as the engine tests build it: over a recording output that they can script and read.
#pragma once
#include "recordingsink.h"

#include <QtCore/QString>

#include <memory>

class AudioEngine;

namespace velmora::test {

struct EngineRig
{
    // An engine over a recording output with this script, set to the device unless it is empty.
    explicit EngineRig(RecordingSink::Script script = {}, const QString &device = QString());
    ~EngineRig();

    RecordingSink *sink = nullptr; // owned by the engine
    std::unique_ptr<AudioEngine> engine;
};

// A script whose writes block like a card's.
RecordingSink::Script realTimeScript();

} // namespace velmora::test
