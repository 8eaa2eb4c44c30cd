#pragma once

#include "admin/admin_kit.h"
#include "admin/admin_requests.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

class PageRegistry;
class ProgressButton;
class QLineEdit;
class QStackedWidget;
class FormWatch;
class QToolButton;
class SwitchTile;

// The System tab (super administrators): the server-wide feature flags and the three
// advertisement slots, edited as a working copy and sent through the settings store. Save is
// offered only once the server's settings were loaded, so that a failed load never pushes the
// cached or default values over what every client reads.
class SystemConfigPage : public Screen {
    Q_OBJECT
public:
    explicit SystemConfigPage(const AppServices& services, QWidget* parent = nullptr);

    QCoro::Task<> load();
    // The server's settings read again, over changes not saved only once the user lets them go.
    QCoro::Task<> reload();
    QCoro::Task<> save();

    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    // The server's settings were loaded and may be saved over.
    bool hasLoaded() const { return m_loaded; }

private:
    void buildForm();
    void render();
    void copyFromStore(bool flags);
    void showFallbackHints();
    // The six text fields with the keys they are sent under.
    QList<std::pair<QLineEdit*, const char*>> textFields() const;
    QLineEdit* addField(QWidget* card, const QString& label);

    AppServices m_services;
    bool m_loading = true;
    bool m_saving = false;
    bool m_loaded = false;
    AdminRequests m_requests;

    QStackedWidget* m_stack = nullptr;
    QToolButton* m_refresh = nullptr;
    AdminKit::StatusBanners m_banners;
    // A save's outcome, above Save: the banners at the top are out of view once the column is
    // scrolled down to it.
    AdminKit::StatusBanners m_saveBanners;
    bool m_outcomeOfSave = false;
    SwitchTile* m_pagerAlerts = nullptr;
    SwitchTile* m_chat = nullptr;
    SwitchTile* m_ad = nullptr;
    SwitchTile* m_adLogin = nullptr;
    SwitchTile* m_adSplash = nullptr;
    QLineEdit* m_adText = nullptr;
    QLineEdit* m_adUrl = nullptr;
    QLineEdit* m_adLoginText = nullptr;
    QLineEdit* m_adLoginUrl = nullptr;
    QLineEdit* m_adSplashText = nullptr;
    QLineEdit* m_adSplashUrl = nullptr;
    ProgressButton* m_saveButton = nullptr;
    // The flags and texts against what the server holds (or the cache, after a failed load).
    FormWatch* m_form = nullptr;
};

// Registers the System, Filter Report and Change Log tabs and the transcription review page.
void registerAdminToolPages(PageRegistry& pages);
