/*
 * Turns on XKB detectable auto-repeat when the XKB header was found at build time and the running
 * Qt application is on X11; in every other case it returns false.
 */
#include "KeyRepeat.h"

#include <QGuiApplication>

#if __has_include(<X11/XKBlib.h>)
#include <X11/XKBlib.h>
#define TRELVO_HAVE_XKB 1
#endif

namespace KeyRepeat {

bool MakeDetectable() {
#ifdef TRELVO_HAVE_XKB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    return supported == True;
#else
    return false;
#endif
}

} // namespace KeyRepeat
