/*
 * Holds a borrowed pointer to the audio sink and the sound-later flag, which setting a null sink
 * leaves unchanged.
 */
#include "host/audio_sink.h"

namespace host {
namespace {
AudioSink* installedSink = nullptr;
bool sinkLater = false;
}  // namespace

void setAudioSink(AudioSink* sink) {
  installedSink = sink;
  if (sink) sinkLater = false;
}
AudioSink* audioSink() { return installedSink; }

void setSoundLater(bool later) { sinkLater = later; }
bool soundLater() { return sinkLater; }

}  // namespace host
