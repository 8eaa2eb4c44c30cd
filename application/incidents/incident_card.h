#pragma once

#include "incidents/incident_widgets.h"
#include "incidents/recent.h"

class IconLabel;
class QLabel;
class QToolButton;
class QHBoxLayout;

// One incident of the feed. Made once per incident and filled again only when its row changed.
class IncidentCard : public ClickableFrame {
    Q_OBJECT
public:
    explicit IncidentCard(const IncidentCardRow& row, QWidget* parent = nullptr);
    void setRow(const IncidentCardRow& row);
    const IncidentCardRow& row() const { return m_row; }
    // How often the card was filled (made counts as one); read by the benchmark.
    int fillCount() const { return m_fills; }

Q_SIGNALS:
    void openRequested(qint64 id);
    void editRequested(qint64 id);
    void deleteRequested(qint64 id);
    void navigateRequested(qint64 id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill();
    void elideTitle();

    IncidentCardRow m_row;
    int m_fills = 0;
    QString m_fullTitle;
    IconLabel* m_icon = nullptr;
    IconLabel* m_secondIcon = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_audioPill = nullptr;
    QLabel* m_audioText = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_location = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_update = nullptr;
    QLabel* m_responders[5] = {};
    QLabel* m_dispatcher = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_delete = nullptr;
    QToolButton* m_navigate = nullptr;
};
