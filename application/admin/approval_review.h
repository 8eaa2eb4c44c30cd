#pragma once

#include "admin/admin_requests.h"
#include "admin/approval_models.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <functional>
#include <optional>

class Banner;
class ProgressButton;
class QPushButton;
class ReviewLock;
class SwitchTile;

// The review screen of one pending incident. It holds the server-side review lock while it is
// open (ReviewLock: acquired on open, renewed while it is its own, released after a decision or
// on close when it took it) and decides the incident with it: approve at once with the partner-page
// switch on the page, or reject with a reason. After a decision the queue reloads and the screen
// closes.
class ApprovalDetailPage : public Screen {
    Q_OBJECT
public:
    using OnChanged = std::function<QCoro::Task<>()>;

    ApprovalDetailPage(const AppServices& services, PendingApprovalIncident incident,
                       OnChanged onChanged, QWidget* parent = nullptr);
    ~ApprovalDetailPage() override;

    QCoro::Task<> approve();
    QCoro::Task<> reject();

    const PendingApprovalIncident& incident() const { return m_incident; }
    ReviewLock* lock() const { return m_lock; }
    bool isWorking() const { return m_working; }
    const std::optional<QString>& error() const { return m_requests.error; }
    const std::optional<QString>& message() const { return m_requests.message; }
    bool postToOndrel() const { return m_postToOndrel; }
    bool canToggleOndrel() const;

private:
    // The lock is the user's, acquired now if it was not; false (with the banner set) when the
    // incident is someone else's or the lock could not be had.
    QCoro::Task<bool> holdLock();
    QCoro::Task<> decide(QString action, std::optional<QString> reason);
    void render();
    QWidget* info(const QString& label, const QString& value);

    AppServices m_services;
    PendingApprovalIncident m_incident;
    OnChanged m_onChanged;
    ReviewLock* m_lock = nullptr;
    // The banners' texts, and how the decision is sent.
    AdminRequests m_requests;
    // The error shown is about the lock being someone else's.
    bool m_errorFromLock = false;
    bool m_working = false;
    bool m_postToOndrel = false;

    Banner* m_errorBanner = nullptr;
    Banner* m_messageBanner = nullptr;
    Banner* m_lockBanner = nullptr;
    SwitchTile* m_ondrel = nullptr;
    ProgressButton* m_approveButton = nullptr;
    ProgressButton* m_rejectButton = nullptr;
};
