#include "StoreGoneBanner.h"

#include "store/AppDatabase.h"
#include "ui/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

StoreGoneBanner::StoreGoneBanner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("storeGoneBanner"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#storeGoneBanner { background: #b3261e; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("storeGoneText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setStyleSheet(QStringLiteral("color: white; font-weight: 600;"));
    row->addWidget(m_text, 1);
    hide();
    m_timer = new QTimer(this);
    m_timer->setInterval(lookEveryMs);
    connect(m_timer, &QTimer::timeout, this, &StoreGoneBanner::look);
    m_timer->start();
    look();
}

void StoreGoneBanner::look()
{
    const bool gone = AppDatabase::shared().storeFileRemoved();
    if (gone)
        m_text->setText(L10n::t(QStringLiteral("store.removedWhileOpen")));
    setVisible(gone);
}
