/*
 * Finds out whether a window manager runs on the X server that shows a window, by reading the
 * property such a manager sets on the root window. The Xlib functions are looked up at run time,
 * once, at the first question that needs them. Where the window is not on X11, or the functions
 * are not found, the answer is yes.
 */
#include "host/sdl/window_manager.h"

#include <SDL_syswm.h>

namespace host::sdl {

#if defined(SDL_VIDEO_DRIVER_X11)
}  // namespace host::sdl
#include <X11/Xatom.h>
namespace host::sdl {
namespace {

// Xlib as SDL's X11 driver loaded it, so the program does not link it (it runs on Wayland
// without it).
struct Xlib {
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetWindowProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                    unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  using DefaultRoot = Window (*)(Display*);
  InternAtom internAtom = nullptr;
  GetWindowProperty getWindowProperty = nullptr;
  Free free = nullptr;
  DefaultRoot defaultRoot = nullptr;

  // Pointers stay null when the library or a function is missing, which ready() reports.
  Xlib() {
    void* lib = SDL_LoadObject("libX11.so.6");
    if (!lib) return;
    internAtom = reinterpret_cast<InternAtom>(SDL_LoadFunction(lib, "XInternAtom"));
    getWindowProperty = reinterpret_cast<GetWindowProperty>(SDL_LoadFunction(lib, "XGetWindowProperty"));
    free = reinterpret_cast<Free>(SDL_LoadFunction(lib, "XFree"));
    defaultRoot = reinterpret_cast<DefaultRoot>(SDL_LoadFunction(lib, "XDefaultRootWindow"));
  }
  bool ready() const { return internAtom && getWindowProperty && free && defaultRoot; }
};

bool windowManagerOn(Display* display) {
  static const Xlib x;
  if (!x.ready()) return true;  // cannot tell: trust the window manager to be there
  // True asks only for an atom that exists already, so the question does not create it.
  const Atom check = x.internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;  // no client ever named one
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = x.getWindowProperty(display, x.defaultRoot(display), check, 0, 1, False, XA_WINDOW, &type,
                                         &format, &items, &after, &data);
  // A missing property still gives Success, with type None and no items, so the status alone
  // proves nothing.
  const bool named = status == Success && type == XA_WINDOW && items == 1 && data;
  if (data) x.free(data);
  return named;
}

}  // namespace
#endif

bool windowManaged(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL reads this version to know the layout of info, so it must be set before the call.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) return windowManagerOn(info.info.x11.display);
#else
  (void)window;
#endif
  return true;
}

}  // namespace host::sdl
