/*
 * Builds the frame of the account administration page: app bar actions, search field, and a list
 * pane and editor pane that share one area. A session without admin rights gets a plain notice
 * instead, and none of the other widgets are made. Typing restarts or feeds a delayed search while
 * Return runs it at once. Changes of state end in render, which redraws the bar buttons, banners,
 * list and editor from the page's members. Resizing the pane area switches the panes between side
 * by side and stacked. The page factories for user and agency administration are registered at the
 * end.
 */
#include "admin/control_panel.h"

#include "admin/agencies_admin.h"
#include "admin/applications.h"
#include "admin/approvals_widgets.h"
#include "admin/control_panel_filter_pickers.h"
#include "admin/tone_review.h"
#include "backend/api_admin.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "ui/banner.h"
#include "ui/card_list.h"
#include "ui/dialogs.h"
#include "ui/form_field.h"
#include "ui/metrics.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;
using namespace AdminUsers;
using namespace std::chrono_literals;

namespace {
// Has no thickness of its own: arrangePanes sizes it for the current direction. The colour is
// written with its alpha, so a translucent border colour stays translucent.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setStyleSheet(u"background: %1;"_s.arg(Theme::cardBorder().name(QColor::HexArgb)));
    return line;
}
} // namespace

ControlPanelPage::ControlPanelPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services),
      m_requests(
          this, [this] { render(); },
          [](const std::exception& e) {
              return AdminKit::failureText(e, AdminKit::ExceptionWord::Any);
          })
{
    setTitle(u"Control Panel"_s);
    // Leaving here keeps m_search null, which is how render later knows that there is nothing to
    // draw.
    if (!canUseAdmin()) {
        buildGate();
        return;
    }
    if (canManagePremium(*m_services.session)) {
        // The buttons are kept in a list so that render can disable them together during a load or
        // a save.
        m_barButtons << addAppBarAction(Icon::GraphicEq, u"Tone Review"_s,
                                        [this] { openToneReview(); });
    }
    m_barButtons << addAppBarAction(Icon::SettingsInputAntenna, u"Push Diagnostics"_s, [this] {
        launch(
            this, [this] { return openPushDiagnostics(); }, "[admin push diagnostics]");
    });
    m_barButtons << addAppBarAction(Icon::PersonAdd, u"New User"_s, [this] {
        launch(
            this, [this] { return openNewUser(); }, "[admin new user]");
    });
    m_barButtons << addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] {
        launch(
            this, [this] { return runSearch(); }, "[admin search]");
    });
    // The timer is made before buildBody, because the search field's signals connected there use
    // it.
    m_searchDebounce = makeScheduledTimer(350ms, [this] {
        launch(
            this, [this] { return runSearch(); }, "[admin search]");
    });
    // One pause in typing starts one search; a repeating timer would search again every 350 ms.
    m_searchDebounce->setSingleShot(true);
    buildBody();
    render();
}

void ControlPanelPage::buildGate()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->addWidget(AdminKit::centredText(u"Admin level required"_s, body), 1);
    setBody(body);
}

void ControlPanelPage::buildBody()
{
    auto body = AdminKit::SearchColumn::make();
    body.addSearch(u"Search users"_s);
    m_search = body.search;
    m_banners = body.banners;
    // Only typing starts a search; texts the screen puts there itself do not.
    connect(m_search, &QLineEdit::textEdited, this, [this] { onSearchChanged(); });
    // Return searches at once, without waiting for the pause after typing.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // Stopping the timer first keeps a pending pause from starting the same search a second
        // time.
        m_searchDebounce->stop();
        launch(
            this, [this] { return runSearch(); }, "[admin search]");
    });

    m_panes = new QWidget(body.body);
    m_split = new QBoxLayout(QBoxLayout::LeftToRight, m_panes);
    m_split->setContentsMargins(0, 0, 0, 0);
    m_split->setSpacing(body.column->spacing());

    // The list pane has to be built before it is added to the layout below.
    buildList();

    m_divider = divider(m_panes);

    m_editorScroll = new QScrollArea(m_panes);
    m_editorScroll->setAccessibleName(u"User editor"_s);
    m_editorScroll->setWidgetResizable(true);
    m_editorScroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the editor widget.
    m_editorScroll->setWidget(buildEditor());
    m_editorScroll->setStyleSheet(
        u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);

    // The order of these three fixes their layout indexes, 0, 1 and 2, which arrangePanes uses
    // when it sets the stretches.
    m_split->addWidget(m_list);
    m_split->addWidget(m_divider);
    m_split->addWidget(m_editorScroll);
    // The filter reports later resizes of the pane area; the call at the end of this method sets
    // the first arrangement.
    m_panes->installEventFilter(this);
    body.addList(m_panes);
    setBody(body.body);
    arrangePanes();
}
QScrollArea* ControlPanelPage::listPane() const
{
    return m_list;
}

bool ControlPanelPage::eventFilter(QObject* watched, QEvent* event)
{
    // It is the width of the pane area that counts, not that of the whole screen, so that widget
    // is the one watched.
    if (watched == m_panes && event->type() == QEvent::Resize) {
        arrangePanes();
    }
    if (watched == m_saveButton && event->type() == QEvent::FocusOut && m_saveHoldsKeys) {
        // Another window taking the keys for a while (a menu, a dialog) leaves them on Save.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // Cleared before the redraw, so a further focus change caused by the redraw does not
            // pass the test above again.
            m_saveHoldsKeys = false;
            renderEditor();
        }
    }
    // Both events are only observed: they go on to the base class and are not swallowed here.
    return Screen::eventFilter(watched, event);
}

void ControlPanelPage::arrangePanes()
{
    // The limit itself belongs to the wide form: 980 stands side by side, 979 stacks the list
    // above the editor.
    const bool sideBySide = m_panes->width() >= splitWidth;
    const int thin = qMax(1, Metrics::em(this, 0.06));
    m_split->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Stretches are shares of the space: side by side, 1100 pixels go roughly 500 to the list and
    // 600 to the editor. The divider's 0 leaves it at its fixed thickness.
    m_split->setStretch(0, sideBySide ? 5 : 4);
    m_split->setStretch(1, 0);
    m_split->setStretch(2, sideBySide ? 6 : 5);
    if (sideBySide) {
        // setFixedSize sets the minimum as well as the maximum, and replaces the limits of the
        // other direction. Without the next line the divider would demand the largest possible
        // height.
        m_divider->setFixedSize(thin, QWIDGETSIZE_MAX);
        m_divider->setMinimumHeight(0);
    } else {
        m_divider->setFixedSize(QWIDGETSIZE_MAX, thin);
        m_divider->setMinimumWidth(0);
    }
}

QString ControlPanelPage::adminToken() const
{
    return AdminUsers::adminToken(*m_services.session);
}

bool ControlPanelPage::canUseAdmin() const
{
    return AdminUsers::canUseAdmin(*m_services.session);
}

void ControlPanelPage::showError(const QString& text)
{
    // The text goes into the same slot that the requests' own failures use, so the banners show it
    // on the redraw.
    m_requests.error = text;
    render();
}

void ControlPanelPage::openToneReview()
{
    if (const auto problem = ToneReview::open(m_services)) {
        showError(*problem);
    }
}

void ControlPanelPage::render()
{
    // The notice for sessions without admin rights has no search field, list or editor, and
    // m_requests may still ask for a redraw.
    if (!m_search) {
        return;
    }
    for (auto* button : std::as_const(m_barButtons)) {
        button->setEnabled(!isBusy());
    }
    m_banners.show(m_requests);
    renderList();
    renderEditor();
}
void registerUserAndAgencyPages(PageRegistry& pages)
{
    // Registers factories only: a page is built when its function is called, with the services
    // from the context of that call.
    pages.add(PageKeys::admin,
              [](const PageContext& c) { return new ControlPanelPage(c.services); });
    pages.add(TabKeys::applications,
              [](const PageContext& c) { return new ApplicationsPage(c.services); });
    pages.add(PageKeys::facebookInviteReview,
              [](const PageContext&) { return new FacebookInviteReviewPage; });
    pages.add(TabKeys::agencies,
              [](const PageContext& c) { return new AgenciesAdminPage(c.services); });
}
