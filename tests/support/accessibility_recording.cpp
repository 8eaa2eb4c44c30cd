/*
 * Turns accessibility events into plain records that a test can read later. Qt asks the plug-in
 * for a bridge, the bridge copies what it needs from each event, and the copy goes to the one live
 * HeardEvents, found through a file-level pointer. The macro must come before the Qt headers, so
 * that the plug-in is exported for static linking.
 */
#define QT_STATICPLUGIN
#include "support/accessibility_recording.h"

#include <QAccessibleBridgePlugin>

namespace {
HeardEvents* g_recording = nullptr;
} // namespace

class RecordingBridge : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface*) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent* event) override
    {
        // Events also arrive between recordings; they are dropped.
        if (!g_recording) {
            return;
        }
        QAccessibleInterface* iface = event->accessibleInterface();
        QObject* object = event->object();
        Heard heard;
        heard.type = event->type();
        heard.child = event->child();
        if (iface) {
            heard.role = iface->role();
            heard.name = iface->text(QAccessible::Name);
            heard.invisible = iface->state().invisible;
            heard.checked = iface->state().checked;
        }
        if (event->type() == QAccessible::StateChanged) {
            // The cast holds only for this event type; for others the changed states stay empty.
            heard.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        }
        if (object) {
            heard.className = QString::fromLatin1(object->metaObject()->className());
            // Not one on its way out: a pointer watching it is made no more.
            if (heard.type != QAccessible::ObjectDestroyed) {
                heard.object = object;
            }
            // Read through the property: this library stays free of Qt Widgets.
            heard.hidden = object->isWidgetType() && !object->property("visible").toBool();
        }
        g_recording->m_heard.append(std::move(heard));
    }
};

class RecordingBridgePlugin : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "recording_bridge.json")
public:
    QAccessibleBridge* create(const QString&) override
    {
        static auto* bridge = new RecordingBridge;
        return bridge;
    }
};

HeardEvents::HeardEvents()
{
    // A second recorder would take over the events, and its end would cut off the first.
    Q_ASSERT(!g_recording);
    g_recording = this;
}

HeardEvents::~HeardEvents()
{
    g_recording = nullptr;
}

#include "accessibility_recording.moc"
