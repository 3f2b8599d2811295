#ifndef XMKIT_XMKIT_PLAY_H
#define XMKIT_XMKIT_PLAY_H
/* xmkit_play: plays an xmkit handle to the default sound device (SDL2), in its own library
   (libxmkit-play) so that rendering needs no sound system at all.

   While a player plays a handle, the handle belongs to it: until xmkit_player_close the caller
   uses the handle only through the calls here, which may come from any one thread at a time
   (the player renders on the sound system's thread). Errors go to the handle's code and
   message as for xmkit.h's calls. */
#include "xmkit/xmkit.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct xmkit_player xmkit_player;

/* Opens the default sound device at the handle's rate, in stereo, and plays the handle from where
   it is. Null (and XMKIT_ERROR_DEVICE on the handle) when there is no sound device. */
XMKIT_API xmkit_player* xmkit_play(xmkit* handle);
/* 1 once the song has ended and the last of it has been handed to the device. */
XMKIT_API int xmkit_player_done(xmkit_player* player);
/* The position of what is being heard (the handle's position less what the device holds). */
XMKIT_API xmkit_error xmkit_player_position(xmkit_player* player, xmkit_position* position);
/* 1: the device plays silence and the song stands; 0: it goes on from the same frame. */
XMKIT_API void xmkit_player_pause(xmkit_player* player, int paused);
/* Stops the device and frees the player; the handle stays where playing left it. Null is ignored. */
XMKIT_API void xmkit_player_close(xmkit_player* player);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* XMKIT_XMKIT_PLAY_H */
