#ifndef VEXA_FOCUSBEFOREKEYS_H
#define VEXA_FOCUSBEFOREKEYS_H

#include <QAbstractNativeEventFilter>

namespace vexa
{

// Under X, Qt reads the server's events in batches. A window's focus-in is
// queued for the event loop, but a key read in the same batch goes through
// the input method (Qt's compose input method for dead keys and the
// compose key) at once, while Qt still has no focus window: the input
// method believes that nothing accepts its text and lets the dead key
// through as a key, which no widget takes, and the letter after it comes
// uncomposed. So a user who types a dead key as the window gets the focus
// while the program is busy (at start, or on a loaded machine) lost it.
//
// Installed on the application (main), this filter sees each key before Qt
// does; when the key's window is not yet Qt's focus window, it lets the
// event loop deliver what is queued first, the focus among it, but no
// input: keys and clicks stay queued in their order.
class FocusBeforeKeys : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // The event loop turned from here reads no further keys, but a key may
    // still reach the filter from a nested loop (a modal box shown by what
    // was delivered).
    bool m_delivering = false;
};

} // namespace vexa

#endif
