#pragma once
// The browser host's own start: what the platform seam (platform.h, presenter.h) does not cover.
namespace host::web {

// Before the show starts: every scanned-out picture goes to the page, and the page's sound
// queue, when it has one, becomes the audio sink the kit plays into.
void startPage();

}  // namespace host::web
