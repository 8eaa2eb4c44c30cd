/*
 * Shows the notes about unmatched draft entries as one bordered row and hides itself when there
 * are none. The widget keeps no copy of those entries: sync() recomputes the text from the
 * controller's form, so it has to be called again after that form changes.
 */
#include "submit/submit_draft_notice.h"

#include "submit/submit_controller.h"
#include "submit/submit_drafts.h"
#include "submit/submit_widgets.h"
#include "ui/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

SubmitDraftNotice::SubmitDraftNotice(SubmitController* controller, QWidget* parent)
    : QFrame(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("submitKeptNotice"));
    setStyleSheet(QStringLiteral("#submitKeptNotice { border: 1px solid #FF9800; "
                                 "border-radius: 10px; }"));
    auto* row = new QHBoxLayout(this);
    m_text = ::textLabel(QString(), this, {});
    row->addWidget(m_text, 1);
    m_drop = new QPushButton(QStringLiteral("Drop"), this);
    m_drop->setToolTip(QStringLiteral("Forget these entries of the draft"));
    row->addWidget(m_drop, 0, Qt::AlignTop);
    // The handler only forwards to the controller; it does not call sync() itself.
    connect(m_drop, &QPushButton::clicked, this,
            [this]() { m_controller->drafts().dropKeptDraftEntries(); });
    sync();
}

void SubmitDraftNotice::sync()
{
    const auto notes = SubmitDrafts::unresolvedNotes(m_controller->form());
    m_text->setText(notes.join(u'\n'));
    setVisible(!notes.isEmpty());
}
