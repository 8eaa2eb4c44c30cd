#pragma once

#include "backend/json_read.h"
#include "shell/app_services.h"
#include "ui/card_list.h"
#include "ui/form_page.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <functional>
#include <optional>

class FilterBanner;
class ProgressButton;
class LinkRow;
class QPushButton;
class QVBoxLayout;

// A page over one preference record that lives on the server: read when the page opens, and
// saved only once that read succeeded. A page whose read failed or still runs holds empty or
// default values, and sending those would replace the account's real choices (alert for every
// department, switch delivery off). A change still unsaved when the user leaves is sent in the
// background, and its failure is shown over whatever screen is up by then.
class PreferencePage : public FormPage {
    Q_OBJECT
public:
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& message() const { return m_message; }

    QCoro::Task<bool> onWillPop() override;

protected:
    // What a finished request leaves for the page, applied only while the page is still shown.
    using Apply = std::function<void()>;

    // `tag` names the page in the log lines of its tasks ("departments").
    PreferencePage(const char* tag, const QString& title, AppServices services, QWidget* parent);

    // Reads the record: the server's replies, in the order applyRecord takes them. Like
    // sendRecord, it must not touch the page after its first co_await: the page may be gone by
    // then.
    virtual QCoro::Task<QList<Json>> fetchRecord(QString token) = 0;
    // Puts the record just read on the page.
    virtual void applyRecord(const QList<Json>& replies) = 0;
    // Sends what the page shows (throws when the server refuses) and returns the step that
    // marks it as saved.
    virtual QCoro::Task<Apply> sendRecord(QString token) = 0;
    // Whether leaving now would lose a change; such a change is saved on the way out.
    virtual bool hasUnsavedChanges() const { return false; }
    // The start of the line shown when that save fails ("Departments not saved: ").
    virtual QString leaveFailurePrefix() const { return {}; }
    // Shows the page's state.
    virtual void rebuild() = 0;

    // Reads the record; its state (loading, failed, read) shows through rebuild().
    void loadRecord();
    QCoro::Task<void> saveRecord(bool popOnSuccess);
    // The log tag of one of the page's tasks: "[departments save]".
    QByteArray taskTag(const char* what) const;

    const AppServices& services() const { return m_services; }
    static const QString missingToken;

    bool m_loading = true;
    bool m_saving = false;
    // The record was read from the account: only then is saving offered.
    bool m_loaded = false;
    std::optional<QString> m_error;
    std::optional<QString> m_message;

private:
    QCoro::Task<void> saveOnLeave();
    void followRecord();

    AppServices m_services;
    QByteArray m_tag;
    // The record's replies as last read, and the state of reading them.
    LoadableList<Json>* m_record = nullptr;
};

// A filter page ("Departments", "Incident Types"): a choice of which items alert the user, none
// chosen meaning all of them. "Save" sends and closes, "Clear All" empties and sends, the
// "All …" row shows the count chosen or a tick for all; leaving with changes saves.
class FilterPreferencePage : public PreferencePage {
    Q_OBJECT
public:
    // Sends the filter; closes the page afterwards when `popOnSuccess` and it was saved.
    QCoro::Task<void> save(bool popOnSuccess = false);
    QCoro::Task<void> clearAll();
    bool selectionChanged() const { return m_loaded && !selectionEqualsSaved(); }

protected:
    FilterPreferencePage(const char* tag, const QString& title, const QString& explanation,
                         const QString& allTitle, AppServices services, QWidget* parent);

    virtual bool selectionEqualsSaved() const = 0;
    virtual int selectedCount() const = 0;
    virtual void clearSelection() = 0;
    bool hasUnsavedChanges() const override { return selectionChanged(); }

    // The banners, buttons and "All" row; `allEnabled` says whether the "All" row takes taps.
    void rebuildCommon(bool allEnabled);

    // Where the rows of the items go, and the widget they belong to.
    QVBoxLayout* rowsLayout() const { return m_rows; }
    QWidget* rowsParent() const;
    LinkRow* allRow() const { return m_allRow; }

private:
    QWidget* m_loadingView = nullptr;
    QWidget* m_content = nullptr;
    ProgressButton* m_clearAll = nullptr;
    ProgressButton* m_save = nullptr;
    FilterBanner* m_messageBanner = nullptr;
    FilterBanner* m_errorBanner = nullptr;
    LinkRow* m_allRow = nullptr;
    QVBoxLayout* m_rows = nullptr;
};
