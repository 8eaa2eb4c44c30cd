/*
 * Shows notices as severity-coloured entries in a titled frame, with buttons that call back into
 * the owner of the options. What is shown follows from m_options and the limit on visible entries:
 * a change to either is followed by rebuild(), which discards the frame and builds a new one. A
 * delete first asks for confirmation in a coroutine and then runs the owner's callback. The panel
 * does not take the entry out itself; the list changes when the owner passes new options.
 */
#include "ui/important_notices_panel.h"

#include "platform/plain_text.h"
#include "ui/dialogs.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/pill.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Evens out spaces and case: " CRITICAL " becomes "Critical". A blank severity becomes "Notice".
QString severityLabel(const QString& severity)
{
    const QString s = severity.trimmed();
    if (s.isEmpty()) {
        return QStringLiteral("Notice");
    }
    return s.left(1).toUpper() + s.mid(1).toLower();
}

// Matching ignores case and outer spaces. A blank or unknown severity falls through to the
// information icon, so a new level needs a case here and in severityColor() to look different.
Icon severityIcon(const QString& severity)
{
    const QString s = severity.trimmed().toLower();
    if (s == u"critical") {
        return Icon::Warning;
    }
    if (s == u"warning") {
        return Icon::ReportProblemOutline;
    }
    return Icon::InfoOutline;
}

QColor severityColor(const QString& severity)
{
    const QString s = severity.trimmed().toLower();
    if (s == u"critical") {
        return QColor(0xFFFF5252); // red accent
    }
    if (s == u"warning") {
        return QColor(0xFFFFD740); // amber accent
    }
    return QColor(0xFF40C4FF); // light blue accent
}

ImportantNoticesPanel::ImportantNoticesPanel(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    // The layout has to exist before rebuild(), which reaches it through layout().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void ImportantNoticesPanel::setOptions(Options options)
{
    // The limit on visible entries is left alone, so a list the user has expanded stays expanded
    // when fresh notices arrive.
    m_options = std::move(options);
    rebuild();
}

QString ImportantNoticesPanel::effectiveTitle() const
{
    // A title that was given wins over both defaults. Without one, the right to add or to delete
    // is enough for the admin wording.
    if (m_options.title) {
        return *m_options.title;
    }
    return (m_options.canAdd || m_options.canDelete) ? QStringLiteral("Important Notices (Admin)")
                                                     : QStringLiteral("Important Notices");
}

void ImportantNoticesPanel::rebuild()
{
    // rebuild() can run inside a click on a button of this very frame, as Show more does, so
    // deleting the frame at once would destroy the sender in the middle of its signal. Until the
    // deferred delete happens the old frame is still a child of the panel, hence the hide().
    if (m_frame) {
        layout()->removeWidget(m_frame);
        m_frame->hide();
        m_frame->deleteLater();
    }
    m_frame = new Panel(effectiveTitle(), this);
    layout()->addWidget(m_frame);

    const int iconSize = Metrics::em(this, 1.3);
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setIcon(IconFont::icon(Icon::Refresh, Qt::white));
    refresh->setIconSize(QSize(iconSize, iconSize));
    refresh->setToolTip(QStringLiteral("Refresh"));
    // A screen may have a Refresh and an Add of its own: these say which list they act on.
    refresh->setAccessibleName(QStringLiteral("Refresh ") + effectiveTitle());
    connect(refresh, &QToolButton::clicked, this, [this]() {
        // Refresh is shown even when there is no callback; a press then does nothing.
        if (m_options.onRefresh) {
            m_options.onRefresh();
        }
    });
    m_frame->addHeaderAction(refresh);

    // The right alone is not enough: without a callback the button would have nothing to do.
    if (m_options.canAdd && m_options.onAdd) {
        auto* add = new QToolButton;
        add->setObjectName(QStringLiteral("addButton"));
        add->setIcon(IconFont::icon(Icon::AddCircle, QColor(0xFFFF9800)));
        add->setIconSize(QSize(iconSize, iconSize));
        add->setToolTip(QStringLiteral("Add notice"));
        add->setAccessibleName(QStringLiteral("Add notice to ") + effectiveTitle());
        connect(add, &QToolButton::clicked, this, [this]() {
            if (m_options.onAdd) {
                m_options.onAdd();
            }
        });
        m_frame->addHeaderAction(add);
    }

    // The hint goes above the entries and does not replace them: the notices from the last load
    // still follow it.
    if (m_options.outdated) {
        auto* hint = new QLabel(QStringLiteral("The change was saved, but the list could not be "
                                               "reloaded. Tap Refresh to update it."),
                                m_frame);
        hint->setObjectName(QStringLiteral("refreshHint"));
        hint->setTextFormat(Qt::PlainText);
        hint->setWordWrap(true);
        QPalette p = hint->palette();
        p.setColor(QPalette::WindowText, Theme::textSecondary());
        hint->setPalette(p);
        m_frame->bodyLayout()->addWidget(hint);
    }
    // An empty list that is also unknown must not claim that there are no notices, so the body
    // stays blank apart from the hint, if there is one.
    if (m_options.notices.isEmpty() && m_options.unknown) {
        return;
    }
    if (m_options.notices.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("No important notices right now."), m_frame);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setTextFormat(Qt::PlainText);
        empty->setWordWrap(true);
        QPalette p = empty->palette();
        p.setColor(QPalette::WindowText, Theme::textDimmed());
        empty->setPalette(p);
        m_frame->bodyLayout()->addWidget(empty);
        return;
    }
    // With 25 notices and a limit of 10, the first 10 are built and the button below offers "15
    // more". Once the limit reaches the size of the list, nothing is hidden and the button is left
    // out.
    const qsizetype shown = std::min<qsizetype>(m_options.notices.size(), m_shownLimit);
    for (qsizetype i = 0; i < shown; ++i) {
        m_frame->bodyLayout()->addWidget(buildEntry(m_options.notices.at(i)));
    }
    if (const qsizetype hidden = m_options.notices.size() - shown; hidden > 0) {
        auto* more = new QPushButton(QStringLiteral("Show more (%1 more)").arg(hidden), m_frame);
        more->setObjectName(QStringLiteral("showMoreButton"));
        more->setProperty("nelvoRole", QStringLiteral("text"));
        connect(more, &QPushButton::clicked, this, [this]() {
            // The limit is raised before the rebuild, which reads it. The new frame then holds the
            // earlier entries and up to shownAtOnce further ones.
            m_shownLimit += shownAtOnce;
            rebuild();
        });
        m_frame->bodyLayout()->addWidget(more);
    }
}

QWidget* ImportantNoticesPanel::buildEntry(const ImportantNotice& notice)
{
    const QColor c = severityColor(notice.severity);
    auto* entry = new QFrame(m_frame);
    entry->setObjectName(QStringLiteral("noticeEntry"));
    entry->setAttribute(Qt::WA_StyledBackground);
    // The selector names the entry because a bare rule would pass on to its child widgets and draw
    // the border around each label as well. The colour is split into its channels so that the
    // border can have an alpha of its own.
    entry->setStyleSheet(QStringLiteral("#noticeEntry { background: rgba(255,255,255,10); "
                                        "border: 1px solid rgba(%1,%2,%3,200); "
                                        "border-radius: 0.7em; }")
                             .arg(c.red())
                             .arg(c.green())
                             .arg(c.blue()));
    entry->setProperty("severityColor", c);
    auto* row = new QHBoxLayout(entry);
    const int pad = Metrics::em(this, 0.7);
    row->setContentsMargins(pad, pad, pad / 2, pad);
    row->setSpacing(pad);

    auto* icon = new IconLabel(severityIcon(notice.severity), c, 1.5, entry);
    icon->setObjectName(QStringLiteral("noticeIcon"));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(Metrics::em(this, 0.25));
    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(Metrics::em(this, 0.5));
    auto* title = new QLabel(
        notice.title.isEmpty() ? QStringLiteral("Notice") : PlainText::shown(notice.title), entry);
    title->setObjectName(QStringLiteral("noticeTitle"));
    // The title and message are data, and the label's default AutoText would render anything in
    // them that looks like markup. PlainText shows it as typed.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setWeight(QFont::Bold);
    title->setFont(tf);
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(tp);
    firstLine->addWidget(title, 1);
    // A blank severity gets no pill, though the entry still has the information icon and colour
    // that severityIcon() and severityColor() fall back to.
    if (!notice.severity.trimmed().isEmpty()) {
        auto* pill = new Pill(severityLabel(notice.severity), c, entry);
        pill->setObjectName(QStringLiteral("noticeSeverity"));
        firstLine->addWidget(pill, 0, Qt::AlignTop);
    }
    texts->addLayout(firstLine);
    auto* message = new QLabel(PlainText::shown(notice.message), entry);
    message->setObjectName(QStringLiteral("noticeMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette mp = message->palette();
    mp.setColor(QPalette::WindowText, Theme::textSecondary());
    message->setPalette(mp);
    // A hidden label takes no room in the layout, so a notice without a message is only as tall as
    // its title needs.
    message->setVisible(!notice.message.isEmpty());
    texts->addWidget(message);
    row->addLayout(texts, 1);

    if (m_options.canDelete && m_options.onDelete) {
        auto* del = new QToolButton(entry);
        del->setObjectName(QStringLiteral("deleteButton"));
        const int s = Metrics::em(this, 1.3);
        del->setIcon(IconFont::icon(Icon::DeleteOutline, Theme::textSecondary()));
        del->setIconSize(QSize(s, s));
        del->setToolTip(QStringLiteral("Delete"));
        // The notice's title tells apart the Delete buttons of the list.
        del->setAccessibleName(QStringLiteral("Delete notice: ") + notice.title.trimmed());
        // The notice is captured by value, since the list it came from may be replaced while the
        // entry is still around. confirmDelete() takes its own copy in turn, because this lambda
        // goes with the button if a rebuild happens during the question.
        connect(del, &QToolButton::clicked, this, [this, notice]() { confirmDelete(notice); });
        row->addWidget(del, 0, Qt::AlignTop);
    }
    return entry;
}

QCoro::Task<void> ImportantNoticesPanel::confirmDelete(ImportantNotice notice)
{
    // The panel may be destroyed while the question is open; this pointer turns null then, and it
    // lives in the coroutine, not in the panel.
    QPointer<ImportantNoticesPanel> self(this);
    // The action in force when the button was pressed, even if the screen passes new options
    // while the question is open.
    const auto onDelete = m_options.onDelete;
    // The click handler drops the returned task, so an exception that left this coroutine would
    // reach nobody. It is caught and logged here.
    try {
        // Named before the wait: GCC 12 miscompiles a braced temporary inside a co_await.
        Dialogs::Confirm question{.title = QStringLiteral("Delete notice?"),
                                  .message =
                                      QStringLiteral("This will remove the notice for everyone."),
                                  .confirmText = QStringLiteral("Delete"),
                                  .cancelText = QStringLiteral("Cancel"),
                                  .destructive = true};
        const bool yes = co_await Dialogs::confirm(this, std::move(question));
        // A panel that has gone counts as a no, even if the user confirmed. The test of self comes
        // first, and the code after it uses only locals, so the panel may also go while the delete
        // itself is running.
        if (!self || !yes || !onDelete) {
            co_return;
        }
        co_await onDelete(notice);
    } catch (const std::exception& e) {
        qWarning("[notices] delete failed: %s", e.what());
    }
}
