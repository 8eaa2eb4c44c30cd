#pragma once

#include "backend/json_read.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>

class PreferenceStore;

// One installation of the backend the client can work against. Every field but the flag is
// text; an absent value is the empty text.
struct NelvoDeployment {
    QString id;
    QString organizationName;
    QString shortCode;
    bool autoSelectByDefault = false;
    QString supportEmail;
    QString alertsEmail;
    QString marketingDescription;
    QString siteURLString;
    QString siteWWWURLString;
    QString apiBaseURLString;
    QString scannerBaseURLString;
    QString scannerAPIKey;
    QString portalURLString;
    QString recruitURLString;
    QString privacyURLString;
    QString termsURLString;
    QString changelogURLString;
    QString storeURLString;
    QString donateURLString;
    QString welcomeFactSource;
    QString databaseReference;
    QString databaseSchemaName;

    static NelvoDeployment fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const NelvoDeployment&) const = default;
};

// The catalogue in use, the selected deployments and the primary one. Notifies `changed`
// whenever any of them, or the refresh state, changes.
class NelvoDeploymentStore : public QObject {
    Q_OBJECT
public:
    static inline const QString productionId = QStringLiteral("quarnalerts");
    static inline const QString demoId = QStringLiteral("nelvo-demo");
    static inline const QString catalogKey = QStringLiteral("nelvo.deployments.catalog");
    static inline const QString selectedKey = QStringLiteral("nelvo.deployments.selected");
    static inline const QString primaryKey = QStringLiteral("nelvo.deployments.primary");
    // A catalogue, fetched or stored, is read up to this many entries (real ones hold a few);
    // a stored one also only up to the size a reply may have.
    static constexpr qsizetype maxCatalogEntries = 1000;

    // builtIn: the compiled-in catalogue in the program, a catalogue of their own in tests.
    // prefs: the process-wide preference store when null.
    explicit NelvoDeploymentStore(QList<NelvoDeployment> builtIn, PreferenceStore* prefs = nullptr);

    static NelvoDeploymentStore& I();
    static void setInstanceForTest(NelvoDeploymentStore* store);

    const QList<NelvoDeployment>& builtIn() const { return m_builtIn; }
    const QList<NelvoDeployment>& catalog() const { return m_catalog; }
    const QStringList& selectedIds() const { return m_selectedIds; }
    const std::optional<QString>& primaryId() const { return m_primaryId; }
    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<QString>& lastError() const { return m_lastError; }

    QCoro::Task<void> load();
    QCoro::Task<void> refreshCatalog();

    // The current entry. A scanner key restored from storage stays sealed in it (empty) until
    // openScannerKey() opens it: opening fetches the credential key, which start-up cannot wait
    // for.
    NelvoDeployment current() const;
    // The current entry's scanner key, opened (and kept open in the catalogue) on first use.
    QString openCurrentScannerKey();
    // An entry's scanner key, opened on first use: the opened key replaces the sealed one in the
    // catalogue and joins the held secrets. Empty for an unknown id or a key that does not open.
    QString openScannerKey(const QString& id);
    // While held, a refreshed catalogue is kept in memory and stored only on release: storing
    // compares it with the stored one, whose keys that opens. Start-up holds writes until its
    // first frame.
    void holdCatalogueWrites();
    void releaseCatalogueWrites();
    bool needsInitialSelection() const { return m_selectedIds.isEmpty(); }
    bool applySelection(const std::optional<QString>& primary, const QStringList& ids);
    std::optional<NelvoDeployment> deploymentById(const QString& id) const;
    std::optional<NelvoDeployment> defaultAutoSelectedDeployment() const;

    // The addresses a refresh asks, in order, without repeats.
    QList<QUrl> catalogSourceUrls() const;
    // Drops blank and repeated ids, adds the built-in auto-selected entries, applies the
    // production lock.
    static QList<NelvoDeployment> canonicalize(const QList<NelvoDeployment>& list,
                                               const QList<NelvoDeployment>& builtIn);

    void setSourceTimeout(std::chrono::milliseconds timeout) { m_sourceTimeout = timeout; }

Q_SIGNALS:
    void changed();

private:
    PreferenceStore& prefs() const;
    // Shown and logged texts are cleaned of every scanner key the catalogues hold.
    void holdScannerKeys() const;
    void restoreCatalog();
    void restoreStoredEntries();
    void persistCatalog();
    void reconcileSelection();
    void persist();
    void selectAlone(const QString& id);
    QStringList storedKnownSelection() const;
    // The stored selection, with the stored primary when the selection still holds it.
    void adoptSelection(const QStringList& selected, const std::optional<QString>& storedPrimary);
    QCoro::Task<QList<NelvoDeployment>> fetchFrom(QUrl source);

    QList<NelvoDeployment> m_builtIn;
    QList<NelvoDeployment> m_catalog;
    QStringList m_selectedIds;
    std::optional<QString> m_primaryId;
    bool m_isRefreshing = false;
    std::optional<QString> m_lastError;
    // The sealed scanner keys of restored entries not opened yet, by entry id.
    QHash<QString, QString> m_sealedKeys;
    bool m_writesHeld = false;
    bool m_writePending = false;
    PreferenceStore* m_prefs = nullptr;
    std::chrono::milliseconds m_sourceTimeout{std::chrono::seconds(20)};
};
