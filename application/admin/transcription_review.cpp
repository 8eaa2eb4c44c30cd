/*
 * Shows transcriptions as filterable cards and lets the user review each in a bottom sheet. load()
 * fills m_items, render() derives the figures, chips and card rows from it, and a
 * TranscriptionCard reports a click by id, which opens showReviewSheet. The sheet gathers its
 * input in a shared SheetValues, and its save goes through saveFromSheet to saveReview, which puts
 * the server's answer back into m_items. The screen is redrawn by render(), called directly or
 * through the callback given to m_requests. Requests are coroutines, so the page or the sheet may
 * be gone when an answer arrives.
 */
#include "admin/transcription_review.h"

#include "admin/admin_kit.h"
#include "backend/api_moderation.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/plain_text.h"
#include "ui/bottom_sheet.h"
#include "ui/busy_indicator.h"
#include "ui/card_list.h"
#include "ui/chip.h"
#include "ui/form_field.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/pill.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;
using namespace TranscriptionReviewRules;

namespace {
// Material icons the kit's list does not name.
constexpr Icon kSaveIcon = Icon(0xe161);
constexpr Icon kRateReviewIcon = Icon(0xe560);
constexpr Icon kHourglassEmptyIcon = Icon(0xe88b);

const QString kNotLoggedIn = u"Not logged in."_s;

QColor accent()
{
    return QColor(0xFF4FC3F7);
}
QColor green()
{
    return QColor(0xFF66BB6A);
}
QColor orange()
{
    return QColor(0xFFFFA726);
}

QLabel* wrappedText(QWidget* parent, const QColor& color, qreal scale = 1.0, bool bold = false)
{
    return textLabel(
        {}, parent, {.color = color, .scale = scale, .weight = bold ? QFont::Bold : QFont::Normal});
}

// The rule is tied to the object name because QLabel is itself a QFrame: a bare QFrame selector
// would draw the border around the labels inside the card as well. The name must therefore be
// unique among the frames nested in it.
void styleCard(QFrame* frame, const QString& name)
{
    frame->setObjectName(name);
    frame->setStyleSheet(
        u"QFrame#%1 { background: #12161c; border: 1px solid %2; "
        u"border-radius: 12px; }"_s.arg(name, Theme::cardBorder().name(QColor::HexArgb)));
}

// The transcript cut to six lines, with an ellipsis when there was more. Only its newlines
// break a line, as in every server text the kit draws.
QString sixLines(QLabel* label, const QString& text, int width)
{
    const QFontMetrics fm(label->font());
    QStringList lines;
    QString rest = PlainText::shown(text);
    // The outer loop takes one paragraph at a time and the inner one cuts it into lines. An empty
    // paragraph yields no line, so blank lines in the transcript do not use up any of the six.
    while (!rest.isEmpty() && lines.size() < 6) {
        const int nl = rest.indexOf(u'\n');
        QString paragraph = nl < 0 ? rest : rest.left(nl);
        rest = nl < 0 ? QString() : rest.mid(nl + 1);
        while (!paragraph.isEmpty() && lines.size() < 6) {
            int fit = paragraph.size();
            // Steps back to the previous space until the piece fits, or by single characters when
            // no space is left. For "Engine 4 respond" with room for "Engine 4", the last space is
            // at 8, so fit drops from 16 to 8. fit never falls below 1, so each pass consumes some
            // text and the loop ends even at a tiny width.
            while (fit > 1 && fm.horizontalAdvance(paragraph.left(fit)) > width) {
                const int space = paragraph.lastIndexOf(u' ', fit - 1);
                fit = space > 0 ? space : fit - 1;
            }
            lines << paragraph.left(fit);
            // Trimming drops the space at the cut, so the next line does not start with it.
            paragraph = paragraph.mid(fit).trimmed();
        }
        // The limit was reached inside this paragraph. Its remainder goes back in front of rest,
        // since a non-empty rest is what tells the code below that text was cut off.
        if (!paragraph.isEmpty()) {
            rest = paragraph + (rest.isEmpty() ? QString() : u"\n"_s + rest);
        }
    }
    if (!rest.isEmpty() && !lines.isEmpty()) {
        // The ellipsis is appended before eliding: a short last line keeps its words and gains the
        // mark, while a full one loses characters at its end to make room for it.
        lines.last() = fm.elidedText(lines.last() + u" \u2026"_s, Qt::ElideRight, width);
        // Makes sure the mark is there whatever form of ellipsis elidedText ended the line with.
        if (!lines.last().endsWith(u'\u2026')) {
            lines.last() += u'\u2026';
        }
    }
    return lines.join(u'\n');
}
} // namespace

// One transcription: heading, status, keywords, transcript, last review and the review button.
class TranscriptionCard : public QFrame {
public:
    // Builds the widgets once and leaves their content to setRow, so that a card can be given a
    // new row later without being rebuilt.
    TranscriptionCard(const TranscriptionCardRow& row, std::function<void(qint64)> onReview,
                      QWidget* parent = nullptr)
        : QFrame(parent), m_onReview(std::move(onReview))
    {
        styleCard(this, u"transcriptionCard"_s);
        auto* layout = new QVBoxLayout(this);
        const int pad = Metrics::em(this, 0.8);
        layout->setContentsMargins(pad, pad, pad, pad);
        layout->setSpacing(Metrics::em(this, 0.35));
        auto* head = new QHBoxLayout;
        auto* headText = new QVBoxLayout;
        headText->setSpacing(Metrics::em(this, 0.15));
        m_category = wrappedText(this, Theme::textPrimary(), 1.2, true);
        m_place = wrappedText(this, Theme::textSecondary());
        m_time = wrappedText(this, Theme::textDimmed(), 0.85);
        headText->addWidget(m_category);
        headText->addWidget(m_place);
        headText->addWidget(m_time);
        head->addLayout(headText, 1);
        m_status = new Pill({}, orange(), this);
        head->addWidget(m_status, 0, Qt::AlignTop);
        layout->addLayout(head);
        m_keywords = wrappedText(this, accent());
        layout->addWidget(m_keywords);
        // Broken into lines by fitTranscript for the width it has; the label's own wrapping
        // measures a little differently and would push a last word onto a line of its own.
        m_transcript = textLabel({}, this, {.color = Theme::textPrimary(), .wrap = false});
        // With the horizontal policy Ignored, the unwrapped text's own width does not count in the
        // layout. Otherwise a long line could keep the card from becoming narrower, and the text
        // is fitted to the width the label is given.
        m_transcript->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(m_transcript);
        m_lastReview = wrappedText(this, Theme::textDimmed(), 0.85);
        layout->addWidget(m_lastReview);
        m_button = new QPushButton(this);
        // The id is read from m_row at the time of the click, so the button follows the row last
        // passed to setRow and not the one the card was built with.
        connect(m_button, &QPushButton::clicked, this, [this] {
            if (m_onReview) {
                m_onReview(m_row.item.id);
            }
        });
        layout->addWidget(m_button);
        // Must come last, because setRow writes to all the widgets created above.
        setRow(row);
    }

    void setRow(const TranscriptionCardRow& row)
    {
        m_row = row;
        const auto& item = row.item;
        m_category->setText(categoryHeading(item));
        QStringList place;
        // Blank parts are left out so that no bullet stands alone: a channel without a county
        // shows just the channel, and with neither the line is hidden.
        for (const QString& part : {item.channelName, item.countyName}) {
            if (!part.trimmed().isEmpty()) {
                place << part;
            }
        }
        m_place->setText(place.join(u" \u2022 "_s));
        m_place->setVisible(!place.isEmpty());
        // The start time is preferred and the update time stands in for it; with neither the label
        // is hidden.
        m_time->setText(item.startedAt.isEmpty() ? item.updatedAt : item.startedAt);
        m_time->setVisible(!m_time->text().isEmpty());
        const QString status = statusText(item);
        m_status->setText(status);
        // Compared by the text that statusText returns, so the two must change together.
        // "Reviewed" and "Teams Sent" are green, and just "Unreviewed" is orange.
        m_status->setColor(status == u"Unreviewed"_s ? orange() : green());
        m_keywords->setText(u"Matched keywords: "_s + item.matchedKeywords);
        m_keywords->setVisible(!item.matchedKeywords.isEmpty());
        m_transcript->setText(item.transcript.isEmpty() ? u"No transcript text captured."_s
                                                        : QString());
        fitTranscript();
        QString last;
        // The reviewer's name is shown only together with a review time; a name without a time
        // leaves the line hidden.
        if (!item.review.reviewedAt.isEmpty()) {
            last = u"Last reviewed "_s + item.review.reviewedAt;
            if (!item.review.reviewedByName.isEmpty()) {
                last += u" by "_s + item.review.reviewedByName;
            }
        }
        m_lastReview->setText(last);
        m_lastReview->setVisible(!last.isEmpty());
        m_button->setText(row.saving ? u"Saving..."_s : u"Review / Edit"_s);
        // Read out, the button names the transcription it opens.
        m_button->setAccessibleName(
            m_button->text() + u' ' + m_category->text() +
            (m_time->text().isEmpty() ? QString() : u", "_s + m_time->text()));
        m_button->setIcon(IconFont::icon(row.saving ? kHourglassEmptyIcon : kRateReviewIcon,
                                         Theme::textPrimary()));
        // Disabled while this item's review is being saved, so that a second sheet for it cannot
        // be opened from the card meanwhile.
        m_button->setEnabled(!row.saving);
    }

protected:
    // The line breaks are fixed in the label's text, so a change of width has to compute them
    // again.
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        fitTranscript();
    }

private:
    void fitTranscript()
    {
        // An empty transcript has its own notice in the label, which must not be overwritten here.
        if (m_row.item.transcript.isEmpty()) {
            return;
        }
        // Before the first layout the label may have hardly any width; the floor of 8 em keeps the
        // text from being cut into one-letter lines.
        const int width = qMax(Metrics::em(this, 8), m_transcript->width());
        if (width == m_fittedWidth && m_fittedText == m_row.item.transcript) {
            return;
        }
        m_fittedWidth = width;
        m_fittedText = m_row.item.transcript;
        m_transcript->setText(sixLines(m_transcript, m_row.item.transcript, width));
    }

    // The row last set; the click handler and the transcript fitting both read from it.
    TranscriptionCardRow m_row;
    int m_fittedWidth = -1;
    QString m_fittedText;
    std::function<void(qint64)> m_onReview;
    QLabel* m_category = nullptr;
    QLabel* m_place = nullptr;
    QLabel* m_time = nullptr;
    Pill* m_status = nullptr;
    QLabel* m_keywords = nullptr;
    QLabel* m_transcript = nullptr;
    QLabel* m_lastReview = nullptr;
    QPushButton* m_button = nullptr;
};

// The callback given to m_requests redraws the page, which is how load() gets its result on screen
// without calling render() after the request.
TranscriptionReviewPage::TranscriptionReviewPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services), m_requests(this, [this] { render(); })
{
    setTitle(u"Transcription Review"_s);
    AdminKit::solidBackground(this, QColor(0xFF0A0D12));

    m_refresh = addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] {
        launch(
            this, [this] { return load(); }, "[transcription review]");
    });

    m_list = new CardListView;
    m_list->setAccessibleName(u"Transcriptions"_s);
    QVBoxLayout* headerLayout = AdminKit::listHeader(m_list);
    QWidget* header = headerLayout->parentWidget();

    auto* summary = new QFrame(header);
    styleCard(summary, u"summaryCard"_s);
    auto* figures = new QHBoxLayout(summary);
    const int pad = Metrics::em(summary, 0.8);
    figures->setContentsMargins(pad, pad, pad, pad);
    // Adds one captioned figure to the summary and returns the label for its number, which
    // render() fills in.
    auto metric = [&](const QString& caption) {
        auto* box = new QVBoxLayout;
        auto* small = wrappedText(summary, Theme::textSecondary(), 0.85);
        small->setText(caption);
        auto* big = wrappedText(summary, Theme::textPrimary(), 1.8, true);
        box->addWidget(small);
        box->addWidget(big);
        figures->addLayout(box, 1);
        return big;
    };
    m_total = metric(u"Total"_s);
    m_reviewed = metric(u"Reviewed"_s);
    m_open = metric(u"Open"_s);
    headerLayout->addWidget(summary);

    m_chips = new ChoiceChipRow(header);
    m_chips->setChoices(
        {{u"unreviewed"_s, u"Unreviewed"_s}, {u"reviewed"_s, u"Reviewed"_s}, {u"all"_s, u"All"_s}},
        m_filter);
    connect(m_chips, &ChoiceChipRow::selected, this,
            [this](const QString& key) { setFilter(key); });
    headerLayout->addWidget(m_chips);

    // As wide as the header.
    m_progress = new BusyIndicator(0, 0.4, header);
    headerLayout->addWidget(m_progress);

    // Cards are identified by the transcription's id, so a row whose content changed still belongs
    // to the same card.
    m_cards = new CardList<TranscriptionCardRow, TranscriptionCard>(
        m_list, [](const TranscriptionCardRow& row) { return QString::number(row.item.id); },
        [this](const TranscriptionCardRow& row) {
            return new TranscriptionCard(row, [this](qint64 id) {
                // m_items is searched at the time of the click, so the sheet starts from the item
                // as it is now. If a reload has removed it meanwhile, nothing opens. The item is
                // copied into the task, since m_items may be replaced while the sheet is open.
                for (const auto& item : std::as_const(m_items)) {
                    if (item.id == id) {
                        launch(
                            this, [this, item] { return showReviewSheet(item); },
                            "[transcription review sheet]");
                        return;
                    }
                }
            });
        });
    m_cards->buildInStages(Metrics::em(m_list, 10));
    setBody(m_list);
    // render() uses the refresh button, figures, chips, progress bar and card list without null
    // checks, so it may run only after all of them exist. The first load is started after it.
    render();
    launch(
        this, [this] { return load(); }, "[transcription review]");
}

// A selection that arrives while the page is not shown is ignored. Changing the filter sends no
// request; it selects again from the items already loaded.
void TranscriptionReviewPage::setFilter(const QString& filter)
{
    if (!isShown()) {
        return;
    }
    m_filter = filter;
    render();
}

// Rebuilds the visible state from m_items, m_filter, m_savingIds and the request state, so a
// change to any of these needs a call to it afterwards.
void TranscriptionReviewPage::render()
{
    m_refresh->setEnabled(!m_loading);
    qsizetype reviewed = 0;
    // The figures count all loaded items whatever the filter: 12 items of which 5 are reviewed
    // show Total 12, Reviewed 5 and Open 7. An item sent to Teams but not reviewed counts as open.
    for (const auto& item : std::as_const(m_items)) {
        reviewed += item.review.reviewed ? 1 : 0;
    }
    m_total->setText(QString::number(m_items.size()));
    m_reviewed->setText(QString::number(reviewed));
    m_open->setText(QString::number(m_items.size() - reviewed));
    m_chips->setSelectedKey(m_filter);
    m_list->setError(m_requests.error.value_or(QString()));
    // Only a load with nothing to show counts as waiting. During a refresh the present cards stay
    // visible, and the text for an empty list is held back until the answer is known.
    const bool waiting = m_loading && m_items.isEmpty();
    m_progress->setVisible(waiting);
    m_list->setEmptyText(waiting ? QString() : u"No matching transcriptions for this filter."_s);
    QList<TranscriptionCardRow> rows;
    for (const auto& item : filtered(m_items, m_filter)) {
        // The saving flag is part of the row and of its comparison, so starting or ending a save
        // makes the row differ from the one shown before.
        rows.append({item, m_savingIds.contains(item.id)});
    }
    if (waiting) {
        rows.clear();
    }
    m_cards->show(rows);
}

QCoro::Task<> TranscriptionReviewPage::load()
{
    const QString token = m_services.sessionToken();
    // Returns before the busy state begins, so render() has to be called here for the error to
    // appear. Items loaded earlier stay in the list.
    if (token.isEmpty()) {
        m_requests.error = kNotLoggedIn;
        render();
        co_return;
    }
    // Kept in a named variable so that the busy state lasts across the co_await and until the new
    // items are stored.
    const auto busy = m_requests.busy(m_loading, AdminRequests::Clears::Error);
    const auto reply = co_await m_requests.attempt(Api::transcriptionReviewList(token));
    // A failed request leaves m_items alone, so the earlier cards remain under the error.
    if (reply) {
        m_items = itemsFromReply(*reply);
    }
}

// The item is taken by value because the coroutine goes on while the sheet is open, when a reload
// may already have replaced the list it came from.
QCoro::Task<> TranscriptionReviewPage::showReviewSheet(TranscriptionReviewItem item)
{
    ScreenGuard self(this);
    auto* sheet = new BottomSheet(this, BottomSheet::Height::content(1.0));
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* title = wrappedText(content, Theme::textPrimary(), 1.2, true);
    title->setText(u"Review Transcription"_s);
    outer->addWidget(title);
    auto* scroll = new QScrollArea(content);
    scroll->setAccessibleName(u"Review Transcription"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget;
    auto* fl = new QVBoxLayout(form);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(Metrics::em(form, 0.5));

    // The values live beside the controls: a selector whose value is none of its choices shows
    // the first choice but keeps the value until an entry is picked.
    auto values = std::make_shared<SheetValues>(initialSheet(item));
    auto textArea = [&](const QString& label, const QString& text, int lines) {
        auto* edit = new QPlainTextEdit;
        edit->setPlainText(text);
        edit->setFixedHeight(Metrics::em(edit, lines * 1.0 + 0.8));
        fl->addWidget(new FormField(edit, label, form));
        return edit;
    };
    auto lineField = [&](const QString& label, const QString& text) {
        auto* field = new FormField(label, form);
        field->lineEdit()->setText(text);
        fl->addWidget(field);
        return field->lineEdit();
    };
    auto selector = [&](const QString& label, const QList<ReviewChoice>& choices,
                        QString SheetValues::*slot) {
        auto* combo = new QComboBox;
        combo->setAccessibleName(label);
        for (const auto& c : choices) {
            combo->addItem(c.label, c.value);
        }
        const int at = combo->findData((*values).*slot);
        combo->setCurrentIndex(at < 0 ? 0 : at);
        // activated fires when the user picks an entry but not for setCurrentIndex above, so
        // showing the first entry does not change the value. With "medical" stored, findData gives
        // -1, entry 0 is shown and "medical" is still sent. The captures are copies because the
        // parameters of selector are gone when the signal comes.
        QObject::connect(combo, &QComboBox::activated, combo, [combo, values, slot](int index) {
            (*values).*slot = combo->itemData(index).toString();
        });
        fl->addWidget(new FormField(combo, label, form));
        return combo;
    };
    QPlainTextEdit* transcript = textArea(u"Corrected transcript"_s, values->transcript, 5);
    selector(u"Correct category"_s, categoryChoices(), &SheetValues::category);
    QLineEdit* primary = lineField(u"Primary department"_s, values->primaryDepartment);
    QLineEdit* mutual = lineField(u"Mutual aid departments"_s, values->mutualAidDepartments);
    selector(u"Should this have posted?"_s, yesNoChoices(), &SheetValues::shouldPost);
    selector(u"Was the tone gate correct?"_s, yesNoChoices(), &SheetValues::toneGateCorrect);
    QPlainTextEdit* notes = textArea(u"Notes"_s, values->notes, 3);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    auto* problem = wrappedText(content, Theme::error());
    problem->hide();
    outer->addWidget(problem);
    auto* save = new ProgressButton(u"Save Review"_s, content);
    save->setIcon(IconFont::icon(kSaveIcon, Theme::textPrimary()));
    QPointer<TranscriptionReviewPage> page(this);
    // The sheet is the context object, so the connection ends with it and the handler does not
    // touch fields that were destroyed along with the sheet.
    QObject::connect(save, &QPushButton::clicked, sheet, [=] {
        if (save->isBusy()) {
            return;
        }
        // The selectors write to values as they are used, but the text fields are read only here.
        // This must happen before reviewMap builds the request, which then holds the input as it
        // was at the click.
        values->transcript = transcript->toPlainText();
        values->primaryDepartment = primary->text();
        values->mutualAidDepartments = mutual->text();
        values->notes = notes->toPlainText();
        const Json review = reviewMap(item, *values);
        // The sheet can be dismissed while the request is under way. Guarded pointers let
        // saveFromSheet notice that, where plain ones would dangle.
        const QPointer<QWidget> open(sheet);
        const QPointer<QLabel> told(problem);
        Detached::run(ProgressButton::busyWhile(
                          save, [=] { return saveFromSheet(page, item, review, open, told); }),
                      "[transcription review save]");
    });
    outer->addWidget(save);
    sheet->setContent(content);
    (void)co_await sheet->exec();
}

// Static and working through a guarded page pointer, so that it can still deal with the sheet
// after the page has been destroyed during the request.
QCoro::Task<> TranscriptionReviewPage::saveFromSheet(QPointer<TranscriptionReviewPage> page,
                                                     TranscriptionReviewItem item, Json review,
                                                     QPointer<QWidget> sheet,
                                                     QPointer<QLabel> problem)
{
    if (!page) {
        co_return;
    }
    const bool saved = co_await page->saveReview(item, std::move(review));
    auto* layer = qobject_cast<ModalOverlay*>(sheet.data());
    // Dismissed during the save, so there is nothing left to close. A refusal then stays in
    // m_requests.error and is shown by the list instead.
    if (!layer || layer->isFinished()) {
        co_return;
    }
    if (saved) {
        layer->finish(QVariant(true));
    } else if (problem) {
        // The error is copied into the label before the reset below clears it.
        problem->setText(u"Review not saved: "_s +
                         (page ? page->m_requests.error.value_or(QString()) : QString()));
        problem->show();
        // Told in the sheet still open, beside the review: the list beneath does not say it too.
        if (page) {
            page->m_requests.error.reset();
            page->render();
        }
    }
}

QCoro::Task<bool> TranscriptionReviewPage::saveReview(TranscriptionReviewItem item, Json review)
{
    ScreenGuard self(this);
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_requests.error = kNotLoggedIn;
        render();
        co_return false;
    }
    // Declared outside the block because the busy state has to end before the answer is applied.
    // Held any longer, render() below would still draw the card as "Saving...", and so would a
    // reload.
    std::optional<Json> reply;
    {
        const auto busy = m_requests.busy(m_savingIds, item.id, AdminRequests::Clears::Error);
        reply = co_await m_requests.attempt(Api::transcriptionReviewSave(review, token));
    }
    // self is tested first: once the page is gone, none of its members may be touched.
    if (!self || !reply) {
        co_return false;
    }
    const Json* updated = JsonRead::member(*reply, "transcription");
    // The save succeeded but the answer does not carry the updated item, so the whole list is read
    // again. The result is true even if that reload fails, because the review itself was stored.
    if (!updated || !updated->is_object()) {
        co_await load();
        co_return true;
    }
    const auto fresh = TranscriptionReviewItem::fromJson(*updated);
    // Replaces the item in place and keeps the order of the list. An id that is not in the list
    // changes nothing; the item is not added.
    for (auto& existing : m_items) {
        if (existing.id == fresh.id) {
            existing = fresh;
        }
    }
    // The filter is applied again, so an item that is now reviewed disappears from the
    // "unreviewed" list at once.
    render();
    co_return true;
}
