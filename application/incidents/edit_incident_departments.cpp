#include "incidents/edit_incident_departments.h"

#include "incidents/edit_incident.h"
#include "ui/icon_font.h"
#include "ui/metrics.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
QFrame* thinLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(u"color: rgba(255,255,255,31);"_s);
    return line;
}
} // namespace

EditDepartmentSheet::EditDepartmentSheet(EditIncidentPage* page)
    : BottomSheet(page, Height::share(0.9)), m_page(page)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Metrics::em(this, 0.6));

    auto* header = new QHBoxLayout;
    header->addWidget(new IconLabel(Icon::Flame, QColor(0xFFFF9800), 1.3, content));
    m_heading = new QLabel(content);
    m_heading->setTextFormat(Qt::PlainText);
    QFont hf = m_heading->font();
    hf.setWeight(QFont::Bold);
    hf.setPointSizeF(hf.pointSizeF() * 1.1);
    m_heading->setFont(hf);
    header->addWidget(m_heading, 1);
    m_clear = new QPushButton(u"Clear"_s, content);
    m_clear->setProperty("nelvoRole", u"text"_s);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_page) {
            m_page->clearDepartments();
        }
    });
    header->addWidget(m_clear);
    layout->addLayout(header);

    m_search = new QLineEdit(content);
    m_search->setPlaceholderText(u"Search departments\u2026"_s);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(IconFont::icon(Icon::Search, Theme::textDimmed()),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &EditDepartmentSheet::rebuildRows);
    layout->addWidget(m_search);

    m_adjacent = new SwitchTile(u"Include adjacent counties"_s,
                                u"Adds departments from neighboring Zel counties."_s, content);
    connect(m_adjacent, &SwitchTile::clicked, this, [this](bool on) {
        if (m_page) {
            m_page->setIncludeAdjacentCounties(on);
        }
    });
    layout->addWidget(m_adjacent);

    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_rowsHost = new QWidget;
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(Metrics::em(this, 0.3));
    scroll->setWidget(m_rowsHost);
    layout->addWidget(scroll, 1);

    m_done = new QPushButton(u"Done"_s, content);
    m_done->setProperty("nelvoRole", u"primary"_s);
    m_done->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_done, &QPushButton::clicked, this, [this] { finish(); });
    layout->addWidget(m_done);

    setContent(content);
    refresh();
}

void EditDepartmentSheet::refresh()
{
    if (!m_page) {
        return;
    }
    m_heading->setText(u"Responding Departments ("_s +
                       QString::number(m_page->m_selectedDepartmentIds.size()) + u" selected)"_s);
    m_adjacent->setChecked(m_page->m_includeAdjacentCounties);
    rebuildRows();
}

void EditDepartmentSheet::rebuildRows()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!m_page) {
        return;
    }
    const QList<EditDept> rows =
        EditIncidentRules::searchDepartments(m_page->m_departments, m_search->text());
    bool first = true;
    for (const EditDept& dept : rows) {
        if (!first) {
            QFrame* line = thinLine(m_rowsHost);
            m_rows->addWidget(line);
            line->show();
        }
        first = false;
        auto* row = new QWidget(m_rowsHost);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        // A check box never reads its text as markup; only "&" needs doubling to stay visible.
        auto* tick = new QCheckBox(QString(dept.name).replace(u'&', u"&&"_s), row);
        tick->setChecked(m_page->m_selectedDepartmentIds.contains(dept.id));
        const QString id = dept.id;
        connect(tick, &QCheckBox::clicked, this, [this, id](bool on) {
            if (m_page) {
                m_page->setDepartmentTicked(id, on);
            }
        });
        rowLayout->addWidget(tick);
        const QString subtitle = EditIncidentRules::deptSubtitle(dept);
        if (!subtitle.isEmpty()) {
            auto* sub = new QLabel(subtitle, row);
            sub->setTextFormat(Qt::PlainText);
            sub->setStyleSheet(u"color: rgba(255,255,255,184);"_s);
            sub->setContentsMargins(Metrics::em(row, 1.6), 0, 0, 0);
            rowLayout->addWidget(sub);
        }
        m_rows->addWidget(row);
        // Shown now rather than on the layout's next turn, so that the list follows the state.
        row->show();
    }
    m_rows->addStretch(1);
}

QCheckBox* EditDepartmentSheet::tickBox(const QString& name) const
{
    for (QCheckBox* box : m_rowsHost->findChildren<QCheckBox*>()) {
        if (box->text() == QString(name).replace(u'&', u"&&"_s) && box->isVisibleTo(window())) {
            return box;
        }
    }
    return nullptr;
}
