#pragma once

#include "backend/zel_user.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <functional>
#include <optional>

// The briefing screen shown, in place of the tab shell, to a restored user who has not passed
// the gate yet. "Continue" awaits onContinue; "Log out" makes the sign-in screen the only screen.
class WelcomeGatePage : public Screen {
    Q_OBJECT
public:
    // lastLoginAtMs: the stored sign-in time as it was before this start (the restore at start
    // rewrites the stored value, so the gate is handed the earlier one).
    WelcomeGatePage(ZelUser user, std::function<QCoro::Task<void>()> onContinue,
                    std::optional<qint64> lastLoginAtMs, QWidget* parent = nullptr);
    ~WelcomeGatePage() override;
};
