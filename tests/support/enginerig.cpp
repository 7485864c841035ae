/*
 * Builds an engine over a recording sink and keeps a plain pointer to the sink, so a test can read
 * what the engine wrote.
 */
#include "enginerig.h"

#include "audio/audioengine.h"

namespace velmora::test {

EngineRig::EngineRig(RecordingSink::Script script, const QString &device)
{
    auto owned = std::make_unique<RecordingSink>(std::move(script));
    // Taken before the move, which leaves owned null.
    sink = owned.get();
    engine = std::make_unique<AudioEngine>(std::move(owned));
    if (!device.isEmpty())
        engine->setDevice(device);
}

EngineRig::~EngineRig() = default;

RecordingSink::Script realTimeScript()
{
    RecordingSink::Script script;
    script.realTime = true;
    return script;
}

} // namespace velmora::test
