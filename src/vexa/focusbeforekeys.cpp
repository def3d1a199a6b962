/*
 * Passes every native event on to Qt (it always returns false). Before an X key press whose window
 * is not yet Qt's focus window, it first runs the event loop once without user input, so a queued
 * focus change is handled before the key.
 */
#include "vexa/focusbeforekeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

namespace vexa
{

bool FocusBeforeKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (m_delivering || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit of response_type only marks events sent by another client, so it is masked off
    // before comparing the event type.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const xcb_window_t window = static_cast<const xcb_key_press_event_t*>(message)->event;
    const QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus->winId() == window)
        return false;
    m_delivering = true;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_delivering = false;
    return false;
}

} // namespace vexa
