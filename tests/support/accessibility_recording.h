#pragma once

// What the accessibility layer sends, as a platform's bridge (AT-SPI on Linux) gets it: the
// tests' own bridge, a static plug-in loaded as the real one is loaded from the plug-ins folder.
// A test executable loads it with one `Q_IMPORT_PLUGIN(RecordingBridgePlugin)` (once: a bridge
// loaded twice hears every event twice), and hears what is sent while a HeardEvents lives.
#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtPlugin>

struct Heard {
    QAccessible::Event type = QAccessible::InvalidEvent;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    // The class of the object the event is about (empty: not an object).
    QString className;
    // The object itself, while it lives: which of several alike the event is about.
    QPointer<QObject> object;
    // The event's widget was not showing when the event was sent.
    bool hidden = false;
    // Its element read as invisible then.
    bool invisible = false;
    // Of a state change: the states that changed, and whether its element read as checked then.
    QAccessible::State changed;
    bool checked = false;
    // The child of the object the event is about (a list's row), or -1: the object itself.
    int child = -1;
};

// Records what the bridge is sent from its making to its end; one at a time.
class HeardEvents {
public:
    HeardEvents();
    ~HeardEvents();
    HeardEvents(const HeardEvents&) = delete;
    HeardEvents& operator=(const HeardEvents&) = delete;

    const QList<Heard>& all() const { return m_heard; }
    void clear() { m_heard.clear(); }

private:
    friend class RecordingBridge;
    QList<Heard> m_heard;
};
