/*
 * Shows whether a job sheet is signed and offers the matching buttons. The controller holds the
 * job; the row keeps no copy and is built anew from it whenever the job, palette or layout
 * direction changes. Signing is only requested by signal, while erasing runs through the
 * controller, whose results are passed on as this widget's own signals. A new state appears in the
 * row once setJob() is called with it.
 */
#include "RepairSignatureBlock.h"

#include "RepairCapsule.h"
#include "RepairMediaController.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroCore>

namespace {

QColor purple(bool dark)
{
    return dark ? QColor(218, 143, 255) : QColor(137, 68, 171);
}

} // namespace

RepairSignatureBlock::RepairSignatureBlock(AuthSession& session, QWidget* parent)
    : QWidget(parent)
    , m_controller(new RepairMediaController(session, this))
{
    setObjectName(QStringLiteral("repairSignatureBlock"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 12, 12, 12);
    m_row->setSpacing(0);
    // Passed on as they come: the row does not rebuild itself here, it waits for setJob().
    connect(m_controller, &RepairMediaController::jobChanged, this, &RepairSignatureBlock::jobChanged);
    connect(m_controller, &RepairMediaController::errorOccurred, this, &RepairSignatureBlock::errorOccurred);
    rebuild();
}

QColor RepairSignatureBlock::fill(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

void RepairSignatureBlock::setJob(const RepairJob& job)
{
    m_controller->setJob(job);
    // The controller must have the new job first, because rebuild() reads its record.
    rebuild();
}

void RepairSignatureBlock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // No half-pixel inset is needed, as the shape is filled without an outline.
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, fill(OrbelSurface::isDark(this)));
}

void RepairSignatureBlock::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are baked into the tinted icons and style sheets below, so a new palette means new
    // widgets, not just a repaint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange)
        rebuild();
}

void RepairSignatureBlock::rebuild()
{
    while (QLayoutItem* item = m_row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once (a clicked button may be the sender).
            w->hide();
            // Without a parent the old content is no longer painted or found among the children,
            // while deleteLater() lets a click handler still running on one of its buttons finish.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget, so both are disposed
        // of separately.
        delete item;
    }
    // Everything hangs on this one widget, so the next rebuild removes the nested layouts, labels
    // and buttons by taking a single item.
    auto* content = new QWidget(this);
    m_row->addWidget(content);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const bool dark = OrbelSurface::isDark(this);
    const QJsonObject& raw = m_controller->job().raw;
    const bool signedAlready = RepairMediaController::hasSignature(raw);
    row->addWidget(signedAlready ? RepairCapsule::symbol(QStringLiteral("signature"), 22, purple(dark), content)
                                 : RepairCapsule::symbol(QStringLiteral("pencil.tip"), 22, OrbelSurface::secondaryText(dark), content));
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(RepairCapsule::text(L10n::t(QStringLiteral("rjd.customerSignature")), 1.0, true, false, content));
    auto* caption = RepairCapsule::text(RepairMediaController::signatureCaption(raw), 0.9, false, true, content);
    caption->setObjectName(QStringLiteral("signatureCaption"));
    column->addWidget(caption);
    row->addLayout(column);
    row->addStretch(1);

    const QColor signFill = OrbelSurface::withOpacity(purple(dark), 0.14);
    if (signedAlready) {
        const QColor red = dark ? QColor(255, 105, 97) : QColor(200, 30, 30);
        auto* erase = new QPushButton(L10n::t(QStringLiteral("rjd.eraseSignature")), content);
        erase->setObjectName(QStringLiteral("signatureDelete"));
        erase->setFlat(true);
        erase->setCursor(Qt::PointingHandCursor);
        erase->setIcon(QIcon(Icons::tinted(QStringLiteral("trash"), 14, red, devicePixelRatioF())));
        QFont font = erase->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        font.setWeight(QFont::DemiBold);
        erase->setFont(font);
        erase->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:4px;}").arg(RepairCapsule::css(red)));
        // The controller is the context, not the button: a rebuild may delete the button while the
        // request is still under way.
        connect(erase, &QPushButton::clicked, m_controller,
                [this] { QCoro::connect(m_controller->deleteSignature(), m_controller, [] {}); });
        row->addWidget(erase);
        auto* replace = RepairCapsule::button(L10n::t(QStringLiteral("rjd.replace")), purple(dark), signFill, content);
        replace->setObjectName(QStringLiteral("signatureReplace"));
        connect(replace, &QPushButton::clicked, this, &RepairSignatureBlock::signRequested);
        row->addWidget(replace);
    } else {
        auto* sign = RepairCapsule::button(L10n::t(QStringLiteral("rjd.sign")), purple(dark), signFill, content);
        sign->setObjectName(QStringLiteral("signatureSign"));
        connect(sign, &QPushButton::clicked, this, &RepairSignatureBlock::signRequested);
        row->addWidget(sign);
    }
}
