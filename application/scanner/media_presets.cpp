/*
 * Builds the presets panel once, then brings it up to date from the page's state and the engine's
 * busy flag each time refresh is called. Presses on its buttons are handed to the page, and the
 * cards don't change until the next refresh. The panel remembers the presets, summaries and busy
 * flag it last drew and rebuilds the cards only when one of them differs.
 */
#include "scanner/media_presets.h"

#include "scanner/media_host.h"
#include "scanner/media_kit.h"
#include "ui/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MediaPresetsPanel::MediaPresetsPanel(MediaHost* page) : m_page(page)
{
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(
        textLabel(u"Save up to 5 named channel mixes and bring them back with one tap."_s));
    m_name = new QLineEdit;
    m_name->setPlaceholderText(u"Preset name"_s);
    layout->addWidget(m_name);
    m_save = MediaUi::compactButton(u"Save Current Mix"_s, {}, true);
    // The name goes to the page as typed, and the field is not emptied here; clearName does that.
    connect(m_save, &QPushButton::clicked, this, [this] { m_page->savePreset(m_name->text()); });
    layout->addWidget(m_save);
    m_current = textLabel(QString(), nullptr, {.wrap = false});
    layout->addWidget(m_current);
    m_empty =
        textLabel(u"No presets saved yet. Pick your channels in Setup, then save that mix here."_s);
    m_empty->setObjectName(u"presetsEmpty"_s);
    m_empty->setStyleSheet(u"QLabel#presetsEmpty { background: rgba(255,255,255,12);"
                           u" border-radius: 8px; padding: 10px; }"_s);
    layout->addWidget(m_empty);
    // The cards have a layout of their own, so refresh can replace them without disturbing the
    // widgets above.
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(8);
    layout->addLayout(m_cardsLayout);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(MediaUi::panel(u"Saved Channel Presets"_s, body));
}

void MediaPresetsPanel::clearName()
{
    // Kept apart from refresh, which never touches the field, so a name being typed survives a
    // redraw.
    m_name->clear();
}

void MediaPresetsPanel::refresh()
{
    auto& state = m_page->state();
    const bool busy = m_page->engine().state().actionBusy;
    m_save->setEnabled(!busy);
    m_current->setText(u"Current monitored set: "_s +
                       QString::number(state.currentPresetChannelIds().size()) + u" channels"_s);
    const auto& presets = state.savedPresets();
    m_empty->setVisible(presets.isEmpty());
    QList<QString> summaries;
    for (const auto& preset : presets) {
        // Worked out before the comparison below because a summary comes from the page's state as
        // well as the preset, so its text is compared in its own right.
        summaries << state.presetSummary(preset);
    }
    // The busy flag counts because each card's buttons are enabled or disabled when the card is
    // made. On a first refresh with no presets and nothing busy, the initial values already match
    // and there is nothing to build.
    if (presets == m_shown && summaries == m_shownSummaries && busy == m_shownBusy) {
        return;
    }
    // At most five small cards: made afresh when the list changes.
    // Later, not now: the pressed Apply or Delete button may be one of them.
    for (auto* card : std::as_const(m_cards)) {
        // Deletion waits for the event loop, so the card is hidden and taken out of the layout at
        // once; otherwise it could still show beside its replacement.
        card->hide();
        m_cardsLayout->removeWidget(card);
        card->deleteLater();
    }
    m_cards.clear();
    for (qsizetype i = 0; i < presets.size(); ++i) {
        // A copy, which both button handlers capture in turn, so a press still has its whole
        // preset if the saved list changes while the page acts on it.
        const auto preset = presets[i];
        auto* card = new QFrame;
        card->setObjectName(u"presetCard"_s);
        card->setStyleSheet(u"QFrame#presetCard { background: rgba(255,255,255,10);"
                            u" border: 1px solid rgba(255,255,255,28); border-radius: 10px; }"_s);
        auto* v = new QVBoxLayout(card);
        v->addWidget(textLabel(preset.name, nullptr, {.weight = QFont::Bold}));
        auto* summary = textLabel(summaries[i]);
        summary->setStyleSheet(u"color: rgba(255,255,255,170);"_s);
        v->addWidget(summary);
        auto* buttons = new QHBoxLayout;
        auto* apply = MediaUi::compactButton(u"Apply"_s, {}, true);
        auto* remove = MediaUi::compactButton(u"Delete"_s);
        apply->setEnabled(!busy);
        remove->setEnabled(!busy);
        connect(apply, &QPushButton::clicked, this,
                [this, preset] { m_page->applyPreset(preset); });
        connect(remove, &QPushButton::clicked, this,
                [this, preset] { m_page->deletePreset(preset); });
        buttons->addWidget(apply);
        buttons->addWidget(remove);
        v->addLayout(buttons);
        m_cardsLayout->addWidget(card);
        m_cards << card;
    }
    // What was just drawn is recorded for the next comparison; without this, later refreshes would
    // compare against outdated values.
    m_shown = presets;
    m_shownSummaries = summaries;
    m_shownBusy = busy;
}
