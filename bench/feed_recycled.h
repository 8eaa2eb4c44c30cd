/*
 * Lays out a scrolled column of cards from a pool of widgets. New rows, a resize and a scroll all
 * end in the same layout pass: it measures the unmeasured rows in view, sets the scroll range from
 * measured and estimated heights together, then places pooled cards and hides the spare ones. The
 * rows, heights and known flags share one index, so the three must keep the same length.
 */
#pragma once

// A prototype measured against the painted list on the feed bench: the feed's card widgets,
// kept only for the rows in view and handed another row as the list scrolls. A row's height is
// learnt by filling one hidden card with it and asking its layout, the rest estimated.
#include "incidents/incident_card.h"

#include <QAbstractScrollArea>
#include <QLayout>
#include <QScrollBar>
#include <vector>

class RecycledFeed : public QAbstractScrollArea {
public:
    explicit RecycledFeed(QWidget* parent = nullptr) : QAbstractScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_measurer = new IncidentCard(IncidentCardRow{}, this);
        m_measurer->hide();
        m_gap = fontMetrics().height() * 6 / 10;
    }

    void setRows(const QList<IncidentCardRow>& rows)
    {
        const bool same = rows.size() == m_rows.size();
        m_known.resize(rows.size(), 0);
        m_heights.resize(rows.size(), fontMetrics().height() * 8);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // A height is kept only for an equal row at the same index. A changed count drops them
            // all, and testing it first keeps m_rows[i] within the old list.
            if (!same || !(rows[i] == m_rows[i])) {
                m_known[i] = 0;
            }
        }
        m_rows = rows;
        relayout();
    }
    // Heights still estimated.
    bool busy() const { return false; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        // Heights depend on the width. Only the flags are cleared, so the old heights serve as
        // estimates until their rows are next in view.
        std::fill(m_known.begin(), m_known.end(), 0);
        relayout();
    }
    void scrollContentsBy(int, int) override { relayout(); }

private:
    int width() const { return viewport()->width() - 2 * m_gap; }
    int measure(qsizetype row)
    {
        m_measurer->setRow(m_rows[row]);
        m_measurer->ensurePolished();
        return m_measurer->layout()->totalHeightForWidth(width());
    }
    void relayout()
    {
        const int value = verticalScrollBar()->value();
        const int page = viewport()->height();
        // Rows coming into view are measured; the rest keep their estimate.
        int y = m_gap;
        qsizetype first = -1;
        qsizetype last = -1;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            // With rows 160 high, a gap of 12, value 200 and page 300, row 0 ends at 172 and is
            // out, rows 1 (184) and 2 (356) are in, and row 3 starts at 528, past 500.
            if (y + m_heights[i] >= value && y <= value + page) {
                if (!m_known[i]) {
                    m_heights[i] = measure(i);
                    m_known[i] = 1;
                }
                if (first < 0) {
                    first = i;
                }
                last = i;
            }
            y += m_heights[i] + m_gap;
        }
        verticalScrollBar()->setRange(0, std::max(0, y - page));
        verticalScrollBar()->setPageStep(page);
        qsizetype used = 0;
        if (first >= 0) {
            int top = m_gap;
            for (qsizetype i = 0; i < first; ++i) {
                top += m_heights[i] + m_gap;
            }
            for (qsizetype i = first; i <= last; ++i, ++used) {
                // The pool grows to the largest number of rows shown at once and never shrinks;
                // the viewport owns its cards.
                if (used == m_pool.size()) {
                    m_pool.append(new IncidentCard(m_rows[i], viewport()));
                }
                IncidentCard* card = m_pool[used];
                card->setRow(m_rows[i]);
                card->setGeometry(m_gap, top - value, width(), m_heights[i]);
                card->show();
                top += m_heights[i] + m_gap;
            }
        }
        for (qsizetype i = used; i < m_pool.size(); ++i) {
            m_pool[i]->hide();
        }
    }

    QList<IncidentCardRow> m_rows;
    std::vector<int> m_heights;
    std::vector<char> m_known;
    QList<IncidentCard*> m_pool;
    IncidentCard* m_measurer = nullptr;
    int m_gap = 8;
};
