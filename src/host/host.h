#pragma once
// The machine a program runs on, put together once, here: the one place that decides between
// real and virtual time, and so between a window and a headless run, and starts a recording.
//
// The seam to the platform. Everything in src/host/ is shared by every platform; one platform
// host, src/host/<platform>/ (chosen by the build, DEMO_HOST), adds what only it can do:
//   platform.h      the table startHost receives (thisPlatform()): whether it has real time at all,
//                   its clock of each kind, its stop events and the window (presenter.h: a Presenter,
//                   host/pc/machine.h: probe, open/close, show a scanned-out RGB picture, pump
//                   events: keys into keyBufferPush, close requests into requestStop; the title),
//                   installed here under the machine; the head comment there lists what each
//                   platform implements and refuses
//   audio_device.h  openAudioDevice / audioDevicePresent: the audio output of real time (the kit's)
// A platform without threads (the browser) has no real time: it runs on a virtual clock of its
// own, whose advanceTo waits for the audio's play position, and it hands the kit its audio queue
// as the audio sink (audio_sink.h), which tells the kit how far ahead to mix.
#include <functional>
#include <string>
#include <vector>

#include "host/capture/encoder_settings.h"
#include "host/pc/machine.h"
#include "host/platform.h"

namespace host {

struct HostSetup {
  std::string dataDir;     // the folder whose data/ the show reads (useDataFolder); empty: found
  std::string title = "afterglow";  // the window's
  bool headless = false;   // no window: virtual time
  std::string record;      // record the run into this file (virtual time); empty: none
  int recordWidth = 0, recordHeight = 0;  // the recording's frame size; 0: 640x400
  int recordFps = 0;                      // the recording's frame rate; 0: the refresh rate
  RecordQuality recordQuality = RecordQuality::High;
  // How much louder the recording's sound is made (asked once the data folder is in use); none:
  // the show's sound as it is.
  std::function<double()> recordGainDb;
  // What the recorded file says of itself (title, artist, tool), the chapter title of each of the
  // show's phases (empty: not a chapter), and its cover, 320x200 RGB, asked once the data folder
  // is in use (empty: none).
  FileMetadata recordMetadata;
  std::function<std::string(const std::string& phase)> chapterTitle;
  std::function<std::vector<std::uint8_t>()> recordCover;
  double seekSeconds = 0;  // start at this show time: run there in virtual time, unseen and unheard
  // The show's expected length in seconds (0: unknown), worked out from the data folder on; asked
  // for only where something shows it: a recording (raw file sizes), a seek (refused at or past
  // the end), the progress line on a terminal.
  std::function<double()> showSeconds;
  DisplayOptions display;  // the presenter is chosen here
  bool rawConsole = false;
  int soundRate = 44100;   // the recording's sound rate
  void (*onStop)() = nullptr;  // runs on a stop request (window closed, Ctrl+C); does not return
};

struct HostRun {
  bool virtualTime = false;
};

// Sets the machine up as asked and arranges for stopHost at exit. Without a display a windowed
// run says so on stderr and runs headless. False, with `error`, when the data folder or the
// snapshot folder is not one, the seek is at or past the end, or the recording cannot start.
bool startHost(const Platform& platform, const HostSetup& setup, HostRun* run, std::string* error);
// Ends the recording and closes the display. Safe to call more than once. When the recording
// or a snapshot failed (standard error says what it kept) the process ends there with
// kRecordingFailed.
void stopHost();
constexpr int kRecordingFailed = 74;

}  // namespace host
