#include "ui/card_list.h"

#include "ui/banner.h"
#include "ui/metrics.h"

#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

void LoadableListBase::setLoading(bool loading)
{
    if (loading == m_loading) {
        return;
    }
    m_loading = loading;
    Q_EMIT stateChanged();
}

void LoadableListBase::setFailure(std::exception_ptr failure, QString text)
{
    m_failure = std::move(failure);
    if (text == m_error) {
        return;
    }
    m_error = std::move(text);
    Q_EMIT stateChanged();
}

CardListView::CardListView(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(m_column);
    const int gap = Metrics::em(this, 0.6);
    outer->setContentsMargins(gap, gap, gap, gap);
    outer->setSpacing(gap);

    m_error = new Banner(Banner::Kind::Error, {}, m_column);
    m_error->hide();
    outer->addWidget(m_error);

    m_empty = new QLabel(m_column);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->hide();
    outer->addWidget(m_empty);

    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(gap);
    outer->addLayout(m_cardsLayout);
    outer->addStretch(1);
    setWidget(m_column);
}

void CardListView::setError(const QString& text)
{
    if (text == m_error->text() && m_error->isHidden() == text.isEmpty()) {
        return;
    }
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QString CardListView::error() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void CardListView::setEmptyText(const QString& text)
{
    m_empty->setText(text);
    refreshEmpty();
}

void CardListView::refreshEmpty()
{
    const bool show = m_order.isEmpty() && !m_empty->text().isEmpty();
    if (m_empty->isHidden() == show) {
        m_empty->setVisible(show);
    }
}

int CardListView::cardsToFill(int minCardHeight) const
{
    // The view may not be laid out yet (a page not shown so far): the window bounds it.
    const int height = qMax(viewport()->height(), window()->height());
    return height / qMax(1, minCardHeight) + 2;
}

void CardListView::sync(const QStringList& keys,
                        const std::function<QWidget*(qsizetype index)>& create,
                        const std::function<void(QWidget* card, qsizetype index)>& update)
{
    // Showing a widget in a shown parent lays the parent out at once, every card again for each
    // new card; the column is laid out once, after the last.
    QLayout* columnLayout = m_column->layout();
    columnLayout->setEnabled(false);
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!wanted.contains(it.key())) {
            QWidget* gone = it.value();
            m_cardsLayout->removeWidget(gone);
            gone->hide();
            // Later: the removal may come from a click on one of the card's own buttons.
            gone->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QWidget* card = m_cards.value(keys[i]);
        if (card) {
            update(card, i);
            if (m_cardsLayout->indexOf(card) != i) {
                m_cardsLayout->removeWidget(card);
                m_cardsLayout->insertWidget(int(i), card);
            }
        } else {
            card = create(i);
            m_cards.insert(keys[i], card);
            m_cardsLayout->insertWidget(int(i), card);
            card->show();
        }
    }
    m_order = keys;
    refreshEmpty();
    columnLayout->setEnabled(true);
    columnLayout->activate();
}
