/*
 * Builds the fixed frame of a small sheet on top of OrbelSheet's header and body. The constructor
 * lays everything out once; callers then add their own widgets to content(), below the error line,
 * and report problems through setError().
 */
#include "RepairActionSheet.h"

#include "ui/Icons.h"
#include "ui/OrbelPopupHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

RepairActionSheet::RepairActionSheet(const QString& title, const QString& subtitle, const QString& icon, QWidget* parent)
    : OrbelSheet(parent)
{
    setFixedWidth(560);
    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(18, 14, 18, 14);
    head->setSpacing(12);
    auto* tile = new QLabel(header());
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("QLabel{background:rgba(255,255,255,0.18);border-radius:11px;}"));
    tile->setPixmap(Icons::tinted(icon, 22, Qt::white, devicePixelRatioF()));
    head->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(title, header());
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    QFont big = m_title->font();
    // Sizes follow the label's own font: from 10 points the title becomes 13.5 and the subtitle 9.
    big.setPointSizeF(big.pointSizeF() * 1.35);
    big.setBold(true);
    m_title->setFont(big);
    titles->addWidget(m_title);
    auto* sub = new QLabel(subtitle, header());
    sub->setObjectName(QStringLiteral("sheetSubtitle"));
    QFont small = sub->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    sub->setFont(small);
    titles->addWidget(sub);
    head->addLayout(titles, 1);

    m_content = new QVBoxLayout(body());
    m_content->setContentsMargins(18, 18, 18, 18);
    m_content->setSpacing(14);
    m_error = new QLabel(body());
    m_error->setObjectName(QStringLiteral("sheetError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("QLabel{color:rgb(200,35,45);}"));
    // A hidden widget takes no room in the layout, so the content starts at the top until an error
    // is set.
    m_error->hide();
    m_content->addWidget(m_error);
}

void RepairActionSheet::setError(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QString RepairActionSheet::errorText() const
{
    // isVisible() also needs the sheet itself to be on screen, so an error set before the sheet is
    // shown reads as empty until then.
    return m_error->isVisible() ? m_error->text() : QString();
}

QString RepairActionSheet::titleText() const
{
    return m_title->text();
}
