#include "host/audio_sink.h"

namespace host {
namespace {
AudioSink* installedSink = nullptr;
}

void setAudioSink(AudioSink* sink) { installedSink = sink; }
AudioSink* audioSink() { return installedSink; }

}  // namespace host
