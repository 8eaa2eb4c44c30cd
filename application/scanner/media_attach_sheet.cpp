#include "scanner/media_attach_sheet.h"

#include "backend/api_incidents.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "scanner/media_host.h"
#include "scanner/media_kit.h"
#include "scanner/scanner_api.h"
#include "shell/app_services.h"
#include "shell/page_registry.h"
#include "ui/bottom_sheet.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
const QString kNewIncident = u"new"_s;

// A tappable card as tall as its lines at the width it is given. A push button sizes itself for
// a caption it does not have, and a height fixed from its lines before it has its width keeps
// room for wrapped lines that a wider row never draws.
class IncidentRow final : public QPushButton {
public:
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return {layout()->minimumSize().width(), 0}; }
};

QWidget* incidentRow(const MediaAttachIncident& incident, BottomSheet* sheet)
{
    auto* row = new IncidentRow;
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->setObjectName(u"incident_"_s + QString::number(incident.incidentId));
    row->setEnabled(incident.incidentId > 0);
    row->setStyleSheet(u"QPushButton { background: rgba(255,255,255,12); border-radius: 10px;"
                       u" border: 1px solid rgba(255,255,255,30); text-align: left; }"
                       u" QPushButton:disabled { background: rgba(255,255,255,6); }"_s);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(textLabel(incident.title, nullptr, {.weight = QFont::Bold}));
    if (!incident.details.isEmpty()) {
        // At most two lines at the width the row gets, the second cut with an ellipsis.
        auto* details = new ClampedLabel(2);
        details->setObjectName(u"details"_s);
        details->setText(incident.details);
        layout->addWidget(details);
    }
    // An incident without NIC, city, county and time has an empty meta line, which takes no room.
    if (!incident.meta.isEmpty()) {
        auto* meta = textLabel(incident.meta);
        meta->setStyleSheet(u"color: rgba(255,255,255,150);"_s);
        layout->addWidget(meta);
    }
    // The row reads as what choosing it does; the meta line (NIC, place, time) tells apart
    // incidents of one type.
    QString name = u"Attach to "_s + incident.title;
    if (!incident.meta.isEmpty()) {
        name += u", "_s + incident.meta;
    }
    row->setAccessibleName(name);
    const qint64 id = incident.incidentId;
    QObject::connect(row, &QPushButton::clicked, sheet, [sheet, id] { sheet->finish(id); });
    return row;
}

QWidget* sheetContent(const QList<Json>& incidents, BottomSheet* sheet)
{
    auto* content = new QWidget;
    content->setObjectName(u"attachSheet"_s);
    // The kit's rules too: the sheet may be shown outside the screen that holds them.
    content->setStyleSheet(u"QWidget#attachSheet { background: #0b0d10; } "_s +
                           MediaUi::styleSheet());
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* title = textLabel(u"Attach Audio"_s, nullptr, {.scale = 1.4, .weight = QFont::Bold});
    header->addWidget(title, 1);
    auto* close = new QPushButton(u"Close"_s);
    close->setFlat(true);
    QObject::connect(close, &QPushButton::clicked, sheet, [sheet] { sheet->finish(); });
    header->addWidget(close);
    layout->addLayout(header);
    auto* generate = MediaUi::compactButton(u"⊕ Generate New Incident"_s, {}, true);
    generate->setObjectName(u"generateNewIncident"_s);
    QObject::connect(generate, &QPushButton::clicked, sheet,
                     [sheet] { sheet->finish(kNewIncident); });
    layout->addWidget(generate);
    if (incidents.isEmpty()) {
        auto* empty = textLabel(u"No recent incidents available."_s, nullptr, {.wrap = false});
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty, 1);
        return content;
    }
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const auto& object : incidents) {
        rows->addWidget(incidentRow(MediaAttachIncident::fromJson(object), sheet));
    }
    rows->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(u"Recent incidents"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    return content;
}

QCoro::Task<void> attach(MediaHost* page, ScannerCall call, qint64 incidentId, QString token)
{
    ScreenGuard self(page);
    auto attached = std::make_shared<bool>(false);
    auto action = [call, incidentId, token, attached]() -> QCoro::Task<void> {
        co_await ScannerApi::attachCallToIncident(call, incidentId, token);
        *attached = true;
    };
    const bool ran = co_await page->engine().runAction(std::move(action));
    if (!self) {
        co_return;
    }
    if (!ran) {
        // Dropping the user's choice without a word would look like a lost attach.
        SnackBar::show(page,
                       u"Another scanner action is still running. Try attaching again when it "
                       u"ends."_s,
                       SnackBar::longDuration);
        co_return;
    }
    if (*attached) {
        SnackBar::show(page, u"Audio attached to incident."_s, SnackBar::longDuration);
    }
}

// The submit form belongs to another area: it is opened by its key, with the call.
void openSubmit(MediaHost* page, const ScannerCall& call)
{
    const AppServices& services = page->services();
    const auto user = services.session ? services.session->user() : std::nullopt;
    if (!user) {
        page->showError(u"Signed-in user is required to create an incident."_s);
        return;
    }
    auto* nav = page->navigator();
    if (!nav || !services.pages) {
        return;
    }
    const PageContext context{services, *user, {{u"call"_s, QVariant::fromValue(call)}}};
    if (auto* form = services.pages->build(PageKeys::submitForCall, context)) {
        // The scanner screen does not wait for the report.
        (void)nav->push(form);
    }
}
} // namespace

namespace MediaAttachSheet {

QCoro::Task<void> run(MediaHost* page, ScannerCall call)
{
    ScreenGuard self(page);
    const QString token = page->engine().userToken();
    if (token.isEmpty()) {
        page->showError(u"Missing user token for incident attach."_s);
        co_return;
    }
    QVariant choice;
    try {
        const QList<Json> incidents = co_await Api::fetchRecentIncidents(80, token);
        if (!self) {
            co_return;
        }
        auto* sheet = new BottomSheet(page, BottomSheet::Height::share(1.0));
        sheet->setObjectName(u"attachAudioSheet"_s);
        sheet->setAccessibleName(u"Attach Audio"_s);
        sheet->setContent(sheetContent(incidents, sheet));
        choice = co_await sheet->exec();
    } catch (const std::exception& e) {
        if (self) {
            page->showError(displayText(e));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (choice.typeId() == QMetaType::QString && choice.toString() == kNewIncident) {
        openSubmit(page, call);
        co_return;
    }
    if (choice.typeId() == QMetaType::LongLong && choice.toLongLong() > 0) {
        co_await attach(page, call, choice.toLongLong(), token);
    }
}

} // namespace MediaAttachSheet
