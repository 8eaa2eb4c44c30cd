#pragma once

#include "ui/form_page.h"

#include <QCoroTask>
#include <QHash>
#include <QMetaType>
#include <QStringList>
#include <functional>
#include <optional>

class BusyIndicator;
class NelvoDeploymentStore;
class Panel;
class QComboBox;
class QLabel;
class QToolButton;
class QPushButton;
class QVBoxLayout;
class ServerCard;
struct AppServices;

// What the settings form of the server selection ends with after "Save".
struct NelvoDeploymentSelectionResult {
    bool changed = false;
};
Q_DECLARE_METATYPE(NelvoDeploymentSelectionResult)

// The alert servers the device follows and the primary one among them. Edits a local copy of
// the deployment store's selection and hands it to the store on "Continue" (first run, shown
// by the boot gate) or "Save" (settings, pushed by the account page, which gets the result).
class ServerSelectionPage : public FormPage {
    Q_OBJECT
public:
    ServerSelectionPage(const AppServices& services, bool initialSetup,
                        std::function<void()> onContinue = {}, QWidget* parent = nullptr);
    ~ServerSelectionPage() override;

    bool initialSetup() const { return m_initialSetup; }
    const QStringList& selectedIds() const { return m_selectedIds; }
    const std::optional<QString>& primaryId() const { return m_primaryId; }
    QPushButton* saveButton() const { return m_save; }

    // Ticks or unticks a catalogue entry, as tapping its card does.
    void toggle(const QString& id);
    void choosePrimary(const QString& id);
    QCoro::Task<void> refreshCatalog();
    void save();

private:
    void rebuild();
    void showAppBar();
    void showCards();

    NelvoDeploymentStore& m_store;
    bool m_initialSetup = false;
    std::function<void()> m_onContinue;
    QStringList m_selectedIds;
    std::optional<QString> m_primaryId;
    QToolButton* m_refresh = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_refreshError = nullptr;
    QWidget* m_cards = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QHash<QString, ServerCard*> m_cardById;
    QLabel* m_primaryHeading = nullptr;
    QComboBox* m_primaryChoice = nullptr;
    Panel* m_currentPrimary = nullptr;
    QLabel* m_currentPrimaryName = nullptr;
};
