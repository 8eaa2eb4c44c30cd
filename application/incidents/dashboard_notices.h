#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class QWidget;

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

namespace NoticeDialog {
// Shows the "Add Notice" dialog over the window of `context`; the values when "Add" closed it,
// none for "Cancel", a tap outside or Escape. `closedAt` receives Clock::now() as it closed.
QCoro::Task<std::optional<NoticeForm>> run(QWidget* context, QDateTime* closedAt);
} // namespace NoticeDialog
