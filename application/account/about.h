#pragma once

#include "account/change_log.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <QUrl>

class ChangeLogBox;
class QVBoxLayout;

// The "About" tab: the product and the alert server in use, version and build, contacts, the
// change log (the built-in notes until the server's arrive) and the legal links.
class AboutPage : public Screen {
    Q_OBJECT
public:
    explicit AboutPage(AppServices services, QWidget* parent = nullptr);

    const QList<ChangeLogEntry>& changeLog() const { return m_changeLog; }
    bool isChangeLogLoaded() const { return m_changeLogLoaded; }

    // Fixed at their first use for the rest of the run: a later change of alert server shows
    // here only after a restart.
    static QString appName();
    QString fullName() const;
    QUrl privacyUri() const;
    QUrl termsUri() const;

    // The version line of the information card, from the program's own version block.
    static QString versionText();
    static QString buildText();

private:
    QCoro::Task<void> loadChangelog();
    void openExternal(const QUrl& address);
    void showChangeLog();

    AppServices m_services;
    QList<ChangeLogEntry> m_changeLog;
    bool m_changeLogLoaded = false;
    QString m_fullName;
    QVBoxLayout* m_changeLogRows = nullptr;
    QList<ChangeLogBox*> m_changeLogBoxes;
};
