#pragma once

// Holds back everything let go of through OffThread::release or heldList from the gate's making
// on, until it opens (or goes): for a test that looks at a page while the list a refresh replaced
// is still being freed.
#include "platform/off_thread.h"

#include <QSemaphore>
#include <memory>

class ReleaseGate {
public:
    ReleaseGate() : m_gate(std::make_shared<QSemaphore>())
    {
        OffThread::release(std::shared_ptr<int>(new int(0), [gate = m_gate](int* held) {
            gate->acquire();
            delete held;
        }));
    }
    ~ReleaseGate() { open(); }
    ReleaseGate(const ReleaseGate&) = delete;
    ReleaseGate& operator=(const ReleaseGate&) = delete;

    void open()
    {
        if (!m_opened) {
            m_opened = true;
            m_gate->release();
        }
    }

private:
    std::shared_ptr<QSemaphore> m_gate;
    bool m_opened = false;
};
