#include "scanner/media_recent_calls.h"

#include "scanner/media_host.h"
#include "scanner/media_kit.h"
#include "ui/accessible_names.h"
#include "ui/chip.h"
#include "ui/icon_font.h"
#include "ui/labels.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// Keeps a list view as tall as its column, so that the page's own scrolling shows every row;
// the column changes height as cards are built in stages.
class FitToColumn : public QObject {
public:
    explicit FitToColumn(CardListView* view) : QObject(view), m_view(view)
    {
        view->column()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
            const int height = m_view->column()->sizeHint().height();
            if (m_view->height() != height) {
                m_view->setFixedHeight(height);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CardListView* m_view;
};

QString rowKey(const MediaCallRow& row)
{
    return row.key;
}

QList<MediaCallRow> rowsOf(const QList<ScannerCall>& calls, bool withAttach)
{
    QList<MediaCallRow> rows;
    rows.reserve(calls.size());
    // The service may list two calls under one id, and calls without one all read id 0.
    QHash<qint64, int> seen;
    for (const auto& call : calls) {
        const int before = seen[call.callId]++;
        QString key = QString::number(call.callId);
        if (before > 0) {
            key += u'#' + QString::number(before + 1);
        }
        rows.append({call, withAttach, std::move(key)});
    }
    return rows;
}
} // namespace

CardListView* mediaListView(const QString& emptyText)
{
    auto* view = new CardListView;
    view->setEmptyText(emptyText);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new FitToColumn(view);
    view->setFrameShape(QFrame::NoFrame);
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    view->setStyleSheet(
        u"QFrame#callRow { background: rgba(255,255,255,8); border: 1px solid rgba(255,255,255,24);"
        u" border-radius: 10px; }"
        u" QLabel#secondary { color: rgba(255,255,255,184); }"
        u" QLabel#meta, QLabel#talkgroup { color: rgba(255,255,255,140); }"
        u" QLabel#groups { color: rgba(255,255,255,160); }"
        u" QLabel#heading { color: #ff9800; }"
        u" QLabel#toneBadge { color: #ff9800; background: rgba(255,152,0,40); border-radius: 10px;"
        u" padding: 2px 8px; }"
        u" QFrame#callRow QPushButton { background: transparent; color: white;"
        u" border: 1px solid rgba(255,255,255,80); border-radius: 8px; padding: 6px 10px; }"
        u" QFrame#callRow QPushButton:disabled { color: rgba(255,255,255,90);"
        u" border-color: rgba(255,255,255,35); }"_s);
    return view;
}

// ---- one row ----

MediaCallCard::MediaCallCard(MediaHost* page, const MediaCallRow& row) : m_page(page)
{
    // Styled by the list's sheet (mediaListView): a sheet per card would make every new card
    // slow to show, and typing in the search makes new cards.
    setObjectName(u"callRow"_s);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    auto* left = new QVBoxLayout;
    left->setSpacing(3);
    auto* top = new QHBoxLayout;
    m_channel = textLabel(QString(), nullptr, {.weight = QFont::Bold});
    m_toneBadge = new QLabel(u"🔔 Tone Detected"_s);
    m_toneBadge->setObjectName(u"toneBadge"_s);
    m_toneBadge->setAccessibleName(u"Tone Detected"_s);
    top->addWidget(m_channel, 1);
    top->addWidget(m_toneBadge, 0, Qt::AlignTop);
    left->addLayout(top);
    m_secondary = textLabel(QString());
    m_secondary->setObjectName(u"secondary"_s);
    m_details = textLabel(QString());
    m_meta = textLabel(QString());
    m_meta->setObjectName(u"meta"_s);
    left->addWidget(m_secondary);
    left->addWidget(m_details);
    left->addWidget(m_meta);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    m_play = new QPushButton(u"▶ Play"_s);
    m_attach = new QPushButton(u"📎 Attach"_s);
    m_play->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_attach->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    right->addWidget(m_play);
    right->addWidget(m_attach);
    right->addStretch(1);
    layout->addLayout(right);
    connect(m_play, &QPushButton::clicked, this, [this] { m_page->playRecent(m_row.call); });
    connect(m_attach, &QPushButton::clicked, this, [this] { m_page->attachCall(m_row.call); });
    setRow(row);
}

void MediaCallCard::setRow(const MediaCallRow& row)
{
    m_row = row;
    const auto& call = row.call;
    m_channel->setText(call.resolvedChannelName());
    m_toneBadge->setVisible(call.tonesDetected);
    const auto secondary = call.secondaryChannelLabel();
    m_secondary->setText(secondary.value_or(QString()));
    m_secondary->setVisible(secondary.has_value());
    const QString details =
        (call.summary ? *call.summary : radioDetailOrNull(call).value_or(QString())).trimmed();
    m_details->setText(details);
    m_details->setVisible(!details.isEmpty());
    QStringList meta;
    for (const auto& part :
         {call.resolvedCountyName(), call.localStartedTime(), radioDetailOrNull(call)}) {
        if (part && !part->trimmed().isEmpty()) {
            meta << part->trimmed();
        }
    }
    m_meta->setText(meta.join(u" • "_s));
    m_meta->setVisible(!meta.isEmpty());
    m_play->setEnabled(call.audioAvailable);
    m_attach->setVisible(row.withAttach);
    const QString target = MediaCallCards::spokenTarget(call);
    m_play->setAccessibleName(u"Play "_s + target);
    m_attach->setAccessibleName(u"Attach "_s + target);
}

void MediaCallCard::setMatches(bool matches)
{
    m_matches = matches;
    // A card not yet in its list is shown by the list.
    if (parentWidget()) {
        QFrame::setVisible(matches);
    }
}

void MediaCallCard::setVisible(bool visible)
{
    QFrame::setVisible(visible && m_matches);
}

// ---- a recent call, painted ----

namespace {
// The colours of the call rows' sheet (mediaListView), so that a painted call looks like a
// tone-history card.
QColor whiteAlpha(int alpha)
{
    return QColor(255, 255, 255, alpha);
}

CardSpan callButton(const char* action, const QString& label, bool enabled)
{
    // The sheet's outlined buttons, as near as a painted button comes: a faint fill.
    return CardSpan::button(QString::fromLatin1(action), label, Qt::white)
        .filled(whiteAlpha(24))
        .disabled(!enabled);
}

// The page's own column sits this far from the window's edges; the list's cards and header are
// placed as far in.
constexpr int kColumnMargin = 16;

// The recent section's page: the kit's list, its viewport narrowed so that the header and the
// cards line up with the other sections' column.
class MediaCallsView final : public PaintedList {
public:
    MediaCallsView() { alignWithColumn(); }

protected:
    void changeEvent(QEvent* event) override
    {
        PaintedList::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            alignWithColumn();
        }
    }

private:
    void alignWithColumn()
    {
        // The list keeps this much room around its cards and header.
        const int gap = qMax(1, qRound(QFontMetricsF(font()).height() * 0.6));
        const int margin = qMax(0, kColumnMargin - gap);
        setViewportMargins(margin, 0, margin, 0);
    }
};
} // namespace

namespace MediaCallCards {

QString spokenTarget(const ScannerCall& call)
{
    QStringList parts{call.resolvedChannelName()};
    if (const auto started = call.localStartedTime()) {
        parts << *started;
    }
    const QString details =
        (call.summary ? *call.summary : radioDetailOrNull(call).value_or(QString())).trimmed();
    if (!details.isEmpty()) {
        parts << details;
    }
    return parts.join(u", "_s);
}

PaintedCard cardOf(const MediaCallRow& row)
{
    const ScannerCall& call = row.call;
    PaintedCard card;
    card.fill = whiteAlpha(8);
    card.border = whiteAlpha(24);
    card.radiusEm = 0.6;
    card.paddingEm = 0.7;
    card.lineSpacingEm = 0.2;
    card.clickable = false;

    // The buttons stand one under the other at the right, Play beside the channel's line and
    // Attach beside the next.
    QList<CardSpan> top{
        CardSpan::label(call.resolvedChannelName(), Qt::white).bolded().stretched()};
    if (call.tonesDetected) {
        top << CardSpan::pill(u"🔔 Tone Detected"_s, QColor(255, 152, 0, 40), MediaUi::orange());
    }
    const QString target = MediaCallCards::spokenTarget(call);
    top << callButton(MediaCallCards::playAction, u"▶ Play"_s, call.audioAvailable)
               .named(u"Play "_s + target);
    card.addLine(top);

    QList<QList<CardSpan>> lines;
    if (const auto secondary = call.secondaryChannelLabel()) {
        lines.append({CardSpan::label(*secondary, whiteAlpha(184)).stretched()});
    }
    const QString details =
        (call.summary ? *call.summary : radioDetailOrNull(call).value_or(QString())).trimmed();
    if (!details.isEmpty()) {
        lines.append({CardSpan::label(details, Qt::white).stretched()});
    }
    QStringList meta;
    for (const auto& part :
         {call.resolvedCountyName(), call.localStartedTime(), radioDetailOrNull(call)}) {
        if (part && !part->trimmed().isEmpty()) {
            meta << part->trimmed();
        }
    }
    if (!meta.isEmpty()) {
        lines.append({CardSpan::label(meta.join(u" • "_s), whiteAlpha(140)).stretched()});
    }
    if (row.withAttach) {
        if (lines.isEmpty()) {
            lines.append({CardSpan::label({}, Qt::white).stretched()});
        }
        lines.first() << callButton(MediaCallCards::attachAction, u"📎 Attach"_s, true)
                             .named(u"Attach "_s + target);
    }
    for (auto& line : lines) {
        card.addLine(std::move(line));
    }
    return card;
}

} // namespace MediaCallCards

// ---- recent calls ----

MediaRecentCallsPanel::MediaRecentCallsPanel(MediaHost* page) : m_page(page)
{
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_search = new QLineEdit;
    m_search->setPlaceholderText(u"Search recent clips"_s);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(IconFont::icon(Icon::Search, Qt::white), QLineEdit::LeadingPosition);
    AccessibleNames::nameField(m_search, u"Search recent clips"_s);
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_page->setRecentSearch(text); });
    layout->addWidget(m_search);

    m_filters = new ChoiceChipRow;
    QList<ChoiceChipRow::Choice> choices;
    for (const auto filter : MediaNames::filters()) {
        choices.append({MediaNames::name(filter), MediaNames::label(filter)});
    }
    m_filters->setChoices(choices, MediaNames::name(page->state().recentFilter()));
    connect(m_filters, &ChoiceChipRow::selected, this, [this](const QString& key) {
        m_page->setRecentFilter(MediaNames::filterFromName(key));
    });
    layout->addWidget(m_filters);

    m_noMatch = textLabel(u"No recent calls match the current filter."_s);
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->setObjectName(u"noMatch"_s);
    m_noMatch->hide();
    layout->addWidget(m_noMatch);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(MediaUi::panel(u"Recent Calls"_s, body));

    // Above the calls: the page's top when the page puts it there, then this panel, as the
    // other sections' column has them.
    auto* header = new QWidget;
    m_headerLayout = new QVBoxLayout(header);
    m_headerLayout->setSpacing(12);
    m_headerLayout->addWidget(this);

    m_list = new MediaCallsView;
    m_list->setAccessibleName(u"Recent calls"_s);
    m_list->setArrivalWords(u"new call"_s, u"new calls"_s);
    m_rows = new PaintedRows<MediaCallRow>(rowKey, &MediaCallCards::cardOf, m_list);
    m_list->setModel(m_rows);
    m_list->setHeader(header);
    // The header's top edge lines up with the column's too.
    const int gap = qMax(1, qRound(QFontMetricsF(m_list->font()).height() * 0.6));
    m_headerLayout->setContentsMargins(0, qMax(0, kColumnMargin - gap), 0, 0);
    connect(m_list, &PaintedList::actionTriggered, this, &MediaRecentCallsPanel::act);
}

bool MediaRecentCallsPanel::adoptTop(QWidget* top)
{
    if (top->parentWidget() == m_headerLayout->parentWidget()) {
        return false;
    }
    m_headerLayout->insertWidget(0, top);
    return true;
}

void MediaRecentCallsPanel::act(const QString& key, const QString& action)
{
    const MediaCallRow* row = m_rows->find(key);
    if (!row) {
        return;
    }
    // The call is copied: what the page does may refresh the rows.
    const ScannerCall call = row->call;
    if (action == QLatin1String(MediaCallCards::playAction)) {
        m_page->playRecent(call);
    } else if (action == QLatin1String(MediaCallCards::attachAction)) {
        m_page->attachCall(call);
    }
}

void MediaRecentCallsPanel::refresh()
{
    auto& state = m_page->state();
    m_filters->setSelectedKey(MediaNames::name(state.recentFilter()));
    // Every call of the last half hour keeps its key whatever the search leaves in, so that a
    // keystroke inserts and removes rows instead of refilling them.
    const auto& matching = state.filteredRecentCalls();
    const auto rows = rowsOf(m_page->engine().state().recentCalls, true);
    // The calls left in are the list's calls in the list's order, some left out: each is
    // paired with its row in one walk, so that calls sharing an id keep their own rows. Only
    // those are told apart by their whole content, which costs more than the id.
    QHash<qint64, int> callsPerId;
    callsPerId.reserve(rows.size());
    for (const auto& row : rows) {
        ++callsPerId[row.call.callId];
    }
    QList<MediaCallRow> shown;
    shown.reserve(matching.size());
    qsizetype next = 0;
    for (const auto& row : rows) {
        if (next == matching.size()) {
            break;
        }
        const ScannerCall& left = matching[next];
        if (left.callId == row.call.callId &&
            (callsPerId.value(left.callId) == 1 || left == row.call)) {
            shown.append(row);
            ++next;
        }
    }
    // Rows that read as before send nothing; a changed call repaints its card alone.
    m_rows->setRows(shown);
    // Calls a new search or filter brings in are the user's own doing, not calls arriving
    // under the pointer: they show at once, with any that waited.
    const QString view = MediaNames::name(state.recentFilter()) + u'\n' + state.recentSearch();
    if (std::exchange(m_shownView, view) != view) {
        m_list->showWaitingRows();
    }
    // Calls never read (a load that failed, or none yet) are not known to match nothing.
    m_noMatch->setVisible(shown.isEmpty() &&
                          m_page->engine().state().recentCallsFetchedAt.has_value());
}

QStringList MediaRecentCallsPanel::shownKeys() const
{
    QStringList out;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        out.append(m_rows->keyAt(row));
    }
    return out;
}

// ---- tone history ----

MediaToneHistoryPanel::MediaToneHistoryPanel(MediaHost* page) : m_page(page)
{
    m_view = mediaListView(u"No tone-detected calls yet for the current filter."_s);
    m_view->setAccessibleName(u"Tone history"_s);
    m_list = new MediaCallList(
        m_view, rowKey, [page](const MediaCallRow& row) { return new MediaCallCard(page, row); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(MediaUi::panel(u"Last Tone Outs"_s, m_view));
}

void MediaToneHistoryPanel::refresh()
{
    m_list->show(rowsOf(m_page->state().recentToneCalls(), false));
    m_view->updateGeometry();
}
