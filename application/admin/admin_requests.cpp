/*
 * Joins the busy flag, the error text and the redraw of a screen's requests. A Busy scope draws
 * the screen when it starts and when it ends, while attempt() only stores the error. The scope
 * must therefore outlive the attempt, so that its closing redraw shows the failure.
 */
#include "admin/admin_requests.h"

#include "platform/errors.h"

AdminRequests::AdminRequests(Screen* screen, std::function<void()> render, Describe describe)
    : m_screen(screen), m_render(std::move(render)), m_describe(std::move(describe))
{
    if (!m_describe) {
        m_describe = [](const std::exception& e) { return displayText(e); };
    }
}

AdminRequests::Busy::Busy(AdminRequests* owner, std::function<void(bool)> apply)
    : m_screen(owner->m_screen), m_owner(owner), m_apply(std::move(apply))
{
    m_apply(true);
    m_owner->m_render();
}

AdminRequests::Busy::Busy(Busy&& other) noexcept
    : m_screen(other.m_screen), m_owner(other.m_owner), m_apply(std::move(other.m_apply))
{
    // A moved-from std::function may still hold its target, so it is emptied here; otherwise both
    // destructors could switch the flag off.
    other.m_apply = nullptr;
}

AdminRequests::Busy::~Busy()
{
    // The guard is tested first because the owner and the flag may have gone with the screen.
    if (m_screen && m_apply) {
        m_apply(false);
        m_owner->m_render();
    }
}

AdminRequests::Busy AdminRequests::busy(bool& flag, Clears clears)
{
    return busy([&flag](bool on) { flag = on; }, clears);
}

AdminRequests::Busy AdminRequests::busy(std::function<void(bool)> apply, Clears clears)
{
    // Clearing comes first because the Busy constructor draws at once and would otherwise show the
    // old banners.
    clear(clears);
    return Busy(this, std::move(apply));
}

QCoro::Task<bool> AdminRequests::attempt(QCoro::Task<> task, Describe describe)
{
    // Taken before the wait, since the screen can go away during it; afterwards members are
    // touched only if the guard still holds.
    ScreenGuard<> screen(m_screen);
    std::optional<QString> failure;
    try {
        co_await std::move(task);
        if (screen) {
            co_return true;
        }
    } catch (const std::exception& e) {
        if (screen) {
            failure = describeFailure(e, describe);
        }
    }
    if (failure) {
        error = std::move(failure);
    }
    co_return false;
}

QString AdminRequests::describeFailure(const std::exception& e, const Describe& describe) const
{
    return describe ? describe(e) : m_describe(e);
}

void AdminRequests::clear(Clears clears)
{
    if (clears != Clears::Nothing) {
        error.reset();
    }
    if (clears == Clears::Banners) {
        message.reset();
    }
}
