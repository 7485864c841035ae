// Kept apart so that programs which hand the engine an output of their own do not pull in ALSA.
#include "audio/audioengine.h"

AudioEngine::AudioEngine(QObject *parent)
    : AudioEngine(velmora::makeAudioSink(), parent)
{
}
