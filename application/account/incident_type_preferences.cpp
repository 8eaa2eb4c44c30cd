#include "account/incident_type_preferences.h"

#include "account/account_widgets.h"
#include "backend/api_account.h"
#include "backend/api_reference.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "ui/centred_column.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QString sessionToken()
{
    return AppSession::I().token().value_or(QString()).trimmed();
}

const QString missingToken = QStringLiteral("Unauthorized (missing token).");
} // namespace

IncidentTypePreferencesPage::IncidentTypePreferencesPage(QWidget* parent) : Screen(parent)
{
    setTitle(QStringLiteral("Incident Types"));

    m_clearAll = new QPushButton(QStringLiteral("Clear All"));
    m_clearAll->setProperty("nelvoRole", QStringLiteral("text"));
    connect(m_clearAll, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return clearAll(); }, "[types clear]");
    });
    addAppBarWidget(m_clearAll);
    m_save = new QPushButton(QStringLiteral("Save"));
    m_save->setProperty("nelvoRole", QStringLiteral("text"));
    connect(m_save, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return save(true); }, "[types save]");
    });
    addAppBarWidget(m_save);

    m_stack = new QStackedWidget;
    auto* spinnerPage = new QWidget;
    auto* spinnerBox = new QVBoxLayout(spinnerPage);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(Metrics::em(this, 6), Metrics::em(this, 0.3));
    spinnerBox->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(spinnerPage);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const CentredColumn centred = makeCentredColumn(this, 40, 1.0, 0.6);
    m_messageBanner = new FilterBanner(false, centred.column);
    m_errorBanner = new FilterBanner(true, centred.column);
    centred.list->addWidget(m_messageBanner);
    centred.list->addWidget(m_errorBanner);
    auto* explain = accountPanel(QString(), centred.column);
    explain->bodyLayout()->addWidget(plainLabel(
        QStringLiteral("Filter by incident type. Selecting none means ALL incident types."),
        explain));
    centred.list->addWidget(explain);
    m_allRow = new LinkRow(std::nullopt, QStringLiteral("All Incident Types"), QString(),
                           Icon::Check, centred.column);
    connect(m_allRow, &QAbstractButton::clicked, this, [this] { setAllTypes(); });
    centred.list->addWidget(m_allRow);
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(Metrics::em(this, 0.4));
    centred.list->addLayout(m_cards);
    centred.list->addStretch(1);
    scroll->setWidget(centred.page);
    m_stack->addWidget(scroll);
    setBody(m_stack);

    rebuild();
    launch(
        this, [this] { return load(); }, "[types load]");
}

bool IncidentTypePreferencesPage::selectionChanged() const
{
    return m_snapshotTaken && m_selection != m_savedSelection;
}

QCoro::Task<void> IncidentTypePreferencesPage::load()
{
    const QString token = sessionToken();
    if (token.isEmpty()) {
        m_loading = false;
        m_error = missingToken;
        rebuild();
        co_return;
    }
    ScreenGuard self(this);
    m_loading = true;
    m_error.reset();
    m_message.reset();
    rebuild();
    try {
        const Json record = co_await Api::prefsIncidentTypesGet(token);
        const QSet<qint64> selection = IncidentTypeFilter::fromRecord(record);
        const QList<Json> raw = co_await Api::fetchIncidentTypesRaw(token);
        if (!self) {
            co_return;
        }
        m_types = IncidentTypeRow::listFrom(raw);
        m_selection = selection;
        if (!m_snapshotTaken) {
            m_savedSelection = m_selection;
            m_snapshotTaken = true;
        }
        m_loading = false;
        showTypes();
        rebuild();
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_loading = false;
        m_error = displayText(e);
        rebuild();
    }
}

void IncidentTypePreferencesPage::toggle(qint64 id)
{
    if (m_saving) {
        return;
    }
    if (!m_selection.remove(id)) {
        m_selection.insert(id);
    }
    rebuild();
}

void IncidentTypePreferencesPage::setAllTypes()
{
    if (m_saving) {
        return;
    }
    m_selection.clear();
    rebuild();
}

QCoro::Task<void> IncidentTypePreferencesPage::clearAll()
{
    if (m_saving || !m_snapshotTaken) {
        co_return;
    }
    m_selection.clear();
    rebuild();
    co_await save(false);
}

QCoro::Task<void> IncidentTypePreferencesPage::save(bool popOnSuccess)
{
    const QString token = sessionToken();
    if (token.isEmpty()) {
        m_error = missingToken;
        rebuild();
        co_return;
    }
    if (m_saving || !m_snapshotTaken) {
        co_return;
    }
    ScreenGuard self(this);
    m_saving = true;
    m_error.reset();
    m_message.reset();
    rebuild();
    const QSet<qint64> sent = m_selection;
    try {
        co_await Api::prefsIncidentTypesSet(IncidentTypeFilter::sortedIds(sent), token);
        if (!self) {
            co_return;
        }
        m_saving = false;
        m_message = QStringLiteral("Saved.");
        m_savedSelection = sent;
        rebuild();
        if (popOnSuccess) {
            if (Navigator* nav = navigator(); nav && nav->top() == this) {
                nav->pop();
            }
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_saving = false;
        m_error = displayText(e);
        rebuild();
    }
}

QCoro::Task<void> IncidentTypePreferencesPage::saveOnLeave()
{
    const QString token = sessionToken();
    if (token.isEmpty() || m_saving) {
        co_return;
    }
    m_saving = true;
    QPointer<Navigator> nav = navigator();
    const QList<qint64> ids = IncidentTypeFilter::sortedIds(m_selection);
    try {
        co_await Api::prefsIncidentTypesSet(ids, token);
    } catch (const std::exception& e) {
        // The screen is gone; say so over whatever is shown now rather than lose the change.
        if (nav) {
            SnackBar::show(nav, QStringLiteral("Incident types not saved: ") + displayText(e),
                           SnackBar::longDuration);
        }
    }
}

QCoro::Task<bool> IncidentTypePreferencesPage::onWillPop()
{
    if (selectionChanged() && !m_saving) {
        launch(this, saveOnLeave(), "[types leave save]");
    }
    co_return true;
}

void IncidentTypePreferencesPage::showTypes()
{
    for (LinkRow* card : std::as_const(m_cardById)) {
        delete card;
    }
    m_cardById.clear();
    QWidget* column = m_allRow->parentWidget();
    for (const IncidentTypeRow& type : std::as_const(m_types)) {
        auto* card =
            new LinkRow(std::nullopt, type.name, type.category, Icon::RadioUnchecked, column);
        const qint64 id = type.id;
        connect(card, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        m_cards->addWidget(card);
        m_cardById.insert(id, card);
    }
}

void IncidentTypePreferencesPage::refreshMarks()
{
    if (m_selection.isEmpty()) {
        m_allRow->setTrailingIcon(Icon::Check, Theme::success());
    } else {
        m_allRow->setTrailingText(QStringLiteral("%1 selected").arg(m_selection.size()));
    }
    for (auto it = m_cardById.cbegin(); it != m_cardById.cend(); ++it) {
        const bool on = m_selection.contains(it.key());
        it.value()->setTrailingIcon(on ? Icon::CheckCircle : Icon::RadioUnchecked,
                                    on ? Theme::success() : Theme::textSecondary());
    }
}

void IncidentTypePreferencesPage::rebuild()
{
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
    m_messageBanner->setText(m_message);
    m_errorBanner->setText(m_error);
    const bool canSave = m_snapshotTaken && !m_saving;
    m_save->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    m_save->setEnabled(canSave);
    m_clearAll->setEnabled(canSave);
    m_allRow->setEnabled(!m_saving);
    for (LinkRow* card : std::as_const(m_cardById)) {
        card->setEnabled(!m_saving);
    }
    refreshMarks();
}
