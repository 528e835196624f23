/*
 * Polls the database for a removed store file and shows a warning strip for as long as that holds.
 * The constructor starts the polling, so creating the widget is enough. mayQuit() needs no banner:
 * it asks the database itself at the moment of quitting, so a removal since the last look counts
 * too.
 */
#include "StoreGoneBanner.h"

#include "store/AppDatabase.h"
#include "ui/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

StoreGoneBanner::StoreGoneBanner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("storeGoneBanner"));
    // A QWidget subclass paints a style sheet background only with this attribute.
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
    // Without this first look a file already gone would go unreported for three seconds.
    look();
}

void StoreGoneBanner::look()
{
    const bool gone = AppDatabase::shared().storeFileRemoved();
    if (gone)
        m_text->setText(L10n::t(QStringLiteral("store.removedWhileOpen")));
    setVisible(gone);
}

bool StoreGoneBanner::mayQuit(QWidget* parent)
{
    AppDatabase& db = AppDatabase::shared();
    // The write is tried only while the file is missing, and again after each press of retry;
    // success ends the loop.
    while (db.storeFileRemoved() && !db.writeBackRemovedStore()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("OrbelPos"), L10n::t(QStringLiteral("store.notWrittenBack")),
                        QMessageBox::NoButton, parent);
        box.setObjectName(QStringLiteral("storeNotWrittenBackBox"));
        QPushButton* retry = box.addButton(L10n::t(QStringLiteral("sync.retry")), QMessageBox::AcceptRole);
        QPushButton* keep = box.addButton(L10n::t(QStringLiteral("store.keepOpen")), QMessageBox::RejectRole);
        QPushButton* lose = box.addButton(L10n::t(QStringLiteral("store.closeAnyway")), QMessageBox::DestructiveRole);
        retry->setObjectName(QStringLiteral("retryButton"));
        keep->setObjectName(QStringLiteral("keepOpenButton"));
        lose->setObjectName(QStringLiteral("closeAnywayButton"));
        box.setDefaultButton(keep);
        box.exec();
        if (box.clickedButton() == lose)
            return true;
        // Closing the box without choosing a button counts as keeping the program open.
        if (box.clickedButton() != retry)
            return false;
    }
    return true;
}
