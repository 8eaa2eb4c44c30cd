#pragma once

#include "backend/important_notices.h"
#include "backend/promo_slot.h"
#include "backend/welcome_content.h"
#include "backend/zel_user.h"
#include "shell/app_services.h"
#include "shell/weather_looks.h"
#include "ui/screen.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QUrl>
#include <functional>
#include <optional>

class ImportantNoticesPanel;
class PromoPanel;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The briefing screen shown, in place of the tab shell, to a restored user who has not passed
// the gate yet. "Continue" awaits onContinue; "Log out" makes the sign-in screen the only screen.
class WelcomeGatePage : public Screen {
    Q_OBJECT
public:
    static inline const QString presentationsKey =
        QStringLiteral("QUARN_REVIEW_PROMPT_PRESENTATIONS");
    static inline const QString firstSeenAtKey =
        QStringLiteral("QUARN_REVIEW_PROMPT_FIRST_SEEN_AT");
    static inline const QString snoozeUntilKey = QStringLiteral("QUARN_REVIEW_PROMPT_SNOOZE_UNTIL");
    static inline const QString suppressedKey = QStringLiteral("QUARN_REVIEW_PROMPT_SUPPRESSED");

    // lastLoginAtMs: the stored sign-in time as it was before this start (the restore at start
    // rewrites the stored value, so the gate is handed the earlier one).
    WelcomeGatePage(ZelUser user, std::function<QCoro::Task<void>()> onContinue,
                    std::optional<qint64> lastLoginAtMs, QWidget* parent = nullptr);
    WelcomeGatePage(ZelUser user, std::function<QCoro::Task<void>()> onContinue,
                    std::optional<qint64> lastLoginAtMs, AppServices services,
                    QWidget* parent = nullptr);
    ~WelcomeGatePage() override;

    // The store listing opened on all of its reviews; invalid without a listing.
    static QUrl storeReviewUrl(const QString& listing);

    QCoro::Task<void> load();
    QCoro::Task<void> logout();
    QCoro::Task<void> continueOn();
    bool shouldShowReviewPrompt() const;
    void snoozeReviewPrompt(int days);
    void openReviewPrompt();
    void markAlreadyReviewed();
    void openReviewFeedback();

    QTimer* ticker() const { return m_ticker; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    QString memberForText() const;
    QString lastLoginText() const;
    WelcomeVisual visual() const { return WelcomeVisual::fromContent(m_content); }
    bool adEnabled() const { return m_promo.enabled; }
    QList<PromoPanel*> promoPanels() const;
    QToolButton* refreshAction() const { return m_refreshAction; }
    QToolButton* logoutAction() const { return m_logoutAction; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void recordReviewPromptPresentationIfNeeded();
    void readReviewKeys();
    void rebuild();
    void refreshClock();
    QWidget* buildList();
    void openBannerLink(const QString& link) const;

    ZelUser m_user;
    AppServices m_services;
    std::function<QCoro::Task<void>()> m_onContinue;

    std::optional<WelcomeContent> m_content;
    QList<ImportantNotice> m_notices;
    std::optional<QString> m_error;
    QTimer* m_ticker = nullptr;
    std::optional<QDateTime> m_memberSince;
    std::optional<QDateTime> m_lastLoginAt;
    bool m_loading = true;
    PromoSlot m_promo;
    qint64 m_reviewPresentations = 0;
    std::optional<QDateTime> m_reviewFirstSeenAt;
    std::optional<QDateTime> m_reviewSnoozeUntil;
    bool m_reviewSuppressed = false;
    bool m_reviewPresentationRecorded = false;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_listHolder = nullptr;
    QToolButton* m_refreshAction = nullptr;
    QToolButton* m_logoutAction = nullptr;
    QLabel* m_memberForLabel = nullptr;
    QWidget* m_reviewPanel = nullptr;
    QList<PromoPanel*> m_promoPanels;
};
