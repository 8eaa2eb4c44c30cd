#pragma once

#include "ui/dialogs.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class Banner;
class QPushButton;

// The values of the add-notice dialog, set afresh each time it opens.
struct NoticeForm {
    struct Choice {
        QString label;
        QString value;
    };
    struct Expiry {
        QString label;
        int hours = 0;
    };
    static const QList<Choice>& severities();
    static const QList<Choice>& types();
    static const QList<Expiry>& expiries();

    QString title;
    QString message;
    QString severity = QStringLiteral("info");
    QString type = QStringLiteral("system");
    bool expiration = false;
    int hours = 6;

    // An empty choice falls back to the default.
    void setSeverity(const QString& value);
    void setType(const QString& value);
    // With expiration on: the moment given (the dialog's close) plus the hours, in UTC as
    // "yyyy-MM-ddTHH:mm:ss.zzzZ"; none otherwise.
    std::optional<QString> expiresAt(const QDateTime& closedAt) const;
};

// The "Add Notice" dialog over the window of `context`. "Add" does not close it: the dashboard
// sends the values and closes it once the notice is added, so a failed add leaves everything
// typed in place, with the failure shown above the buttons. "Cancel", a tap outside or Escape
// end it empty.
class NoticeDialog : public Dialog {
    Q_OBJECT
public:
    explicit NoticeDialog(QWidget* context);

    // The values as they stand now.
    const NoticeForm& form() const { return *m_form; }
    // While an add runs, "Add" waits for it.
    void setSending(bool sending);
    void showFailure(const QString& text);

Q_SIGNALS:
    // "Add" was pressed at `at` (Clock::now()), the moment the expiry counts from.
    void addPressed(const QDateTime& at);

private:
    std::shared_ptr<NoticeForm> m_form = std::make_shared<NoticeForm>();
    Banner* m_failure = nullptr;
    QPushButton* m_add = nullptr;
};
