#pragma once
// Everything the sound kit takes from the machine it runs on (src/host), in one place; the kit's
// files include this rather than the host's headers. Another program that uses the kit provides
// these, or links the host:
//   clock.h         the clock (now, advance listeners, movedByOwner: virtual time or real,
//                   releaseClock from the stamp a device notes when it starts after a
//                   switch to real time)
//   audio_device.h  the platform's audio output, for real time
//   audio_sink.h    where the sound goes in virtual time (a recording, the browser's queue),
//                   and soundLater: mixed and thrown away until a seek time is reached
//   console.h       the console the setup menu talks on, and reads its answers from
//   dosfile.h       DOS-style file names, for mixLoadModule
//   input_file.h    whole regular files, for loading a module by its path
#include "host/audio_device.h"
#include "host/audio_sink.h"
#include "host/clock.h"
#include "host/pc/console.h"
#include "host/pc/dosfile.h"
#include "host/pc/input_file.h"
// And for xmkit's device player alone (src/kit/play, its own library):
//   sdl/audio_sdl.h the SDL audio output itself
#include "host/sdl/audio_sdl.h"
