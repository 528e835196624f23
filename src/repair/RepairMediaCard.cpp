/*
 * Turns the photos of the current job sheet into a sideways scrolling row of tiles. The job is
 * kept by the controller, not here: setJob passes it on, and rebuild then reads the photo list
 * back and makes the whole row anew. A click on a picture leaves as a signal with the photo's
 * position, while a click on a delete button starts a deletion in the controller, whose result or
 * error is passed on through the card's own signals. A deletion does not redraw the row by itself;
 * that takes another setJob with the new record.
 */
#include "RepairMediaCard.h"

#include "RepairCapsule.h"
#include "RepairMediaController.h"
#include "core/JSONValue.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/RemoteImage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoro/QCoroCore>

namespace {

// Side of the square picture in pixels, and also the width at which a tile's label is cut.
constexpr int tileSize = 118;

} // namespace

RepairMediaCard::RepairMediaCard(AuthSession& session, QWidget* parent)
    : QWidget(parent)
    , m_controller(new RepairMediaController(session, this))
{
    setObjectName(QStringLiteral("repairMediaCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("mediaScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area size the strip, so the row follows its layout when rebuild changes the
    // number of tiles.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    auto* strip = new QWidget(scroll);
    strip->setObjectName(QStringLiteral("mediaStrip"));
    strip->setAutoFillBackground(false);
    m_strip = new QHBoxLayout(strip);
    m_strip->setContentsMargins(0, 0, 0, 0);
    m_strip->setSpacing(12);
    scroll->setWidget(strip);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    connect(m_controller, &RepairMediaController::jobChanged, this, &RepairMediaCard::jobChanged);
    connect(m_controller, &RepairMediaController::errorOccurred, this, &RepairMediaCard::errorOccurred);
}

// The controller must get the job first, because rebuild and shouldShow read the photos from it.
void RepairMediaCard::setJob(const RepairJob& job)
{
    m_controller->setJob(job);
    rebuild();
}

void RepairMediaCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The delete button sits in the trailing corner.
    if (event->type() == QEvent::LayoutDirectionChange)
        rebuild();
}

bool RepairMediaCard::shouldShow() const
{
    return !RepairMediaController::media(m_controller->job().raw).isEmpty();
}

void RepairMediaCard::rebuild()
{
    // The trailing stretch is an item without a widget, so it is only deleted. takeAt returns null
    // once the row is empty, which ends the loop.
    while (QLayoutItem* item = m_strip->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once (a clicked button may be the sender).
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const QList<QJsonObject> items = RepairMediaController::media(m_controller->job().raw);
    for (int i = 0; i < items.size(); ++i)
        m_strip->addWidget(tile(items.at(i), i));
    // Takes up the spare width, so a few tiles stay together at the leading edge.
    m_strip->addStretch(1);
    // Tall enough for a tile and the scroll bar under it.
    setMinimumHeight(tileSize + fontMetrics().height() + 30);
}

// The index is the photo's place in the media list and serves the preview; deletion goes by the
// photo's own id instead.
QWidget* RepairMediaCard::tile(const QJsonObject& item, int index)
{
    auto* tile = new QWidget(m_strip->parentWidget());
    tile->setObjectName(QStringLiteral("mediaTile_%1").arg(index));
    tile->setFixedWidth(tileSize);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* picture = new QPushButton(tile);
    picture->setObjectName(QStringLiteral("mediaPicture_%1").arg(index));
    picture->setFlat(true);
    picture->setCursor(Qt::PointingHandCursor);
    picture->setToolTip(L10n::t(QStringLiteral("ph.view")));
    picture->setFixedSize(tileSize, tileSize);
    picture->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0;}"));
    auto* image = new RemoteImage(tileSize, picture);
    image->setObjectName(QStringLiteral("mediaImage_%1").arg(index));
    // The image covers the whole button and would otherwise take the clicks meant for it.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    image->setUrlString(RepairMediaController::safeImageAddress(RepairMediaController::imageReference(item)));
    image->setGeometry(0, 0, tileSize, tileSize);
    connect(picture, &QPushButton::clicked, this, [this, index] { Q_EMIT previewRequested(index); });

    // Without an id there is nothing to name in the delete request, so the tile gets no button.
    if (const std::optional<qint64> id = JSONValue::toInt(item.value(QStringLiteral("id")))) {
        auto* remove = new QPushButton(picture);
        remove->setObjectName(QStringLiteral("mediaDelete_%1").arg(index));
        remove->setToolTip(L10n::t(QStringLiteral("ph.deletePhoto")));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setIcon(QIcon(Icons::tinted(QStringLiteral("trash.fill"), 12, Qt::white, devicePixelRatioF())));
        remove->setIconSize(QSize(12, 12));
        remove->setFixedSize(24, 24);
        // A red deep enough for the small white symbol on it, over any photo.
        const QColor red = Contrast::readableOn(QColor(235, 40, 40), Qt::white, Contrast::kText);
        remove->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:none;border-radius:12px;}").arg(red.name()));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // move() takes plain coordinates that Qt does not mirror: x is 118 - 24 - 5 = 89 from left
        // to right, and 5 from right to left.
        remove->move(rtl ? 5 : tileSize - 24 - 5, 5);
        // The id is copied because the optional ends with this block. The final callback is empty
        // since deleteMedia reports through the controller's signals.
        connect(remove, &QPushButton::clicked, m_controller,
                [this, id = *id] { QCoro::connect(m_controller->deleteMedia(id), m_controller, [] {}); });
    }
    column->addWidget(picture);
    auto* label = RepairCapsule::text(RepairMediaController::label(item), 0.9, false, false, tile);
    label->setObjectName(QStringLiteral("mediaLabel_%1").arg(index));
    label->setMaximumWidth(tileSize);
    label->setText(label->fontMetrics().elidedText(label->text(), Qt::ElideRight, tileSize));
    column->addWidget(label);
    return tile;
}
