#include "ui/screen_task.h"

#include "platform/detached.h"

void launch(Screen* screen, QCoro::Task<> task, const char* tag)
{
    Q_UNUSED(screen);
    Detached::run(std::move(task), tag);
}

QCoro::Task<> runFromPress(QPointer<QObject> button, QCoro::Task<> task)
{
    // The button is free again on every way out, a failure included; the work's start and end
    // are told to the screens around it, as a busy ProgressButton tells them.
    BusyScope running(button, [button](bool on) {
        if (!button) {
            return;
        }
        button->setProperty("nelvoPressRuns", on);
        for (QObject* at = button->parent(); at; at = at->parent()) {
            if (auto* screen = qobject_cast<Screen*>(at)) {
                Q_EMIT screen->unsavedWorkChanged();
            }
        }
    });
    co_await std::move(task);
}

BusyScope::BusyScope(QObject* owner, std::function<void(bool)> apply)
    : m_owner(owner), m_apply(std::move(apply))
{
    if (m_owner && m_apply) {
        m_apply(true);
    }
}

BusyScope::BusyScope(QObject* owner, bool& flag) : BusyScope(owner, [&flag](bool on) { flag = on; })
{
}

BusyScope::BusyScope(QObject* owner, int& count)
    : BusyScope(owner, [&count](bool on) { count += on ? 1 : -1; })
{
}

BusyScope::~BusyScope()
{
    if (m_owner && m_apply) {
        m_apply(false);
    }
}
