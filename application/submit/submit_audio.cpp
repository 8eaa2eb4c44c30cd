/*
 * Draws the dispatch audio part of the incident form: a card with the attached call, a bottom
 * sheet listing recent calls to choose from, and a dialog of suggested clips. The card's button
 * starts SubmitAudioPicker::show(), which waits for the calls to load before it builds the sheet.
 * The sheet takes its rows from the form's audio state and writes the choice back through the
 * audio controller. Neither view follows the form by itself: a change shows only once redraw() or
 * sync() runs. To play a clip, its address is handed to the services' link opener.
 */
#include "submit/submit_audio.h"

#include "region/region_counties.h"
#include "scanner/scanner_api.h"
#include "submit/submit_controller.h"
#include "submit/submit_widgets.h"
#include "ui/bottom_sheet.h"
#include "ui/busy_indicator.h"
#include "ui/dialogs.h"
#include "ui/icon_font.h"
#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/list_keys.h"
#include "ui/screen.h"
#include "ui/screen_task.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr auto kEqualizer = Icon(0xe01d);
constexpr auto kAttach = Icon(0xe226);
constexpr auto kCancel = Icon(0xe5c9);
constexpr auto kPlay = Icon(0xe037);
constexpr auto kStar = Icon(0xe838);
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kYellow(0xFF, 0xC1, 0x07);
const QColor kGreen(0x66, 0xBB, 0x6A);

QLabel* bold(const QString& text, QWidget* parent)
{
    auto* label = textLabel(text, parent, {});
    label->setStyleSheet(QStringLiteral("font-weight: 700;"));
    return label;
}

// At most `lines` lines, each row as tall as all of them so that the rows line up.
ClampedLabel* clipped(const QString& text, int lines, QWidget* parent)
{
    auto* label = new ClampedLabel(text, lines, parent);
    label->setFullTextToolTip(true);
    label->setReservesAllLines(true);
    return label;
}

// The width the style gives `button` showing `text`, its icon beside it.
int buttonWidthFor(const QPushButton* button, const QString& text)
{
    // The style is asked instead of adding up paddings here, so the result follows whatever frame
    // and style sheet the button has. The text comes in as an argument, so a wording can be
    // measured without being shown.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QSize words = button->fontMetrics().size(Qt::TextShowMnemonic, text);
    // Words 90 wide beside a 16 wide icon need 90 + 16 + 4 = 110 before the style adds its frame.
    // The icon's width is counted even when the button has none, so this suits buttons with an
    // icon.
    const QSize contents(words.width() + option.iconSize.width() + 4,
                         std::max(words.height(), option.iconSize.height()));
    return button->style()
        ->sizeFromContents(QStyle::CT_PushButton, &option, contents, button)
        .width();
}

// Does nothing for a missing address, so the result of a failed lookup can be passed straight in.
// Strict parsing rejects a malformed address instead of repairing it, and the opener's result is
// dropped, so a failure to open is not reported from here.
void openAddress(const AppServices& services, const std::optional<QString>& address)
{
    if (!address) {
        return;
    }
    const QUrl url(*address, QUrl::StrictMode);
    if (url.isValid()) {
        (void)services.openLink(url);
    }
}

// One offered recording; a tap outside the play button, or Return or Space while it has the
// focus, chooses it; Up and Down move between the rows. Kept while its call stays on offer and
// filled again when the list is redrawn.
class AudioRow : public QFrame {
public:
    AudioRow(std::function<void(const ScannerCall&)> onChoose, AppServices services,
             QWidget* parent)
        : QFrame(parent), m_onChoose(std::move(onChoose)), m_services(std::move(services))
    {
        setObjectName(QStringLiteral("audioRow"));
        // Bound to the object name because a bare border rule would also reach the labels inside
        // the row, which are frames too.
        setStyleSheet(QStringLiteral("#audioRow { border: 1px solid rgba(255,255,255,40); "
                                     "border-radius: 8px; } "
                                     "#audioRow:focus { border: 2px solid palette(highlight); }"));
        setCursor(Qt::PointingHandCursor);
        // Without a focus policy the row could not be reached by Tab or click, and keyPressEvent()
        // would never see a key.
        setFocusPolicy(Qt::StrongFocus);
        KitAccessibility::setPressable(this, [this] { choose(); });
        auto* row = new QHBoxLayout(this);
        auto* play = new QToolButton(this);
        m_play = play;
        play->setIcon(IconFont::icon(kPlay, Qt::white));
        play->setToolTip(QStringLiteral("Preview audio"));
        play->setAutoRaise(true);
        connect(play, &QToolButton::clicked, this, [this]() {
            // The address is worked out at the press and not when the row is built, since fill()
            // may have given the row newer data for its call by then.
            openAddress(m_services, ScannerApi::resolveAudioUri(m_call.audioUrl));
        });
        row->addWidget(play, 0, Qt::AlignTop);
        m_mark = new IconLabel(Icon::AddCircle, Qt::white, 1.4, this);
        row->addWidget(m_mark, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        m_channel = bold(QString(), this);
        text->addWidget(m_channel);
        m_meta = textLabel(QString(), this, {});
        text->addWidget(m_meta);
        m_summary = clipped(QString(), 2, this);
        text->addWidget(m_summary);
        row->addLayout(text, 1);
    }

    // Runs on every redraw, also for a row that was kept, so everything that depends on the call
    // or on the choice has to be set both ways here. A part set only for the chosen row would go
    // on showing an earlier choice.
    void fill(const ScannerCall& call, bool chosen)
    {
        m_call = call;
        m_mark->setIcon(chosen ? Icon::CheckCircle : Icon::AddCircle);
        KitAccessibility::setSelected(this, chosen);
        m_mark->setColor(chosen ? kGreen : QColor(Qt::white));
        m_channel->setText(call.resolvedChannelName());
        m_meta->setText(SubmitAudio::meta(call));
        // A missing summary and one of blanks are treated alike: the label is hidden rather than
        // left empty in the row.
        const auto summary = JsonRead::trim(call.summary.value_or(QString()));
        m_summary->setText(summary);
        m_summary->setVisible(!summary.isEmpty());
        // Read out, the preview says which call it plays.
        m_play->setAccessibleName(QStringLiteral("Preview audio: ") + call.resolvedChannelName() +
                                  QStringLiteral(", ") + SubmitAudio::meta(call));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release has to end inside the row, so a press can be called off by dragging away. A
        // left click on the play button is taken by that button and does not arrive here.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            choose();
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!ListKeys::pressOrMove(
                event, [this] { choose(); }, [this](bool down) { return focusNeighbour(down); })) {
            // A key that ListKeys does not take goes to the base class, which leaves it unhandled
            // so that it can travel on to the parent widget.
            QFrame::keyPressEvent(event);
        }
    }

private:
    // The callback given by the sheet attaches the call and then finishes the sheet, so mouse,
    // keys and accessible press all end the same way.
    void choose() { m_onChoose(m_call); }

    // The shown row above or below this one in the sheet's column.
    bool focusNeighbour(bool down)
    {
        // Walks the layout because only that knows the order on screen; the sheet's hash of rows
        // has none.
        QLayout* column = parentWidget() ? parentWidget()->layout() : nullptr;
        if (!column) {
            return false;
        }
        const int step = down ? 1 : -1;
        for (int at = column->indexOf(this) + step; at >= 0 && at < column->count(); at += step) {
            // The stretch has no widget, and the busy bar and the empty text are not rows: the
            // cast gives null for all of them and the walk goes on.
            auto* row = dynamic_cast<AudioRow*>(column->itemAt(at)->widget());
            // Asks whether the row itself is hidden, as the search does with calls that don't
            // match; such rows are stepped over.
            if (row && row->isVisibleTo(parentWidget())) {
                row->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        // Beyond the first or last row the focus stays where it is, without wrapping round.
        return false;
    }

    std::function<void(const ScannerCall&)> m_onChoose;
    AppServices m_services;
    // The call as of the last fill(); both the preview and the choice read it, so a row must be
    // filled before it can be used.
    ScannerCall m_call;
    QToolButton* m_play = nullptr;
    IconLabel* m_mark = nullptr;
    QLabel* m_channel = nullptr;
    QLabel* m_meta = nullptr;
    ClampedLabel* m_summary = nullptr;
};

// The sheet's content: redrawn from the form on its own controls and after each load.
class AudioSheetContent : public QWidget {
public:
    AudioSheetContent(SubmitController* c, BottomSheet* sheet, AppServices services)
        : m_c(c), m_sheet(sheet), m_services(std::move(services))
    {
        auto* column = new QVBoxLayout(this);
        auto* header = new QHBoxLayout;
        auto* title = new QLabel(QStringLiteral("Choose Audio"), this);
        title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
        header->addWidget(title, 1);
        m_refresh = new QToolButton(this);
        m_refresh->setIcon(IconFont::icon(Icon::Refresh, Qt::white));
        m_refresh->setToolTip(QStringLiteral("Refresh"));
        m_refresh->setAccessibleName(QStringLiteral("Refresh calls"));
        header->addWidget(m_refresh);
        auto* close = new QToolButton(this);
        close->setIcon(IconFont::icon(Icon::Close, Qt::white));
        close->setToolTip(QStringLiteral("Close"));
        close->setAccessibleName(QStringLiteral("Close"));
        header->addWidget(close);
        column->addLayout(header);
        m_county = new QComboBox(this);
        m_county->setAccessibleName(QStringLiteral("County"));
        column->addWidget(SubmitWidgets::caption(QStringLiteral("County"), this));
        column->addWidget(m_county);
        m_search = new QLineEdit(this);
        m_search->setPlaceholderText(QStringLiteral("Search channel, county, radio ID"));
        ModalOverlay::markAsSearch(m_search);
        m_search->setAccessibleName(QStringLiteral("Search channel, county, radio ID"));
        column->addWidget(m_search);
        m_error = SubmitWidgets::warnCard(QString(), this);
        column->addWidget(m_error);
        auto* scroll = new QScrollArea(this);
        scroll->setAccessibleName(QStringLiteral("Calls"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        m_body = new QWidget;
        m_bodyLayout = new QVBoxLayout(m_body);
        m_bodyLayout->setSpacing(8);
        // The busy bar must stay the first item of this layout: redraw() counts on it when it
        // places the rows from index 1 on. The empty text and the stretch are pushed down behind
        // them.
        m_busy = new BusyIndicator(0, 0.4, m_body);
        m_bodyLayout->addWidget(m_busy);
        m_empty = textLabel(QString(), m_body, {});
        m_bodyLayout->addWidget(m_empty);
        m_bodyLayout->addStretch(1);
        scroll->setWidget(m_body);
        column->addWidget(scroll, 1);

        const QPointer<AudioSheetContent> self(this);
        connect(close, &QToolButton::clicked, this, [this]() { m_sheet->finish(); });
        connect(m_refresh, &QToolButton::clicked, this, [this, self]() { reloadThenRedraw(); });
        // The search only shows or hides calls that are already loaded; it starts no load.
        connect(m_search, &QLineEdit::textChanged, this, [this]() { redraw(); });
        // The activated signal comes only from the user's own choice, so setting the box from code
        // in redraw() cannot start a load.
        connect(m_county, &QComboBox::activated, this, [this](int index) {
            const auto name = m_county->itemData(index).toString();
            // The "All counties" entry carries an empty string, which is turned into no county at
            // all.
            m_c->audio().setAudioCounty(name.isEmpty() ? std::nullopt
                                                       : std::optional<QString>(name));
            reloadThenRedraw();
        });
        // show() has waited for the load before building this, so the first drawing already has
        // the calls or the error.
        redraw();
    }

    QComboBox* county() const { return m_county; }

    void redraw()
    {
        const auto& a = m_c->form().audio;
        m_refresh->setEnabled(!a.choicesLoading);
        {
            // The box is emptied and filled on each redraw; its signals are held back so that
            // these steps do not look like changes of the county.
            const QSignalBlocker block(m_county);
            m_county->clear();
            m_county->addItem(QStringLiteral("All counties"), QString());
            QStringList names = RegionCounties::all();
            // A county from the form that the region's list lacks is added at the end. Otherwise
            // findData() would give -1 and the box would show no choice while the filter still
            // applied.
            if (a.county && !names.contains(*a.county)) {
                names.append(*a.county);
            }
            for (const auto& n : names) {
                m_county->addItem(n, n);
            }
            m_county->setCurrentIndex(a.county ? m_county->findData(*a.county) : 0);
        }
        m_error->setVisible(a.choicesError.has_value());
        // The card's text is reached as the first label found inside it, so another label placed
        // before it would receive the error instead.
        if (auto* text = m_error->findChild<QLabel*>()) {
            setBoundedText(text, a.choicesError.value_or(QString()));
        }
        // Typing in the search runs this on every key: the rows of calls still on offer are
        // kept and only shown or hidden, and filled again only from the calls themselves.
        const bool waiting = a.choicesLoading && a.choices.isEmpty();
        // A load empties the choices as it starts, so a refresh counts as waiting just as a first
        // load does.
        m_busy->setVisible(waiting);
        // Rows move from m_rows to this hash as their calls are met, and what stays behind is no
        // longer offered. With rows for calls 7, 8 and 9 and the choices 9 and 10, row 9 is
        // reused, row 10 is built, and 7 and 8 are deleted below.
        QHash<qint64, AudioRow*> kept;
        kept.reserve(a.choices.size());
        const auto search = m_search->text();
        // With no call attached this is -1, which marks no row as long as no call has that id.
        const qint64 chosen = a.selectedCall ? a.selectedCall->callId : -1;
        int shown = 0;
        for (const auto& call : a.choices) {
            // A call id listed twice gets one row, for its first entry. Without this check the
            // second entry would build another widget and replace the first in the hash, leaving a
            // row on screen that no later redraw could find.
            if (kept.contains(call.callId)) {
                continue;
            }
            AudioRow* row = m_rows.take(call.callId);
            if (!row) {
                row = new AudioRow(
                    [this](const ScannerCall& picked) {
                        // The form gets the call before the sheet finishes, so whoever waits for
                        // the sheet finds the choice already made.
                        m_c->audio().chooseAudioCall(picked);
                        m_sheet->finish();
                    },
                    m_services, m_body);
            }
            // In the calls' order, after the busy bar; rows no longer offered end up below.
            const int at = int(kept.size()) + 1;
            // The first call belongs at 0 + 1 = 1 and the third at 2 + 1 = 3, just behind the rows
            // already placed. A row that stands there already is left alone, so typing in the
            // search does not rebuild the layout.
            if (m_bodyLayout->indexOf(row) != at) {
                m_bodyLayout->removeWidget(row);
                m_bodyLayout->insertWidget(at, row);
            }
            kept.insert(call.callId, row);
            row->fill(call, call.callId == chosen);
            const bool match = !waiting && SubmitAudio::matchesSearch(call, search);
            // A row that does not match is hidden but still kept, so clearing the search brings it
            // back without building it again.
            row->setVisible(match);
            shown += match ? 1 : 0;
        }
        // Has to follow the loop, when only rows without a call are left in m_rows. Deleting a
        // widget also takes it out of its layout.
        qDeleteAll(m_rows);
        m_rows = std::move(kept);
        m_empty->setText(
            JsonRead::trim(search).isEmpty()
                ? QStringLiteral("No audio clips found in the last 3 hours.")
                : QStringLiteral("No matching clips. Try choosing the county, then refresh."));
        // A load that failed says only that it failed: that there are no clips is not known.
        m_empty->setVisible(!waiting && shown == 0 && !a.choicesError);
    }

private:
    void reloadThenRedraw()
    {
        const QPointer<AudioSheetContent> self(this);
        // A QCoro task runs up to its first wait as soon as it is called, so the form already says
        // that it is loading when redraw() follows. In the other order the sheet would keep
        // showing the old calls until the load ended.
        auto task = m_c->audio().loadScannerAudioChoices();
        redraw();
        // The load changes the form; the sheet shows it once the load has ended.
        (void)[](QCoro::Task<> load, QPointer<AudioSheetContent> content)->QCoro::Task<>
        {
            // The load and the guarded pointer are passed as parameters because the coroutine's
            // frame keeps those. The lambda itself is gone after this statement, so captures would
            // dangle once the coroutine resumes.
            co_await std::move(load);
            // The sheet may have been closed during the load; the pointer is null then and there
            // is nothing to redraw.
            if (content) {
                content->redraw();
            }
        }
        (std::move(task), self);
    }

    SubmitController* m_c;
    BottomSheet* m_sheet;
    AppServices m_services;
    QToolButton* m_refresh = nullptr;
    QComboBox* m_county = nullptr;
    QLineEdit* m_search = nullptr;
    QFrame* m_error = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    BusyIndicator* m_busy = nullptr;
    QLabel* m_empty = nullptr;
    // The rows by call id, for finding them again at the next redraw. The widgets belong to m_body
    // as their parent.
    QHash<qint64, AudioRow*> m_rows;
};

} // namespace

// ---- card ----

SubmitAudioCard::SubmitAudioCard(SubmitController* controller, Screen* screen, AppServices services,
                                 QWidget* parent)
    : Panel(QStringLiteral("Dispatch Audio"), parent), m_controller(controller), m_screen(screen),
      m_services(std::move(services))
{
    titleLabel()->setText(QStringLiteral("Dispatch Audio"));
    m_choose = new QPushButton(IconFont::icon(kAttach, Qt::white), QString(), this);
    addHeaderAction(m_choose);
    // The hint and the call's rows stand in one place, one or the other shown.
    auto* place = new QWidget(this);
    // A grid lets both widgets share cell (0, 0). The cell is as tall as the taller one that takes
    // part in the layout, which is what lets keepCallRoom() hold the room open behind the hint.
    auto* stack = new QGridLayout(place);
    stack->setContentsMargins(0, 0, 0, 0);
    m_hint = textLabel(
        QStringLiteral("Optional: attach a recent Voxlane clip while entering the incident."),
        place, {});
    stack->addWidget(m_hint, 0, 0, Qt::AlignTop);
    m_callRows = new QWidget(place);
    auto* rows = new QVBoxLayout(m_callRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(bodyLayout()->spacing());
    m_channel = bold(QString(), m_callRows);
    rows->addWidget(m_channel);
    m_meta = textLabel(QString(), m_callRows, {});
    rows->addWidget(m_meta);
    m_remove =
        new QPushButton(IconFont::icon(kCancel, kRed), QStringLiteral("Remove Audio"), m_callRows);
    m_remove->setStyleSheet(QStringLiteral("color: #E53935;"));
    rows->addWidget(m_remove, 0, Qt::AlignLeft);
    stack->addWidget(m_callRows, 0, 0, Qt::AlignTop);
    bodyLayout()->addWidget(place);
    // The sheet opens once the recent calls are in: a press repeated while they load must not
    // load them again over the first (whose sheet would then list nothing).
    connect(m_choose, &QPushButton::clicked, this, [this]() {
        launchFromPress(
            m_choose, m_screen,
            [this]() { return SubmitAudioPicker::show(m_screen, m_controller, m_services); },
            "[submit audio]");
    });
    connect(m_remove, &QPushButton::clicked, this, [this]() {
        // Taken away by the user's own press, the call gives its room back.
        keepCallRoom(false);
        m_controller->audio().setSelectedCall(std::nullopt);
    });
    // Comes last because sync() touches every control made above.
    sync();
}

// Brings the card in line with the form. The constructor connects to no change of the controller,
// so this has to be called whenever the attached call or the submitting state changes.
void SubmitAudioCard::sync()
{
    const auto& form = m_controller->form();
    const auto& call = form.audio.selectedCall;
    const QString choose = QStringLiteral("Choose Audio");
    m_choose->setText(call ? QStringLiteral("Change") : choose);
    // As wide as its longer words, whichever it shows: the call coming or going does not move it.
    const int wider =
        std::max(0, buttonWidthFor(m_choose, choose) - buttonWidthFor(m_choose, m_choose->text()));
    // If "Choose Audio" measures 140 and "Change" 100, the card showing "Change" adds 40 to its
    // size hint; showing "Choose Audio" it adds 0. Only the difference of the two measurements is
    // used, so an error common to both cancels out. The text must be set before this, as the size
    // hint depends on it.
    m_choose->setMinimumWidth(m_choose->sizeHint().width() + wider);
    // While the form is being submitted the call can be neither changed nor removed.
    m_choose->setEnabled(!form.submitting);
    m_remove->setEnabled(!form.submitting);
    // A call once shown keeps its room when the form takes it away (a reset, a saved draft
    // starting the form afresh): what lies below stays where the pointer left it.
    if (call) {
        keepCallRoom(true);
    }
    m_hint->setVisible(!call);
    m_callRows->setVisible(call.has_value());
    if (call) {
        m_channel->setText(call->resolvedChannelName());
        m_meta->setText(SubmitAudio::meta(*call));
    }
}

void SubmitAudioCard::keepCallRoom(bool keep)
{
    // sizePolicy() returns a copy, so the changed policy has to be set again to take effect. It
    // matters only while the rows are hidden.
    QSizePolicy policy = m_callRows->sizePolicy();
    policy.setRetainSizeWhenHidden(keep);
    m_callRows->setSizePolicy(policy);
}

// ---- sheet and suggestions ----

QCoro::Task<> SubmitAudioPicker::show(Screen* screen, SubmitController* controller,
                                      AppServices services)
{
    // The screen may go away while the calls load, so the guard is asked after the wait and before
    // anything is built on it.
    ScreenGuard<Screen> self(screen);
    // Sets the sheet's county back to the form's, so a filter picked in an earlier sheet does not
    // last. A failed load is kept in the form as an error, and the sheet opens all the same and
    // shows it.
    co_await controller->audio().prepareAudioPicker();
    if (!self) {
        co_return;
    }
    auto* sheet = new BottomSheet(screen, BottomSheet::Height::share(0.78));
    sheet->setContent(new AudioSheetContent(controller, sheet, std::move(services)));
    co_await sheet->exec();
}

void SubmitAudioPicker::openSuggestion(const AppServices& services,
                                       const SubmitAudio::SubmitAudioSuggestion& s)
{
    // openUrlString() falls back from the share address to the audio address, so an empty result
    // means that both were blank.
    const auto address = JsonRead::trim(s.openUrlString());
    if (!address.isEmpty()) {
        openAddress(services, address);
    }
}

QCoro::Task<> SubmitAudioPicker::showSuggestions(Screen* screen, QList<Json> suggestions,
                                                 AppServices services)
{
    // parseSuggestions() takes one JSON array, and it also sorts, so the cards below follow its
    // order and not that of the list passed in.
    Json list = Json::array();
    for (const auto& s : suggestions) {
        list.push_back(s);
    }
    const auto parsed = SubmitAudio::parseSuggestions(list);
    // Nothing is awaited before this check, so the screen only has to be alive at the call itself.
    if (!screen->isShown() || parsed.isEmpty()) {
        co_return;
    }
    auto* dialog = new Dialog(screen, QStringLiteral("Suggested Dispatch Audio"));
    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(QStringLiteral("Suggested Dispatch Audio"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (const auto& s : parsed) {
        auto* card = new QFrame(column);
        card->setObjectName(QStringLiteral("suggestionCard"));
        card->setStyleSheet(QStringLiteral("#suggestionCard { border: 1px solid "
                                           "rgba(255,255,255,40); border-radius: 8px; }"));
        auto* body = new QVBoxLayout(card);
        auto* top = new QHBoxLayout;
        top->addWidget(new IconLabel(s.starred() ? kStar : kEqualizer,
                                     s.starred() ? kYellow : kOrange, 1.4, card));
        top->addWidget(bold(s.displayTitle(), card), 1);
        if (!s.confidence.isEmpty()) {
            auto* badge = textLabel(s.confidence.toUpper(), card, {});
            // Kept on one line beside the title, which takes all the remaining width.
            badge->setWordWrap(false);
            badge->setStyleSheet(QStringLiteral("font-size: 10px; border: 1px solid "
                                                "rgba(255,255,255,90); border-radius: 6px; "
                                                "padding: 1px 4px;"));
            top->addWidget(badge);
        }
        body->addLayout(top);
        if (!s.displaySubtitle().isEmpty()) {
            body->addWidget(textLabel(s.displaySubtitle(), card, {}));
        }
        if (!s.summary.isEmpty()) {
            body->addWidget(clipped(s.summary, 3, card));
        }
        if (!s.reasons.isEmpty()) {
            // At most the first three reasons are shown; with fewer, mid() returns those there
            // are.
            body->addWidget(textLabel(s.reasons.mid(0, 3).join(QStringLiteral(" • ")), card, {}));
        }
        auto* open =
            new QPushButton(IconFont::icon(kPlay, Qt::white), QStringLiteral("Open Audio"), card);
        // The suggestion and the services are copied into the handler, so it does not lean on the
        // loop's variables. With the card as context the connection ends when the card does.
        QObject::connect(open, &QPushButton::clicked, card,
                         [s, services]() { openSuggestion(services, s); });
        body->addWidget(open);
        layout->addWidget(card);
    }
    layout->addStretch(1);
    scroll->setWidget(column);
    // Measured once all cards are in: a column 200 tall gives 208, while one 900 tall stops at 420
    // and scrolls.
    scroll->setMinimumHeight(std::min(420, column->sizeHint().height() + 8));
    dialog->setContent(scroll);
    dialog->addButton(QStringLiteral("Close"), Dialog::ButtonRole::Primary, QVariant());
    co_await dialog->exec();
}
