/*
 * Shows one incident in a scrolling page: the header card comes at once from the feed record in
 * the options, and the sections below it are filled when the full record arrives.
 * startDetailLoad() numbers a load, redraws and launches loadDetail(), which stores the record in
 * m_detail and passes on to renderSections() and renderAudio(). A saved edit, a posted update and
 * a changed error flag all end in that same reload instead of patching the record held here. The
 * section widgets are made once and then refilled, shown or hidden. Coroutines that touch the page
 * after a wait ask a ScreenGuard first, since the page may have closed meanwhile.
 */
#include "incidents/incident_detail.h"

#include "backend/api.h"
#include "backend/api_incidents.h"
#include "backend/app_session.h"
#include "backend/nelvo_analytics.h"
#include "incidents/chat.h"
#include "incidents/edit_incident_model.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_detail_audio.h"
#include "incidents/incident_detail_photos.h"
#include "incidents/incident_widgets.h"
#include "platform/outbox.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kEdit = static_cast<Icon>(0xe3c9);
constexpr auto kDelete = static_cast<Icon>(0xe872);
constexpr auto kNavigate = static_cast<Icon>(0xe55d);
constexpr auto kFlag = static_cast<Icon>(0xe153);
constexpr auto kAdmin = static_cast<Icon>(0xef3d);
constexpr auto kPremium = static_cast<Icon>(0xe7af);
constexpr auto kChat = static_cast<Icon>(0xe0b7);

// A missing value and one of spaces alone both come out empty, so callers need only one isEmpty()
// test.
QString trimmedOr(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

QWidget* busyIndicator(QWidget* parent)
{
    return new BusyIndicator(4, 0.35, parent);
}

// Expanding across and fixed in height, the button fills the card's width and does not grow when
// the card does.
QPushButton* fullWidthButton(const QString& text, QWidget* parent, const char* role = "primary")
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("nelvoRole", QString::fromLatin1(role));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// The feed record with what the edit screen changes taken from the saved full record: its
// type, address, narrative and departments. Values the record does not carry stay as the feed
// gave them, except the narrative, which a record leaves out when it was emptied.
RecentIncident withEditableFields(RecentIncident shown, const ZelIncident& record)
{
    // A blank value counts as not carried. With "Albany" from the feed, a record's city of "  Troy
    // " gives "Troy", while a missing city or one of spaces leaves "Albany".
    const auto take = [](QString& field, const std::optional<QString>& value) {
        if (value && !value->trimmed().isEmpty()) {
            field = value->trimmed();
        }
    };
    take(shown.type, record.type);
    take(shown.street, record.street);
    take(shown.city, record.city);
    take(shown.state, record.state);
    take(shown.county, record.countyName);
    shown.text = trimmedOr(record.text);
    // RecentIncident reads departments out of JSON, so the record's separate fields are put back
    // under the key names it looks up. A field the record lacks gets no key at all, rather than an
    // empty value.
    Json departments = Json::object();
    if (record.respondingAgency) {
        departments["responding_agency"] = record.respondingAgency->toStdString();
    }
    if (record.responders) {
        departments["responders"] = record.responders->toStdString();
    }
    if (record.respondingDepartments) {
        Json list = Json::array();
        for (const Json& entry : *record.respondingDepartments) {
            list.push_back(entry);
        }
        departments["responding_departments"] = list;
    }
    // The agency and the department rows are taken from the same object, so they cannot come from
    // two different records.
    shown.agency = RecentIncident::agencyOf(departments);
    shown.respondingDepartments =
        RecentIncident::deptRows(JsonRead::member(departments, "responding_departments"));
    return shown;
}

// The header of a record that is not the card's incident: every line from the record, none from
// the card it was opened from (its NIC, dispatcher and approver belong to another incident).
RecentIncident recordsOwnHeader(const ZelIncident& record)
{
    // Starting from the record's own members, not from the card's incident, means that a field the
    // record lacks gets what fromJson() leaves there and not another incident's value.
    RecentIncident own = RecentIncident::fromJson(record.plainMembers);
    own.id = record.id;
    return withEditableFields(std::move(own), record);
}

// About what one photo takes in the record's reply: lists up to a few hundred photos are read
// where they arrive, longer ones on the reader thread.
constexpr qsizetype kPhotoEntryBytes = 128;

// Reads only what it is given: it runs on the reader thread while the page may close.
QList<DetailPhoto> photosOf(const QList<ZelIncidentPhotoAttachment>& attached)
{
    QList<DetailPhoto> photos;
    photos.reserve(attached.size());
    for (const ZelIncidentPhotoAttachment& photo : attached) {
        DetailPhoto row;
        // A photo without an address still gets a row, marked by hasImage being false, so the rows
        // match the attachments in number and order.
        row.address = trimmedOr(photo.photoUrl);
        row.hasImage = !row.address.isEmpty();
        const QString title = trimmedOr(photo.filename);
        row.title = title.isEmpty() ? u"Incident Photo"_s : title;
        const QString status = trimmedOr(photo.status);
        const QString uploaded = trimmedOr(photo.uploadedAt);
        row.meta = status.isEmpty() || uploaded.isEmpty() ? status + uploaded
                                                          : status + u" \u2022 "_s + uploaded;
        photos.append(std::move(row));
    }
    return photos;
}

// A type of "Fire" with the NIC "42" gives "Fire", the bullet and "NIC 42". Without a NIC the type
// stands alone, and without a type "Incident" takes its place.
QString titleOf(const RecentIncident& incident)
{
    QString title = incident.type.isEmpty() ? u"Incident"_s : incident.type;
    if (!incident.nic.isEmpty()) {
        title += u"  \u2022  NIC "_s + incident.nic;
    }
    return title;
}
} // namespace

RecentIncidentDetailPage::RecentIncidentDetailPage(const AppServices& services, Options options,
                                                   QWidget* parent)
    : Screen(parent), m_services(services), m_options(std::move(options))
{
    // Read before any card is built, because buildHeaderCard() and renderSections() decide by it
    // which lines appear. It is not read again, so the page keeps this level for as long as it is
    // open.
    m_viewerLevel = FeedRules::viewerLevel(m_services.session->user());
    setTitle(u"Incident Details"_s);
    if (m_options.canEdit) {
        addAppBarAction(kEdit, u"Edit"_s, [this] {
            launch(
                this, [this] { return editAndReload(); }, "[detail edit]");
        });
    }
    if (m_options.canDelete) {
        addAppBarAction(kDelete, u"Delete"_s, [this] {
            launch(
                this, [this] { return deleteAndClose(); }, "[detail delete]");
        });
    }
    if (m_options.canNav) {
        addAppBarAction(kNavigate, u"Navigate"_s,
                        [this] { runAction(m_options.onNavigate, "[detail navigate]"); });
    }

    // Must exist before buildSections(), which hands it to both audio cards.
    m_audio = new DetailAudio(m_services, this);

    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(u"Incident detail"_s);
    // Kept before buildSections() runs, because the photo rows are given this area's vertical
    // scroll bar there.
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    // loadDetail() needs this layout later to put a rebuilt header in the old one's place.
    m_column = layout;
    const int gap = Metrics::em(column, 0.8);
    layout->setContentsMargins(gap, gap, gap, gap);
    layout->setSpacing(gap);
    m_header = buildHeaderCard(m_options.incident);
    layout->addWidget(m_header);
    // Without the right to edit, the update card is not built and m_updateField stays null.
    // refreshUpdateCard() and renderSections() tell the two cases apart by that pointer.
    if (m_options.canEdit) {
        layout->addWidget(buildUpdateCard());
    }
    // The sections have a holder and a layout of their own, so cards can be added to them without
    // counting places in the outer column. Its margins are zero because the column already leaves
    // the gap around it.
    auto* sections = new QWidget(column);
    m_sections = new QVBoxLayout(sections);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(gap);
    buildSections(sections);
    layout->addWidget(sections);
    if (m_options.canUseChat) {
        auto* chat = new Panel({}, column);
        // Without a title the header row would stand empty above the button.
        chat->titleLabel()->hide();
        QPushButton* open = fullWidthButton(u"Open Chat"_s, chat);
        open->setIcon(IconFont::icon(kChat, Theme::onColor(Theme::current().accent)));
        connect(open, &QPushButton::clicked, this,
                [this] { launch(this, openChat(), "[detail chat]"); });
        chat->bodyLayout()->addWidget(open);
        layout->addWidget(chat);
    }
    // Takes up the spare height in a tall window, so that the cards stay together at the top
    // instead of being spread out.
    layout->addStretch(1);
    scroll->setWidget(column);
    setBody(scroll);

    Json fields = Json::object();
    fields["incident_id"] = m_options.incident.id;
    fields["entry_source"] = "incident_list";
    // Launched as a task of its own, so the record's load below does not wait for it.
    launch(this, NelvoAnalytics::track(u"nelvo_incident_viewed"_s, std::nullopt, fields),
           "[detail analytics]");
    // Has to come after buildSections(): it calls renderSections() at once, which uses the section
    // widgets without testing them for null.
    startDetailLoad();

    // A save of this incident that succeeded after its edit screen was left: the record shown
    // is the old one.
    if (Outbox* outbox = m_services.outbox.get()) {
        // The incident's id is part of the place name, so saves of other incidents pass by. A page
        // that is not shown leaves the entry in the outbox. The raw outbox pointer holds because
        // the outbox is the sender: once it is gone, nothing calls this function.
        connect(outbox, &Outbox::kept, this, [this, outbox](const QString& place) {
            if (place == EditIncidentRules::savedLatePlace(m_options.incident.id) && isShown()) {
                outbox->take(place);
                // Set before the load starts, so that loadDetail() rebuilds the header with the
                // saved values when the record arrives.
                m_headerFromDetail = true;
                startDetailLoad();
            }
        });
    }
}

RecentIncidentDetailPage::~RecentIncidentDetailPage() = default;

void RecentIncidentDetailPage::runAction(const std::function<QCoro::Task<void>()>& action,
                                         const char* tag)
{
    // A callback that the opener did not supply makes the click do nothing; calling an empty
    // std::function would throw.
    if (action) {
        // The callback is kept in the page's options, which live as long as the page.
        launch(this, action(), tag);
    }
}

// Called by the constructor and again by loadDetail(). The texts come from the argument, which may
// have been built from the loaded record, while the buttons follow the rights in m_options. The
// card has no parent yet: the caller must put it into a layout, which adopts it.
QWidget* RecentIncidentDetailPage::buildHeaderCard(const RecentIncident& incident)
{
    auto* card = new Panel(titleOf(incident));
    QVBoxLayout* body = card->bodyLayout();
    body->addWidget(textLabel(incident.locationLine(), Theme::textSecondary(), card));
    QLabel* text = textLabel({}, Qt::white, card);
    IncidentWidgets::setIncidentText(text, incident.text);
    body->addWidget(text);
    for (const auto& [caption, names] : incident.responderLines()) {
        body->addWidget(textLabel(caption + names, Theme::textSecondary(), card));
    }
    // The lines open up by viewer level. Level 1 gets the public dispatcher label and no approver,
    // level 2 the public label and the approver, and from level 3 on the private label and the
    // badges join in.
    body->addWidget(textLabel(m_viewerLevel >= 3 ? incident.dispatcherPrivateLabel()
                                                 : incident.dispatcherPublicLabel(),
                              Theme::textSecondary(), card));
    if (m_viewerLevel >= 2 && !incident.approverLabel().isEmpty()) {
        body->addWidget(
            textLabel(u"Approved By: "_s + incident.approverLabel(), Theme::textSecondary(), card));
    }
    // The outer test keeps an empty row out of the card. Both badges can stand side by side: a
    // premium dispatcher of level 4 gets ADMIN and then PREMIUM DISPATCHER.
    if (m_viewerLevel >= 3 && (incident.dispatcherLevel >= 4 || incident.dispatcherPremium)) {
        auto* badges = new QHBoxLayout;
        auto addBadge = [&](Icon icon, const QString& text, const QColor& color) {
            badges->addWidget(new IconLabel(icon, color, 1.2, card));
            badges->addWidget(IncidentWidgets::pill(text, color, card));
        };
        if (incident.dispatcherLevel >= 4) {
            addBadge(kAdmin, u"ADMIN"_s, Theme::info());
        }
        if (incident.dispatcherPremium) {
            addBadge(kPremium, u"PREMIUM DISPATCHER"_s, IncidentWidgets::amberAccent());
        }
        badges->addStretch(1);
        body->addLayout(badges);
    }
    if (m_options.canNav) {
        QPushButton* nav = fullWidthButton(u"NAV"_s, card);
        connect(nav, &QPushButton::clicked, this,
                [this] { runAction(m_options.onNavigate, "[detail navigate]"); });
        body->addWidget(nav);
    }
    if (m_options.isAdmin) {
        QPushButton* post = fullWidthButton(u"SUBMIT TO ONDREL"_s, card, "normal");
        connect(post, &QPushButton::clicked, this,
                [this] { runAction(m_options.onPostToOndrel, "[detail partner post]"); });
        body->addWidget(post);
    }
    auto* share = new QPushButton(u"Have photos to share?"_s, card);
    share->setProperty("nelvoRole", u"text"_s);
    connect(share, &QPushButton::clicked, this,
            [this] { runAction(m_options.onSharePhoto, "[detail photo]"); });
    body->addWidget(share, 0, Qt::AlignLeft);
    return card;
}

// Called at most once, from the constructor. The closing refreshUpdateCard() gives the card its
// first state: banners and busy indicator hidden, and Post Update off while the field is empty.
QWidget* RecentIncidentDetailPage::buildUpdateCard()
{
    auto* card = new Panel(u"Update Incident"_s);
    m_updateBusy = busyIndicator(card);
    card->addHeaderAction(m_updateBusy);
    QVBoxLayout* body = card->bodyLayout();
    body->addWidget(textLabel(
        u"Append a quick update without opening the full edit screen. Updates are saved to the "
        u"incident and posted as a Facebook comment when configured."_s,
        Theme::textSecondary(), card));
    // The outcome of a post stands in a room kept above the field: shown, it moves neither the
    // field nor Post Update under the pointer and the focus.
    m_updateErrorLabel = new Banner(Banner::Kind::Error, {}, card);
    m_updateMessageLabel = new Banner(Banner::Kind::Success, {}, card);
    Banner::addSharingRoom(body, {m_updateErrorLabel, m_updateMessageLabel});
    m_updateField = new QPlainTextEdit(card);
    m_updateField->setPlaceholderText(u"Type incident update..."_s);
    m_updateField->setAccessibleName(u"Incident update"_s);
    // Tab moves on to Post Update instead of typing a tab character, so the keyboard can leave the
    // field.
    m_updateField->setTabChangesFocus(true);
    // An update typed and not posted is not left behind without a question.
    keepsTypedText(m_updateField);
    // Room for four lines of text plus a margin: with a line spacing of 18 and a margin of 13 the
    // field is 4 * 18 + 13 = 85 pixels high. Longer updates scroll inside it.
    const QFontMetrics fm(m_updateField->font());
    m_updateField->setFixedHeight(fm.lineSpacing() * 4 + Metrics::em(card, 1.0));
    // Runs at each change of the text, so that Post Update turns on with the first character that
    // is not a space. The slot uses m_postButton, which is made only below, so the field's text
    // must not be set before that.
    connect(m_updateField, &QPlainTextEdit::textChanged, this,
            &RecentIncidentDetailPage::refreshUpdateCard);
    body->addWidget(m_updateField);
    m_postButton = new ProgressButton(u"Post Update"_s, card);
    m_postButton->setProperty("nelvoRole", u"primary"_s);
    m_postButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_postButton, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return postIncidentUpdate(); }, "[detail update]");
    });
    body->addWidget(m_postButton);
    refreshUpdateCard();
    return card;
}

// Draws the whole card from m_postingUpdate, m_updateError, m_updateMessage and the typed text.
// Code that changes one of these members calls this afterwards; nothing else brings the card up to
// date.
void RecentIncidentDetailPage::refreshUpdateCard()
{
    if (!m_updateField) {
        return;
    }
    m_updateBusy->setVisible(m_postingUpdate);
    // The trimmed copies only decide whether a banner shows, so a message of spaces alone opens no
    // empty banner.
    const QString error = m_updateError.value_or(QString()).trimmed();
    const QString message = m_updateMessage.value_or(QString()).trimmed();
    m_updateErrorLabel->setText(m_updateError.value_or(QString()));
    m_updateErrorLabel->setVisible(!error.isEmpty());
    m_updateMessageLabel->setText(m_updateMessage.value_or(QString()));
    m_updateMessageLabel->setVisible(!message.isEmpty());
    m_updateField->setReadOnly(m_postingUpdate);
    m_updateField->setEnabled(!m_postingUpdate);
    m_postButton->setText(m_postingUpdate ? u"Posting..."_s : u"Post Update"_s);
    // Busy, it stays usable so that the focus stays on it through the wait.
    m_postButton->setEnabled(
        m_postButton->isBusy() ||
        (!m_postingUpdate && !m_updateField->toPlainText().trimmed().isEmpty()));
}

// A newer load does not cancel an older one, it outdates it. If load 1 is still waiting when a
// save starts load 2, the reply to load 1 finds the generation at 2 and returns without drawing,
// and m_loadingDetail stays true for load 2. The redraw here hides the old sections before the
// request goes out.
void RecentIncidentDetailPage::startDetailLoad()
{
    const quint64 generation = ++m_detailGeneration;
    m_loadingDetail = true;
    renderSections();
    launch(
        this, [this, generation] { return loadDetail(generation); }, "[detail load]");
}

QCoro::Task<void> RecentIncidentDetailPage::loadDetail(quint64 generation)
{
    ScreenGuard self(this);
    // The reply is gathered in locals and moved into m_detail and m_refusal only at the end, so a
    // load that was overtaken does not replace the record on the page.
    std::optional<ZelIncident> record;
    std::optional<QString> refusal;
    try {
        record = co_await Api::fetchIncidentById(m_options.incident.id, m_services.sessionToken());
    } catch (const Api::WrongIncidentError& error) {
        // Said, so that the dispatcher does not read the feed's lines as the whole record.
        refusal = FeedRules::errorText(error);
    } catch (const std::exception&) {
        // A failed load shows only what the feed record gives.
        record.reset();
    }
    // The guard is asked first: m_detailGeneration belongs to the page and must not be read once
    // the page is gone.
    if (!self || generation != m_detailGeneration) {
        co_return;
    }
    // Under the card's header, a record of another incident would read as the card's: the page
    // takes its header from the record, and says that it is not what the list showed. After an
    // edit made here the header is the saved record's own already.
    if (record && !m_headerFromDetail && !FeedRules::isCardsIncident(m_options.incident, *record)) {
        refusal = FeedRules::notTheCardsIncidentText(m_options.incident.id);
        m_headerFromDetail = true;
        // Stays set for the rest of the page's life, so later reloads also build the header from
        // the record alone and do not mix the card's lines back in.
        m_anotherRecord = true;
    }
    // Tens of thousands of photos take several frames to read into rows: they are read on the
    // reader thread while the page keeps drawing, and only then is the record shown.
    std::optional<QList<DetailPhoto>> photos;
    if (record) {
        // The work gets its own copy of the list, so it reads neither the record nor the page from
        // the other thread. QList shares its data until one side changes it, which keeps the copy
        // cheap.
        const auto attached =
            record->photoAttachments.value_or(QList<ZelIncidentPhotoAttachment>());
        // The rows are written into shared storage that the work also holds, so it has somewhere
        // valid to write even if this coroutine is gone by then.
        auto read = std::make_shared<QList<DetailPhoto>>();
        // Named, not a temporary of the awaited call: the compiler would destroy that twice.
        std::function<void()> work = [read, attached] { *read = photosOf(attached); };
        // The size is an estimate that only helps to choose the thread: 1000 photos count as 1000
        // * 128 = 128000 bytes.
        co_await Api::decodeOffThread(attached.size() * kPhotoEntryBytes, std::move(work));
        // Asked a second time, because during this wait too the page can close or a newer load can
        // start.
        if (!self || generation != m_detailGeneration) {
            co_return;
        }
        photos = std::move(*read);
    }
    // A plain first load of the card's own incident skips this and keeps the header built from the
    // feed.
    if (record && m_headerFromDetail) {
        QWidget* header =
            buildHeaderCard(m_anotherRecord ? recordsOwnHeader(*record)
                                            : withEditableFields(m_options.incident, *record));
        // replaceWidget() returns the old layout item, which the caller has to delete. The old
        // card itself is not deleted by it, so it is hidden at once and removed later from the
        // event loop.
        delete m_column->replaceWidget(m_header, header);
        m_header->hide();
        m_header->deleteLater();
        m_header = header;
        header->show();
    }
    // After a failed load this empties m_detail, so an earlier record is not shown as the current
    // one. m_loadingDetail has to be false before the two render calls below, as both hide their
    // cards while it is true.
    m_detail = std::move(record);
    m_refusal = std::move(refusal);
    m_loadingDetail = false;
    // Without a record the old rows are left as they are; renderSections() then hides their card.
    if (photos) {
        // Shown first, so that the rows at its top are made at once.
        m_photosCard->setVisible(!photos->isEmpty());
        m_photoRows->setPhotos(std::move(*photos));
    }
    renderSections();
    renderAudio();
}

QCoro::Task<void> RecentIncidentDetailPage::editAndReload()
{
    if (!m_options.onEdit) {
        co_return;
    }
    ScreenGuard self(this);
    // The callback is kept in the page's options, which live as long as the page.
    const bool saved = co_await m_options.onEdit();
    if (!self || !saved) {
        co_return;
    }
    // From here on loads rebuild the header from the record. It also turns off the comparison with
    // the card in loadDetail(), where an edited incident might no longer match the feed record the
    // page was opened with.
    m_headerFromDetail = true;
    startDetailLoad();
}

// Makes a hidden card with one empty label, which the caller receives through text and fills
// later. The card goes to the end of m_sections, so the order of the calls is the order on the
// page.
Panel* RecentIncidentDetailPage::textCard(const QString& title, QLabel** text, QWidget* host)
{
    auto* card = new Panel(title, host);
    *text = textLabel({}, Qt::white, card);
    card->bodyLayout()->addWidget(*text);
    m_sections->addWidget(card);
    card->hide();
    return card;
}

// Needs m_sections, m_audio and m_scroll to be set. The order of adding is the order on the page.
// Cards hidden here stay hidden when the page is shown, until a render call finds something for
// them; only the loading card starts visible, as a load follows at once.
void RecentIncidentDetailPage::buildSections(QWidget* host)
{
    m_loadingCard = new Panel({}, host);
    m_loadingCard->titleLabel()->hide();
    auto* loadingRow = new QHBoxLayout;
    loadingRow->addWidget(busyIndicator(m_loadingCard));
    loadingRow->addWidget(
        textLabel(u"Loading incident updates\u2026"_s, Theme::textSecondary(), m_loadingCard), 1);
    m_loadingCard->bodyLayout()->addLayout(loadingRow);
    m_sections->addWidget(m_loadingCard);

    m_refusedCard = new Panel({}, host);
    m_refusedCard->titleLabel()->hide();
    m_refusedText = textLabel({}, Theme::error(), m_refusedCard);
    m_refusedCard->bodyLayout()->addWidget(m_refusedText);
    m_sections->addWidget(m_refusedCard);
    m_refusedCard->hide();

    m_reasonsCard = textCard(u"Why Approval Is Required"_s, &m_reasonsText, host);

    m_errorCard = new Panel(u"Level 6 - Error Tracking"_s, host);
    m_errorCard->addHeaderAction(
        new IconLabel(Icon::Warning, IncidentWidgets::amberAccent(), 1.3, m_errorCard));
    // The flag's request shows in the header, as the update's does, not beside the button.
    m_flagBusy = busyIndicator(m_errorCard);
    m_errorCard->addHeaderAction(m_flagBusy);
    QVBoxLayout* body = m_errorCard->bodyLayout();
    m_dispatcherErrors = textLabel({}, Qt::white, m_errorCard);
    m_approverErrors = textLabel({}, Qt::white, m_errorCard);
    for (QLabel* label : {m_dispatcherErrors, m_approverErrors}) {
        body->addWidget(label);
    }
    // The flag's outcome stands in a room kept above the button: shown, it moves the button
    // from under neither the pointer nor the photos and clips below.
    m_flagErrorLabel = new Banner(Banner::Kind::Error, {}, m_errorCard);
    m_flagMessageLabel = new Banner(Banner::Kind::Success, {}, m_errorCard);
    Banner::addSharingRoom(body, {m_flagErrorLabel, m_flagMessageLabel});
    m_flagButton = new ProgressButton(QString(), m_errorCard);
    m_flagButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    body->addWidget(m_flagButton);
    connect(m_flagButton, &QPushButton::clicked, this, [this] {
        // The wanted state is fixed at the click as the opposite of the one the button shows: with
        // "Clear Error Flag" on it, m_flagShown is true and false is sent.
        const bool flag = !m_flagShown;
        launch(
            this, [this, flag] { return setIncidentErrorFlag(flag); }, "[detail flag]");
    });
    m_sections->addWidget(m_errorCard);
    m_errorCard->hide();

    m_detailsCard = textCard(u"Details"_s, &m_detailsText, host);
    m_updatesCard = textCard(u"Updates"_s, &m_updatesText, host);

    m_photosCard = new Panel(u"Attached Photos"_s, host);
    m_photoRows = new DetailPhotoRows([this](const QUrl& url) { m_services.openLink(url); },
                                      m_scroll->verticalScrollBar(), m_photosCard);
    m_photosCard->bodyLayout()->addWidget(m_photoRows);
    m_sections->addWidget(m_photosCard);
    m_photosCard->hide();

    m_attachedAudio = new AttachedAudioCard(m_audio, host);
    m_sections->addWidget(m_attachedAudio);
    m_attachedAudio->hide();
    m_recommendedAudio = new RecommendedAudioCard(m_audio, host);
    m_sections->addWidget(m_recommendedAudio);
    m_recommendedAudio->hide();
}

// Makes no widgets and sends nothing, so it can be repeated whenever a state it reads has changed.
// The record's parts are hidden together during a load and after a failed one.
void RecentIncidentDetailPage::renderSections()
{
    m_loadingCard->setVisible(m_loadingDetail);
    m_refusedText->setText(m_refusal.value_or(QString()));
    m_refusedCard->setVisible(!m_loadingDetail && m_refusal.has_value());
    const RecentIncident& incident = m_options.incident;
    // One null pointer stands for both "still loading" and "no record", even while m_detail still
    // holds the previous one. It points into m_detail and must not be kept beyond this call.
    const ZelIncident* record = !m_loadingDetail && m_detail ? &*m_detail : nullptr;
    const QString details = record ? trimmedOr(record->text) : QString();
    const QString updates = record ? trimmedOr(record->notes) : QString();
    // The record's reasons win when it has some; otherwise the feed's are used, so they can still
    // be shown after a failed load.
    const QStringList reasons = record && !record->approvalReasonMessages.isEmpty()
                                    ? record->approvalReasonMessages
                                    : incident.approvalReasonMessages;
    // The status is the feed record's, compared without regard to case or outer spaces, so "
    // Pending" counts. Viewers below level 4 do not get the card.
    const bool showReasons = !m_loadingDetail && m_viewerLevel >= 4 &&
                             incident.approvalStatus.trimmed().toLower() == u"pending" &&
                             !reasons.isEmpty();

    if (showReasons) {
        QStringList lines;
        for (const QString& reason : reasons) {
            lines << u"\u2022 "_s + reason;
        }
        m_reasonsText->setText(lines.join(u'\n'));
    }
    m_reasonsCard->setVisible(showReasons);
    // The record itself says whether this viewer gets the card. Without that access the labels are
    // not even filled.
    if (record && record->level6Access) {
        renderErrorTracking(*record);
    }
    m_errorCard->setVisible(record && record->level6Access);
    m_detailsText->setText(details);
    m_detailsCard->setVisible(!details.isEmpty());
    // Where updates are posted from, their card keeps its place while there is none: the first
    // one posted takes the place of "No updates yet." instead of pushing the photos and clips
    // below it down under the pointer.
    const bool keepsUpdatesRoom = m_updateField && record;
    m_updatesText->setText(updates.isEmpty() && keepsUpdatesRoom ? u"No updates yet."_s : updates);
    m_updatesCard->setVisible(!updates.isEmpty() || keepsUpdatesRoom);

    // The photo rows are read from the record once per load (loadDetail), not at every redraw.
    m_photosCard->setVisible(record && !m_photoRows->photos().isEmpty());
    // Only the visibility is set here. The rows are filled by renderAudio(), so until it has run
    // these cards are empty and stay hidden.
    m_attachedAudio->setVisible(!m_loadingDetail && !m_attachedAudio->isEmpty());
    m_recommendedAudio->setVisible(!m_loadingDetail && !m_recommendedAudio->isEmpty());
}

void RecentIncidentDetailPage::renderErrorTracking(const ZelIncident& record)
{
    m_dispatcherErrors->setText(u"Dispatcher errors: "_s +
                                QString::number(record.dispatcherErrorCount));
    m_approverErrors->setText(u"Approver errors: "_s + QString::number(record.approverErrorCount));
    const QString error = m_errorFlagError.value_or(QString());
    const QString message = m_errorFlagMessage.value_or(QString());
    m_flagErrorLabel->setText(error);
    m_flagErrorLabel->setVisible(!error.isEmpty());
    m_flagMessageLabel->setText(message);
    m_flagMessageLabel->setVisible(!message.isEmpty());
    const bool flagged = record.errorFlagged;
    // The text and style are set only when the flag changes, because setting a style sheet makes
    // Qt work out the button's style again. The empty text catches the first call: an unflagged
    // record equals the initial m_flagShown, and the button would otherwise stay blank.
    if (flagged != m_flagShown || m_flagButton->text().isEmpty()) {
        m_flagShown = flagged;
        m_flagButton->setText(flagged ? u"Clear Error Flag"_s : u"Flag for Error"_s);
        m_flagButton->setStyleSheet(u"QPushButton { background: %1; color: white; border: none; "
                                    u"border-radius: 0.4em; padding: 0.5em; font-weight: 700; }"
                                    u"QPushButton:disabled { color: rgba(255,255,255,140); }"_s.arg(
                                        flagged ? u"#616161"_s : u"#D32F2F"_s));
    }
    m_flagButton->setBusy(m_errorFlagBusy);
    m_flagButton->setIcon(m_errorFlagBusy ? QIcon() : IconFont::icon(kFlag, Qt::white));
    m_flagBusy->setVisible(m_errorFlagBusy);
}

// Kept apart from renderSections() and called once per load, so a redraw for the flag's state does
// not refill the audio rows. Without a record both cards receive empty lists, which drops the
// previous record's items.
void RecentIncidentDetailPage::renderAudio()
{
    const ZelIncident* record = m_detail ? &*m_detail : nullptr;
    const auto attachments =
        record ? record->audioAttachments.value_or(QList<ZelIncidentAudioAttachment>())
               : QList<ZelIncidentAudioAttachment>();
    const auto recommendations =
        record ? record->audioRecommendations.value_or(QList<ZelIncidentAudioRecommendation>())
               : QList<ZelIncidentAudioRecommendation>();
    // Filled in place per loaded record; within one, the rows follow the player's state.
    m_attachedAudio->setItems(attachments);
    m_attachedAudio->setVisible(!m_loadingDetail && !m_attachedAudio->isEmpty());
    m_recommendedAudio->setItems(recommendations);
    m_recommendedAudio->setVisible(!m_loadingDetail && !m_recommendedAudio->isEmpty());
}

QCoro::Task<void> RecentIncidentDetailPage::postIncidentUpdate()
{
    const QString text = m_updateField->toPlainText().trimmed();
    if (text.isEmpty()) {
        m_updateError = u"Enter an update before posting."_s;
        m_updateMessage.reset();
        refreshUpdateCard();
        co_return;
    }
    // Tested before anything is marked as busy, so that this early return has no state to undo.
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_updateError = u"Missing user token. Please log in again."_s;
        m_updateMessage.reset();
        refreshUpdateCard();
        co_return;
    }
    ScreenGuard self(this);
    // Let go before the answer is drawn, so that the button is drawn as the answer leaves it.
    std::optional<ProgressButton::Hold> busy;
    // Taken before refreshUpdateCard(), which asks isBusy(). The other way round the button would
    // be disabled for a moment, and a disabled widget loses the focus.
    busy.emplace(m_postButton);
    m_postingUpdate = true;
    m_updateError.reset();
    m_updateMessage.reset();
    refreshUpdateCard();
    // Only the id and the update text are filled in; the other fields keep their defaults and
    // carry nothing from the feed record or from m_detail.
    ZelIncident record;
    record.id = m_options.incident.id;
    record.updateText = text;
    try {
        const UpdateIncidentResult result = co_await Api::updateIncident(record, token);
        if (!self) {
            co_return;
        }
        // Cleared only after success, so a failed post leaves the typed text in place for another
        // try. Clearing it runs refreshUpdateCard() through textChanged while the card still
        // counts as posting; the call further down draws the final state.
        m_updateField->clear();
        m_postingUpdate = false;
        busy.reset();
        // The update is saved in all three cases and only the wording differs. A failed Facebook
        // comment is therefore reported in the success banner, with its reason passed through
        // withoutSecrets() before it is shown.
        if (result.socialPosted) {
            m_updateMessage = u"Update posted to Facebook."_s;
        } else if (!result.socialError.trimmed().isEmpty()) {
            m_updateMessage = u"Update saved. Facebook comment did not post: "_s +
                              FeedRules::withoutSecrets(result.socialError.trimmed());
        } else {
            m_updateMessage = u"Update saved."_s;
        }
        refreshUpdateCard();
        // The reload fetches the record anew for the Updates card. It does not touch
        // m_updateMessage, so the outcome stays readable while the sections load.
        startDetailLoad();
    } catch (const std::exception& error) {
        // A failure can also arrive after the page has closed, so the guard comes before any
        // member here too.
        if (!self) {
            co_return;
        }
        m_postingUpdate = false;
        busy.reset();
        m_updateError = FeedRules::errorText(error);
        refreshUpdateCard();
    }
}

QCoro::Task<void> RecentIncidentDetailPage::setIncidentErrorFlag(bool flagged)
{
    // A second click while a request is under way is dropped, so two opposite requests from this
    // page cannot overlap.
    if (m_errorFlagBusy) {
        co_return;
    }
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_errorFlagError = u"Missing token. Please sign in again."_s;
        renderSections();
        co_return;
    }
    ScreenGuard self(this);
    m_errorFlagBusy = true;
    m_errorFlagError.reset();
    m_errorFlagMessage.reset();
    renderSections();
    try {
        co_await Api::incidentErrorFlag(flagged, m_options.incident.id, token);
        if (!self) {
            co_return;
        }
        m_errorFlagMessage = flagged ? u"Incident flagged for error."_s : u"Error flag cleared."_s;
        // Dropped before the reload, which redraws the sections and would otherwise still draw the
        // button as busy. The button's text changes only when the reloaded record reports the new
        // flag, not from the value sent.
        m_errorFlagBusy = false;
        startDetailLoad();
        co_return;
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        m_errorFlagError = FeedRules::errorText(error);
    }
    // Reached only after a failure. The record is unchanged, so a redraw is enough to show the
    // error and free the button.
    m_errorFlagBusy = false;
    renderSections();
}

QCoro::Task<void> RecentIncidentDetailPage::openChat()
{
    // Without a navigator nothing is opened. No ScreenGuard is needed, as nothing of the page is
    // touched after the wait.
    QPointer<Navigator> nav = navigator();
    if (nav) {
        co_await nav->push(new ChatPage(m_services, m_options.incident.id));
    }
}

QCoro::Task<void> RecentIncidentDetailPage::deleteAndClose()
{
    if (!m_options.onDelete) {
        co_return;
    }
    ScreenGuard self(this);
    const bool deleted = co_await m_options.onDelete();
    // A deletion that was declined or did not succeed returns false and leaves the page open as it
    // was.
    if (!deleted || !self) {
        co_return;
    }
    // pop() removes whatever is on top. If another screen was opened over this page during the
    // deletion, popping would close that one, so the page closes only when it is on top itself.
    if (Navigator* nav = navigator(); nav && nav->top() == this) {
        nav->pop();
    }
}
