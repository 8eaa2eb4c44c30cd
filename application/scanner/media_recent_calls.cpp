#include "scanner/media_recent_calls.h"

#include "scanner/media_host.h"
#include "scanner/media_kit.h"
#include "ui/chip.h"
#include "ui/icon_font.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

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

// Rows are at least this tall, for building a long list in stages.
constexpr int kMinRowHeight = 90;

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
    m_channel = MediaUi::plainLabel({}, true);
    m_toneBadge = new QLabel(u"🔔 Tone Detected"_s);
    m_toneBadge->setObjectName(u"toneBadge"_s);
    top->addWidget(m_channel, 1);
    top->addWidget(m_toneBadge, 0, Qt::AlignTop);
    left->addLayout(top);
    m_secondary = MediaUi::plainLabel();
    m_secondary->setObjectName(u"secondary"_s);
    m_details = MediaUi::plainLabel();
    m_meta = MediaUi::plainLabel();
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

    const QString noMatch = u"No recent calls match the current filter."_s;
    m_noMatch = MediaUi::plainLabel(noMatch);
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->setObjectName(u"noMatch"_s);
    m_noMatch->hide();
    layout->addWidget(m_noMatch);
    m_view = mediaListView(noMatch);
    m_list = new MediaCallList(m_view, rowKey, [this, page](const MediaCallRow& row) {
        auto* card = new MediaCallCard(page, row);
        card->setMatches(m_matching.contains(row.key));
        return card;
    });
    m_list->buildInStages(kMinRowHeight);
    layout->addWidget(m_view);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(MediaUi::panel(u"Recent Calls"_s, body));
}

void MediaRecentCallsPanel::refresh()
{
    auto& state = m_page->state();
    m_filters->setSelectedKey(MediaNames::name(state.recentFilter()));
    // Every call of the last half hour has its card; the search and the filter only hide and
    // show them, so a keystroke neither builds nor deletes a card.
    const auto& matching = state.filteredRecentCalls();
    const auto rows = rowsOf(m_page->engine().state().recentCalls, true);
    m_matching.clear();
    m_matching.reserve(matching.size());
    // The calls left in are the list's calls in the list's order, some left out: each is
    // paired with its row in one walk, so that calls sharing an id keep their own rows. Only
    // those are told apart by their whole content, which costs more than the id.
    QHash<qint64, int> callsPerId;
    callsPerId.reserve(rows.size());
    for (const auto& row : rows) {
        ++callsPerId[row.call.callId];
    }
    qsizetype next = 0;
    for (const auto& row : rows) {
        if (next == matching.size()) {
            break;
        }
        const ScannerCall& left = matching[next];
        if (left.callId == row.call.callId &&
            (callsPerId.value(left.callId) == 1 || left == row.call)) {
            m_matching.insert(row.key);
            ++next;
        }
    }
    m_list->show(rows);
    const QStringList keys = m_view->keys();
    const bool unchanged = std::all_of(keys.cbegin(), keys.cend(), [this](const QString& key) {
        return static_cast<MediaCallCard*>(m_view->card(key))->matches() ==
               m_matching.contains(key);
    });
    // The cards left out must give their room back, or the ones shown sit under the space of
    // the hidden ones or stretch to fill it. A refresh that shows the same cards lays out
    // nothing.
    if (!unchanged) {
        m_view->changeShownCards([this] {
            for (const auto& key : m_view->keys()) {
                auto* card = static_cast<MediaCallCard*>(m_view->card(key));
                card->setMatches(m_matching.contains(key));
            }
        });
    }
    // With no call at all the list shows the same text itself.
    const bool noneMatch = matching.isEmpty() && !m_view->keys().isEmpty();
    m_noMatch->setVisible(noneMatch);
    // Its hidden cards would leave an empty strip under the text.
    m_view->setVisible(!noneMatch);
    m_view->updateGeometry();
}

QStringList MediaRecentCallsPanel::shownKeys() const
{
    QStringList out;
    for (const auto& key : m_view->keys()) {
        if (m_matching.contains(key)) {
            out.append(key);
        }
    }
    return out;
}

// ---- tone history ----

MediaToneHistoryPanel::MediaToneHistoryPanel(MediaHost* page) : m_page(page)
{
    m_view = mediaListView(u"No tone-detected calls yet for the current filter."_s);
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
