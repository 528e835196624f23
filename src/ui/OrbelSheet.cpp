/*
 * Builds an empty sheet, header above body, and hands it to the presenter before any caller has
 * filled it.
 */
#include "OrbelSheet.h"

#include "OrbelPopupGlass.h"
#include "OrbelPopupHeader.h"
#include "SheetPresenter.h"

#include <QVBoxLayout>

OrbelSheet::OrbelSheet(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Window modality blocks the parent's window; without a parent there is none to block, so the
    // whole application is.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new OrbelPopupHeader(this);
    column->addWidget(m_header);
    m_body = new OrbelPopupGlass(0, this);
    m_body->setObjectName(QStringLiteral("sheetBody"));
    column->addWidget(m_body, 1);
    SheetPresenter::present(this);
}
