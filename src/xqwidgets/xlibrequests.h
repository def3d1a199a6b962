#ifndef XQWIDGETS_XLIBREQUESTS_H
#define XQWIDGETS_XLIBREQUESTS_H

// What Xlib keeps of the requests a window sends, let go of as they are
// sent.
//
// Qt's xcb platform shares its connection to the X server with Xlib, and
// Xlib (libX11 1.8.4, as Debian 12 ships it) keeps a record of the requests
// sent on it, about 16 bytes a request, until it reads a reply of its own.
// Qt 6.4 never asks it for one, and Xlib reads one by itself only once some
// 64,500 requests are unread: the records grow to about 1 MB, go, and grow
// again. A round of opening fifty files with the file dialog, visiting each
// tab and closing them all sends some 2,000 requests and left 35 KB more
// each time.
//
// letGoWhileRunning() watches the event loop of the GUI thread: at a turn
// that finds kUnreadRequests requests or more unread, it makes one round
// trip through Xlib (XSync), which reads a reply and lets go of the records
// of every request before it. Xlib then keeps 2 KB of them at most; the
// round trip (a few tens of microseconds with a local server) comes once
// per kUnreadRequests requests sent, and never while the window sends
// nothing.
//
// - Other platforms (offscreen, Wayland) and a Qt without Xlib: nothing is
//   watched, and active() is false.
// - Quit: the watch goes with the application object; nothing is waited for.
// - Memory: the watch is made once, at start (it throws std::bad_alloc
//   there, before anything is watched); a turn allocates nothing of ours.
//
// Called from the GUI thread, after the application object is made; a
// second call changes nothing.

#include <QtGlobal>

namespace xqwidgets
{

namespace xlibrequests
{

// A round trip is made once this many requests are unread: about 2 KB of
// records.
inline constexpr unsigned long kUnreadRequests = 128;

void letGoWhileRunning();

// Whether requests are watched: the platform is xcb and the watch started.
bool active();

// The requests sent that Xlib has not yet read a reply past, watched or
// not (0 on another platform): it keeps a record of each, or of fewer.
unsigned long unread();

// The round trips made so far.
quint64 roundTrips();

} // namespace xlibrequests

} // namespace xqwidgets

#endif
