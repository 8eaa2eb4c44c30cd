#pragma once

#include "backend/important_notices.h"
#include "ui/icon_font.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class Panel;

// The one view of the service's important notices. It loads nothing and keeps no list of its
// own: the screen passes the notices and the actions, and passes them again (setOptions) to
// show a change.
class ImportantNoticesPanel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<ImportantNotice> notices = {};
        std::function<void()> onRefresh = {};
        bool canDelete = false;
        // Run after the user has confirmed a delete; awaited.
        std::function<QCoro::Task<void>(ImportantNotice)> onDelete = {};
        bool canAdd = false;
        std::function<void()> onAdd = {};
        std::optional<QString> title = {};
        // A change went through but the list it left could not be read: the notices shown are
        // the ones from before, and a hint asks for a refresh.
        bool outdated = false;
        // The list could not be read at all: the page tells the failure, and the panel does not
        // say there are none.
        bool unknown = false;
    };

    // Notices drawn at first; a "Show more" row below them adds as many again. A server can
    // send thousands, and each one drawn is a handful of widgets.
    static constexpr int shownAtOnce = 50;

    explicit ImportantNoticesPanel(Options options, QWidget* parent = nullptr);

    void setOptions(Options options);
    const Options& options() const { return m_options; }
    // The title in use: the given one, else the admin or plain default.
    QString effectiveTitle() const;
    Panel* frame() const { return m_frame; }

private:
    void rebuild();
    QWidget* buildEntry(const ImportantNotice& notice);
    QCoro::Task<void> confirmDelete(ImportantNotice notice);

    Options m_options;
    int m_shownLimit = shownAtOnce;
    Panel* m_frame = nullptr;
};

// The severity of a notice, trimmed and compared in lower case.
QString severityLabel(const QString& severity);
Icon severityIcon(const QString& severity);
QColor severityColor(const QString& severity);
