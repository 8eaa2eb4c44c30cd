#pragma once

#include "backend/important_notices.h"
#include "backend/promo_slot.h"
#include "backend/welcome_content.h"
#include "backend/zel_user.h"
#include "shell/app_services.h"
#include "shell/review_prompt.h"
#include "shell/weather_looks.h"
#include "ui/screen.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QUrl>
#include <functional>
#include <optional>

class Banner;
class HeroHeader;
class ImportantNoticesPanel;
class Panel;
class Pill;
class PromoPanel;
class QPushButton;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The briefing screen shown, in place of the tab shell, to a restored user who has not passed
// the gate yet. "Continue" awaits onContinue; "Log out" makes the sign-in screen the only screen.
class WelcomeGatePage : public Screen {
    Q_OBJECT
public:
    static inline const QString presentationsKey = ReviewPrompt::presentationsKey;
    static inline const QString firstSeenAtKey = ReviewPrompt::firstSeenAtKey;
    static inline const QString snoozeUntilKey = ReviewPrompt::snoozeUntilKey;
    static inline const QString suppressedKey = ReviewPrompt::suppressedKey;

    // lastLoginAtMs: the stored sign-in time as it was before this start (the restore at start
    // rewrites the stored value, so the gate is handed the earlier one).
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

    ScreenTimer* ticker() const { return m_ticker; }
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
    // Brings every card up to date, touching only the ones whose data changed.
    void refresh();
    void refreshClock();
    QWidget* buildList();
    Panel* buildReviewPanel();
    void buildLook();
    void showLook();
    void showPromotions();
    void openBannerLink(const QString& link) const;

    ZelUser m_user;
    AppServices m_services;
    std::function<QCoro::Task<void>()> m_onContinue;

    std::optional<WelcomeContent> m_content;
    QList<ImportantNotice> m_notices;
    std::optional<QString> m_error;
    ScreenTimer* m_ticker = nullptr;
    std::optional<QDateTime> m_memberSince;
    std::optional<QDateTime> m_lastLoginAt;
    bool m_loading = true;
    PromoSlot m_promo;
    ReviewPrompt m_review;

    // What the cards show now, to tell what changed.
    bool m_lookShown = false;
    std::optional<WelcomeContent> m_shownContent;
    bool m_promoShown = false;
    PromoSlot m_shownPromo;

    QStackedWidget* m_stack = nullptr;
    QToolButton* m_refreshAction = nullptr;
    QToolButton* m_logoutAction = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_lookHolder = nullptr;
    HeroHeader* m_hero = nullptr;
    QLabel* m_heroGreeting = nullptr;
    QLabel* m_heroName = nullptr;
    QLabel* m_heroAppName = nullptr;
    Pill* m_lookPill = nullptr;
    Pill* m_summaryPill = nullptr;
    Pill* m_temperaturePill = nullptr;
    Panel* m_weather = nullptr;
    QLabel* m_weatherSymbol = nullptr;
    QLabel* m_weatherTitle = nullptr;
    QLabel* m_weatherLocation = nullptr;
    QLabel* m_weatherTemperature = nullptr;
    QLabel* m_weatherSummary = nullptr;
    QLabel* m_weatherWind = nullptr;
    Banner* m_errorBanner = nullptr;
    Panel* m_memberPanel = nullptr;
    QLabel* m_memberForLabel = nullptr;
    Panel* m_factPanel = nullptr;
    QLabel* m_factText = nullptr;
    QLabel* m_factSource = nullptr;
    Panel* m_reviewPanel = nullptr;
    QPushButton* m_feedbackButton = nullptr;
    ImportantNoticesPanel* m_noticesPanel = nullptr;
    QWidget* m_promoHolder = nullptr;
    QList<PromoPanel*> m_promoPanels;
};
