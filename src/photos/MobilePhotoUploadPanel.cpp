/*
 * Draws the card that connects a phone to the photo bridge: a QR code of the upload address,
 * status and error lines, and a strip of tiles for the files received. The panel keeps no file
 * list of its own; showing it starts the bridge, and the bridge's signals make the refresh methods
 * read its state again. Thumbnails are cached by path and drawn in batches on a worker thread, and
 * a finished batch rebuilds the strip from the cache. Tiles call the panel to open the preview and
 * the bridge to delete. Widgets and caches are touched on the main thread only; the worker gets a
 * copy of the paths.
 */
#include "MobilePhotoUploadPanel.h"
#include "ui/L10n.h"

#include "MobilePhotoBridge.h"
#include "PhotoFileStore.h"

#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/RepairPhotoLightbox.h"

#include <QAction>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImageReader>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroTask>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <functional>

Q_LOGGING_CATEGORY(lcPhotoPanel, "orbelpos.photos.panel")

namespace {

// Shared by the tile widget, the thumbnail size and the strip's height, so one change here moves
// all three together.
constexpr QSize tileSize(104, 80);
constexpr int qrSide = 142;
// White space on each side of the code: the label is 142 + 2 * 8 = 158 pixels square, which keeps
// the dark modules clear of the card around it.
constexpr int qrMargin = 8;

// A page or picture size fitted inside twice the tile (for sharp screens):
// a page 1 point wide and 14,400 tall gets a thin strip, not a 3-million-pixel
// column.
QSize fittedInside(const QSizeF& natural, const QSize& tile)
{
    // For the 104 x 80 tile the box is 208 x 160. A 595 x 842 page is limited by its height: 595 *
    // 160 / 842 is about 113, so it becomes 113 x 160.
    const QSize box = tile * 2;
    const QSize fitted = natural.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize();
    // The 1 x 14,400 page scales to about 0.01 x 160, whose width rounds to 0. Raising it to 1
    // avoids an empty size, which could not be drawn.
    return fitted.expandedTo(QSize(1, 1)).boundedTo(box);
}

QColor tileBorder()
{
    // Half transparent, so the same grey works on light and dark cards and needs no theme
    // argument.
    return QColor(128, 140, 160, 90);
}

QColor cardFill(bool dark)
{
    return dark ? QColor(17, 22, 38) : QColor(250, 251, 253);
}

// The colour and the screen's pixel ratio are fixed into the pixmap here. An icon that must follow
// the theme needs a new pixmap later, as `applyLook` does for the title icon.
QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(size + 2, size + 2);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(Icons::tinted(name, size, color, parent->devicePixelRatioF()));
    return label;
}

QFrame* divider(QWidget* parent)
{
    // Has no colour yet: the caller must add the line to `m_dividers`, from which `applyLook`
    // styles it.
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

// The red round delete button in a tile's corner.
QPushButton* deleteButton(const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("tileDelete"));
    button->setToolTip(tooltip);
    button->setFixedSize(27, 27);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(QIcon(Icons::tinted(QStringLiteral("trash.fill"), 12, Qt::white, parent->devicePixelRatioF())));
    button->setIconSize(QSize(12, 12));
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:13px;background:rgba(220,38,38,235);}"
                                         "QPushButton:pressed{background:rgb(170,20,20);}"));
    return button;
}

// One received file: its picture (opens the preview), or a document card.
class PhotoTile : public QWidget
{
public:
    // `picture` may be null; the tile then paints a document card with `documentName`, and neither
    // the hand cursor nor a click offers a preview.
    PhotoTile(const QImage& picture, const QString& documentName, QWidget* parent)
        : QWidget(parent)
        , m_picture(picture)
        , m_documentName(documentName)
    {
        setFixedSize(tileSize);
        if (!picture.isNull()) {
            setCursor(Qt::PointingHandCursor);
            setToolTip(L10n::t(QStringLiteral("ph.view")));
        }
    }

    // Filled in by `makeTile` after construction. The delete button calls `onDelete` without
    // testing it, and calling an empty `std::function` throws, so it must be set before the tile
    // can be clicked.
    std::function<void()> onOpen;
    std::function<void()> onDelete;
    QString deleteText;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moved in by half a pixel so that the 1-pixel border, which is centred on the path, falls
        // on whole pixels and is not cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 11, 11);
        const bool dark = OrbelSurface::isDark(this);
        if (!m_picture.isNull()) {
            painter.save();
            painter.setClipPath(shape);
            // Fill the tile, cropping the longer side.
            const QSizeF scaled = QSizeF(m_picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            // Centres the enlarged picture so that both sides lose the same amount. A 208 x 156
            // thumbnail over the 103 x 79 box becomes about 105.3 x 79, and the clip path trims a
            // little over 1 pixel left and right.
            const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                                scaled.width(), scaled.height());
            painter.drawImage(target, m_picture);
            painter.restore();
        } else {
            painter.fillPath(shape, dark ? QColor(34, 40, 58) : QColor(244, 246, 250));
            const int iconSide = 22;
            const QPixmap icon = Icons::tinted(QStringLiteral("doc.richtext.fill"), iconSide, QColor(220, 38, 38), devicePixelRatioF());
            QFont small = font();
            small.setPixelSize(10);
            const QFontMetrics metrics(small);
            const QRect textBox(8, 0, width() - 16, metrics.height() * 2);
            // Icon, a gap of 7 and two lines of text are centred as one block. Room for two lines
            // is kept even when the name needs one, so icons line up across the cards.
            const int blockHeight = iconSide + 7 + textBox.height();
            const int top = (height() - blockHeight) / 2;
            painter.drawPixmap((width() - iconSide) / 2, top, icon);
            painter.setFont(small);
            painter.setPen(OrbelSurface::secondaryText(dark));
            // The name is shortened to the width of two lines before it is wrapped: with a text
            // box of 88 pixels that is 2 * 88 - 8 = 168. The 8 spare pixels allow for uneven line
            // breaks, and cutting the middle keeps the file's extension readable.
            painter.drawText(textBox.translated(0, top + iconSide + 7), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                             metrics.elidedText(m_documentName, Qt::ElideMiddle, textBox.width() * 2 - 8));
        }
        painter.setPen(QPen(tileBorder(), 1));
        painter.drawPath(shape);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release, and only inside the tile, so dragging off before letting go cancels the
        // click. The delete button is a child widget that takes its own clicks, so pressing it
        // does not open the preview.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen
            && !m_picture.isNull())
            onOpen();
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu(this);
        QAction* remove = menu.addAction(Icons::icon(QStringLiteral("trash")), deleteText);
        remove->setObjectName(QStringLiteral("tileDeleteAction"));
        // `exec` returns null when the menu is dismissed, which never equals `remove`, so closing
        // the menu deletes nothing.
        if (menu.exec(event->globalPos()) == remove && onDelete)
            onDelete();
    }

private:
    QImage m_picture;
    QString m_documentName;
};

} // namespace

// Builds the widgets once and leaves colours and contents to `applyLook` and the refresh methods.
// The bridge is not started here but in `showEvent`, so a panel that is built and never shown
// opens no server.
MobilePhotoUploadPanel::MobilePhotoUploadPanel(MobilePhotoBridge& bridge, const QString& sessionID,
                                               const QString& entityType, bool allowsDocuments, QWidget* parent)
    : QWidget(parent)
    , m_bridge(&bridge)
    , m_sessionID(sessionID)
    , m_entityType(entityType)
    , m_allowsDocuments(allowsDocuments)
{
    setObjectName(QStringLiteral("mobilePhotoPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Header row.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    const QString titleSymbol =
        allowsDocuments ? QStringLiteral("doc.on.doc.fill") : QStringLiteral("photo.on.rectangle.angled");
    m_titleIcon = symbol(titleSymbol, 16, OrbelSurface::accent(), this);
    // The symbol's name is kept on the label so that `applyLook` can tint it again without
    // repeating the choice made from `allowsDocuments`.
    m_titleIcon->setProperty("symbol", titleSymbol);
    m_title = new QLabel(allowsDocuments ? L10n::t(QStringLiteral("ph.titleDocs")) : L10n::t(QStringLiteral("ph.title")), this);
    m_title->setObjectName(QStringLiteral("photoPanelTitle"));
    QFont headline = m_title->font();
    headline.setPixelSize(15);
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    m_networkState = new QLabel(this);
    m_networkState->setObjectName(QStringLiteral("photoPanelNetwork"));
    QFont smallBold = m_networkState->font();
    smallBold.setPixelSize(11);
    smallBold.setWeight(QFont::DemiBold);
    m_networkState->setFont(smallBold);
    // Labels in `m_secondary` get their grey from `applyLook`. A new label in that colour must be
    // added to the list or it will not follow a theme change.
    m_secondary.append(m_networkState);
    header->addWidget(m_titleIcon);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_networkState);
    column->addLayout(header);
    m_dividers.append(divider(this));
    column->addWidget(m_dividers.last());

    // Main row: the QR code (or its waiting face) and the instructions.
    auto* main = new QHBoxLayout;
    main->setSpacing(18);
    auto* qrBox = new QWidget(this);
    // The fixed size keeps the texts beside it from moving when the code and its waiting face
    // change places. `refreshAddress` shows exactly one of the two.
    qrBox->setFixedSize(qrSide + 2 * qrMargin, qrSide + 2 * qrMargin);
    auto* qrStack = new QVBoxLayout(qrBox);
    qrStack->setContentsMargins(0, 0, 0, 0);
    m_qr = new QLabel(qrBox);
    m_qr->setObjectName(QStringLiteral("photoPanelQR"));
    m_qr->setFixedSize(qrSide + 2 * qrMargin, qrSide + 2 * qrMargin);
    m_qr->setAlignment(Qt::AlignCenter);
    m_qr->setStyleSheet(QStringLiteral("background:white;border-radius:14px;"));
    m_qrWaiting = new QWidget(qrBox);
    m_qrWaiting->setObjectName(QStringLiteral("photoPanelQRWaiting"));
    auto* waiting = new QVBoxLayout(m_qrWaiting);
    waiting->setAlignment(Qt::AlignCenter);
    auto* spinner = new QProgressBar(m_qrWaiting);
    // An equal minimum and maximum put the bar in its busy state, with no percentage, since there
    // is no progress to measure while the server opens.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(90, 6);
    auto* caption = new QLabel(L10n::t(QStringLiteral("ph.preparing")), m_qrWaiting);
    caption->setAlignment(Qt::AlignCenter);
    m_secondary.append(caption);
    waiting->addWidget(spinner, 0, Qt::AlignCenter);
    waiting->addWidget(caption, 0, Qt::AlignCenter);
    qrStack->addWidget(m_qr);
    qrStack->addWidget(m_qrWaiting);
    main->addWidget(qrBox, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(9);
    auto* scan = new QLabel(L10n::t(QStringLiteral("ph.scan")), this);
    QFont title3 = scan->font();
    title3.setPixelSize(17);
    title3.setWeight(QFont::DemiBold);
    scan->setFont(title3);
    auto* explain = new QLabel(L10n::t(QStringLiteral("ph.explain")),
                               this);
    explain->setWordWrap(true);
    m_secondary.append(explain);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_choose = new QPushButton(Icons::icon(QStringLiteral("folder.badge.plus")), L10n::t(QStringLiteral("ph.choose")), this);
    m_choose->setObjectName(QStringLiteral("photoPanelChoose"));
    m_retry = new QPushButton(Icons::icon(QStringLiteral("arrow.clockwise")), QStringLiteral("Reintentar"), this);
    m_retry->setObjectName(QStringLiteral("photoPanelRetry"));
    buttons->addWidget(m_choose);
    buttons->addWidget(m_retry);
    buttons->addStretch(1);
    auto* activityRow = new QHBoxLayout;
    activityRow->setSpacing(5);
    m_activityIcon = new QLabel(this);
    m_activityIcon->setObjectName(QStringLiteral("photoPanelActivityIcon"));
    m_activityIcon->setFixedSize(16, 16);
    m_activity = new QLabel(this);
    m_activity->setObjectName(QStringLiteral("photoPanelActivity"));
    QFont smallMedium = m_activity->font();
    smallMedium.setPixelSize(12);
    smallMedium.setWeight(QFont::Medium);
    m_activity->setFont(smallMedium);
    activityRow->addWidget(m_activityIcon);
    activityRow->addWidget(m_activity, 1);
    m_address = new QLabel(this);
    m_address->setObjectName(QStringLiteral("photoPanelAddress"));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_address->setFont(mono);
    m_secondary.append(m_address);
    m_errorRow = new QWidget(this);
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(5);
    errorLayout->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), 12, QColor(234, 120, 0), m_errorRow));
    m_error = new QLabel(m_errorRow);
    m_error->setObjectName(QStringLiteral("photoPanelError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color:rgb(234,120,0);font-size:12px;"));
    errorLayout->addWidget(m_error, 1);
    texts->addWidget(scan);
    texts->addWidget(explain);
    texts->addLayout(buttons);
    texts->addLayout(activityRow);
    texts->addWidget(m_address);
    texts->addWidget(m_errorRow);
    texts->addStretch(1);
    main->addLayout(texts, 1);
    column->addLayout(main);

    // What was received.
    m_received = new QWidget(this);
    m_received->setObjectName(QStringLiteral("photoPanelReceived"));
    auto* receivedColumn = new QVBoxLayout(m_received);
    receivedColumn->setContentsMargins(0, 0, 0, 0);
    receivedColumn->setSpacing(12);
    m_dividers.append(divider(m_received));
    receivedColumn->addWidget(m_dividers.last());
    auto* countRow = new QHBoxLayout;
    auto* receivedLabel = new QLabel(L10n::t(QStringLiteral("ph.received")), m_received);
    receivedLabel->setFont(smallBold);
    m_secondary.append(receivedLabel);
    m_count = new QLabel(m_received);
    m_count->setObjectName(QStringLiteral("photoPanelCount"));
    QFont digits = smallBold;
    digits.setWeight(QFont::Normal);
    digits.setStyleHint(QFont::Monospace);
    m_count->setFont(digits);
    m_secondary.append(m_count);
    countRow->addWidget(receivedLabel);
    countRow->addStretch(1);
    countRow->addWidget(m_count);
    receivedColumn->addLayout(countRow);
    m_strip = new QScrollArea(m_received);
    m_strip->setObjectName(QStringLiteral("photoPanelStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the scroll area resize the strip as its layout changes. Without it the inner widget
    // would need a new size each time tiles are added.
    m_strip->setWidgetResizable(true);
    m_strip->setFixedHeight(tileSize.height() + 2);
    // The card shows through the strip.
    m_strip->setStyleSheet(QStringLiteral("QScrollArea,#photoPanelTiles{background:transparent;}"));
    m_strip->viewport()->setAutoFillBackground(false);
    // Made without a parent because `setWidget` below takes ownership. The layout has to be in
    // place before that call, or the strip may not show.
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("photoPanelTiles"));
    strip->setAutoFillBackground(false);
    m_tiles = new QHBoxLayout(strip);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    m_tiles->setSpacing(9);
    m_strip->setWidget(strip);
    receivedColumn->addWidget(m_strip);
    column->addWidget(m_received);

    // The coroutine's end needs no handling: stored files reach the panel through `photosChanged`,
    // so the callback is empty and `this` only limits its lifetime.
    connect(m_choose, &QPushButton::clicked, this, [this] {
        if (m_bridge)
            QCoro::connect(m_bridge->chooseFromComputer(), this, [] {});
    });
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_bridge)
            m_bridge->retry();
    });
    // The panel is the receiver in each connection, so Qt drops them when it is destroyed, even if
    // the bridge lives on.
    connect(&bridge, &MobilePhotoBridge::uploadURLChanged, this, &MobilePhotoUploadPanel::refreshAddress);
    connect(&bridge, &MobilePhotoBridge::activityChanged, this, &MobilePhotoUploadPanel::refreshStatus);
    connect(&bridge, &MobilePhotoBridge::errorChanged, this, &MobilePhotoUploadPanel::refreshStatus);
    connect(&bridge, &MobilePhotoBridge::photosChanged, this, &MobilePhotoUploadPanel::refreshPhotos);

    // The signals report changes only, and the bridge may already hold an address, an error or
    // files when the panel is made. The current state is therefore read once here, after every
    // widget exists.
    applyLook();
    refreshAddress();
    refreshStatus();
    refreshPhotos();
}

// If the window is destroyed first, it takes the preview with it and `m_lightbox` reads null, so
// the delete does nothing. The bridge's session is not stopped here.
MobilePhotoUploadPanel::~MobilePhotoUploadPanel()
{
    // The preview lives on the window, which may outlive the panel.
    delete m_lightbox;
}

RepairPhotoLightbox* MobilePhotoUploadPanel::lightbox() const
{
    return m_lightbox.data();
}

// Returns a null image for empty text or when the writer throws, for instance on text too long for
// a QR code. `refreshAddress` treats null as no code to show.
QImage MobilePhotoUploadPanel::qr(const QString& text)
{
    if (text.isEmpty())
        return {};
    try {
        // Level 3 of the writer's 0-8 scale is QR's "M".
        const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                            .setEncoding(ZXing::CharacterSet::UTF8)
                                            .setEccLevel(3)
                                            .setMargin(1)
                                            .encode(text.toStdWString(), 0, 0);
        // Asked for size 0 x 0, the writer gives one cell per module plus the margin. A code of 29
        // modules with a margin of 1 on both sides is 31 cells wide, so the image is 31 * 9 = 279
        // pixels wide.
        constexpr int scale = 9;
        QImage image(matrix.width() * scale, matrix.height() * scale, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int y = 0; y < matrix.height(); ++y) {
            for (int x = 0; x < matrix.width(); ++x) {
                if (matrix.get(x, y))
                    painter.fillRect(x * scale, y * scale, scale, scale, Qt::black);
            }
        }
        return image;
    } catch (const std::exception& error) {
        qCWarning(lcPhotoPanel) << "QR code could not be made:" << error.what();
        return {};
    }
}

// Runs on a worker thread, so it must stay free of widgets and panel members. A null image means
// the file could not be opened or drawn; the caller stores that result too.
QImage MobilePhotoUploadPanel::thumbnail(const QString& path, const QSize& size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The kind of file is judged by its first bytes, not by its name or the stored MIME type.
    // `peek` leaves the read position at 0, so the picture reader below still sees the whole file.
    const QByteArray head = file.peek(4);
    if (head == "%PDF") {
        file.close();
        QPdfDocument document;
        if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
            return {};
        const QSizeF page = document.pagePointSize(0);
        if (page.isEmpty())
            return {};
        const QSize target = fittedInside(page, size);
        QImage image = document.render(0, target);
        if (image.isNull())
            return {};
        // A page without a background stays readable on a dark tile.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
        return opaque;
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // The size comes from the header, before any pixels are decoded. A format that cannot tell its
    // size is refused, because the memory needed to decode it would be unknown.
    const QSize full = reader.size();
    if (!full.isValid())
        return {};
    // Decode no more pixels than the tile shows (twice, for sharp screens).
    reader.setScaledSize(fittedInside(QSizeF(full), size).boundedTo(full));
    // A 4000 x 3000 photo is decoded at 208 x 156. A 100 x 50 one would fit as 208 x 104 but is
    // held at its own size, so small pictures are not enlarged. The rotation stored in the file is
    // applied after the scaling.
    return reader.read();
}

// `index` counts positions in the bridge's list; no value closes the preview. It is taken by value
// because `refreshPhotos` passes `m_previewIndex` itself, which the `indexChanged` handler may
// overwrite during the calls below.
void MobilePhotoUploadPanel::setPreviewIndex(std::optional<int> index)
{
    if (!m_bridge)
        return;
    QStringList sources;
    QStringList titles;
    for (const LocalPhotoUpload& photo : m_bridge->photos()) {
        sources.append(photo.localPath);
        titles.append(photo.originalName.isEmpty() ? L10n::t(QStringLiteral("ph.photo")) : photo.originalName);
    }
    // The preview is made on first opening, never just to be closed. Its `indexChanged` keeps
    // `m_previewIndex` in step when the user pages or closes it, so a later refresh does not bring
    // back an old position.
    if (!m_lightbox && index) {
        m_lightbox = new RepairPhotoLightbox(window());
        connect(m_lightbox, &RepairPhotoLightbox::indexChanged, this,
                [this](std::optional<int> shown) { m_previewIndex = shown; });
    }
    m_previewIndex = index;
    if (m_lightbox) {
        // The sources go in before the index, so that the index is read against the new list and
        // not the previous one.
        m_lightbox->setSources(sources, titles);
        m_lightbox->setIndex(index);
        if (m_lightbox->isVisible())
            m_lightbox->raise();
    }
}

void MobilePhotoUploadPanel::showEvent(QShowEvent* event)
{
    // A widget can be shown many times, also when its window is restored, so `start` is called
    // again with the same session and relies on the bridge keeping a server that is already open.
    QWidget::showEvent(event);
    if (m_bridge)
        m_bridge->start(m_sessionID, m_entityType, m_allowsDocuments);
}

void MobilePhotoUploadPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = OrbelSurface::isDark(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, cardFill(dark));
    painter.setPen(QPen(tileBorder(), 1));
    painter.drawPath(shape);
}

void MobilePhotoUploadPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

// Sets everything that depends on the theme and can be run any number of times. A palette change
// may arrive from the base class while the constructor is still running, hence the test of
// `m_tiles`, which is set near the end of the build.
void MobilePhotoUploadPanel::applyLook()
{
    if (!m_tiles)
        return; // still being built
    const bool dark = OrbelSurface::isDark(this);
    const QString secondary = OrbelSurface::secondaryText(dark).name(QColor::HexArgb);
    for (QLabel* label : std::as_const(m_secondary))
        label->setStyleSheet(QStringLiteral("color:%1;").arg(secondary));
    // The accent, lightened on dark cards so the title stays readable.
    const QColor titleColour = dark ? OrbelSurface::accent().lighter(175) : OrbelSurface::accent();
    m_title->setStyleSheet(QStringLiteral("color:%1;").arg(titleColour.name()));
    m_titleIcon->setPixmap(
        Icons::tinted(m_titleIcon->property("symbol").toString(), 16, titleColour, devicePixelRatioF()));
    for (QFrame* line : std::as_const(m_dividers))
        line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(tileBorder().name(QColor::HexArgb)));
    m_choose->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:600;border:none;border-radius:7px;"
                                           "padding:6px 12px;background:%1;}QPushButton:pressed{background:%2;}")
                                .arg(OrbelSurface::accent().name(), OrbelSurface::accent().darker(120).name()));
    // White like its text on the accent fill (the palette's icon colour is too faint there).
    m_choose->setIcon(QIcon(Icons::tinted(QStringLiteral("folder.badge.plus"), 16, Qt::white, devicePixelRatioF())));
    // The activity icon is tinted with the theme's secondary colour, so it has to be drawn again
    // as well.
    refreshStatus();
}

// An empty address means the server is not open: the waiting face and the retry button show and
// the address is hidden. With an address but no code, the waiting face stays while the address can
// still be read and copied.
void MobilePhotoUploadPanel::refreshAddress()
{
    const QUrl url = m_bridge ? m_bridge->uploadURL() : QUrl();
    const bool ready = !url.isEmpty();
    m_networkState->setText(ready ? L10n::t(QStringLiteral("ph.netReady")) : L10n::t(QStringLiteral("ph.netStarting")));
    const QString text = url.toString(QUrl::FullyEncoded);
    QImage code;
    if (ready) {
        code = qr(text);
        m_qrText = text;
    } else {
        m_qrText.clear();
    }
    const bool showCode = ready && !code.isNull();
    if (showCode) {
        // Whole multiples of the module keep the code sharp; scaled without smoothing.
        const qreal ratio = devicePixelRatioF();
        // The image is made in physical pixels and then marked with the ratio. At ratio 2 it is
        // 284 pixels wide and drawn 142 wide; unmarked, it would be too big for the 158-pixel
        // label.
        QImage scaled = code.scaled(QSize(qrSide, qrSide) * ratio, Qt::KeepAspectRatio, Qt::FastTransformation);
        scaled.setDevicePixelRatio(ratio);
        m_qr->setPixmap(QPixmap::fromImage(scaled));
    } else {
        m_qr->clear();
    }
    m_qr->setVisible(showCode);
    m_qrWaiting->setVisible(!showCode);
    m_retry->setVisible(!ready);
    m_address->setText(text);
    m_address->setVisible(ready);
}

void MobilePhotoUploadPanel::refreshStatus()
{
    if (!m_bridge)
        return;
    m_activity->setText(m_bridge->activity());
    // Depends on the file list and not on the activity text, so `refreshPhotos` calls this method
    // too. Deleting the last file brings the antenna icon back.
    const bool received = !m_bridge->photos().isEmpty();
    const bool dark = OrbelSurface::isDark(this);
    m_activityIcon->setPixmap(Icons::tinted(received ? QStringLiteral("checkmark.circle.fill")
                                                     : QStringLiteral("antenna.radiowaves.left.and.right"),
                                            14, received ? QColor(34, 160, 70) : OrbelSurface::secondaryText(dark),
                                            devicePixelRatioF()));
    m_activityIcon->setProperty("received", received);
    const std::optional<QString> error = m_bridge->error();
    m_error->setText(error.value_or(QString()));
    // Follows whether an error is present, not whether its text is empty.
    m_errorRow->setVisible(error.has_value());
}

// Rebuilds the whole strip, because each tile remembers its position in the bridge's list and an
// inserted or removed file shifts the positions after it.
void MobilePhotoUploadPanel::refreshPhotos()
{
    if (!m_bridge)
        return;
    while (QLayoutItem* item = m_tiles->takeAt(0)) {
        // A tile's own delete button may be the caller.
        if (QWidget* tile = item->widget()) {
            // Deletion waits for the event loop, so the old tile is hidden at once; it has left
            // the layout but is still a child of the strip and would otherwise show under the new
            // tiles.
            tile->hide();
            tile->deleteLater();
        }
        delete item;
    }
    const QList<LocalPhotoUpload>& photos = m_bridge->photos();
    for (int i = 0; i < photos.size(); ++i) {
        // A tile appears once its thumbnail is drawn.
        const auto drawn = m_thumbnails.constFind(photos[i].localPath);
        if (drawn == m_thumbnails.cend())
            continue;
        if (QWidget* tile = makeTile(photos[i], *drawn, i))
            m_tiles->addWidget(tile);
    }
    m_tiles->addStretch(1);
    // Counts every listed file, including those still being drawn and those that get no tile.
    m_count->setText(QString::number(photos.size()));
    m_received->setVisible(!photos.isEmpty());
    refreshStatus();
    if (m_lightbox && m_previewIndex)
        setPreviewIndex(m_previewIndex);
    // Comes last because it drops cache entries, while the loop above reads tiles from the cache.
    // A finished batch calls this method again; the second pass finds nothing missing, so the
    // cycle ends.
    drawMissingThumbnails();
}

// Starts one worker job for the listed files that are neither cached nor being drawn. The cache is
// keyed by path alone, so a file whose content changed under the same path would keep its old
// thumbnail.
void MobilePhotoUploadPanel::drawMissingThumbnails()
{
    QStringList missing;
    QSet<QString> listed;
    for (const LocalPhotoUpload& photo : m_bridge->photos()) {
        listed.insert(photo.localPath);
        if (!m_thumbnails.contains(photo.localPath) && !m_drawing.contains(photo.localPath))
            missing.append(photo.localPath);
    }
    // Thumbnails of files no longer listed go.
    for (auto it = m_thumbnails.begin(); it != m_thumbnails.end();)
        it = listed.contains(it.key()) ? std::next(it) : m_thumbnails.erase(it);
    if (missing.isEmpty())
        return;
    // Marks the paths before the job starts. If B arrives while A is being drawn, the next call
    // finds only B missing and A is not drawn twice.
    for (const QString& path : std::as_const(missing))
        m_drawing.insert(path);
    // A hostile PDF or picture must not hold the window: drawn on a worker.
    auto* watcher = new QFutureWatcher<QList<QImage>>(this);
    connect(watcher, &QFutureWatcher<QList<QImage>>::finished, this, [this, watcher, missing] {
        watcher->deleteLater();
        const QList<QImage> drawn = watcher->result();
        for (qsizetype i = 0; i < missing.size(); ++i) {
            m_drawing.remove(missing[i]);
            // Null images are stored as well, so a file that cannot be drawn counts as done and is
            // not tried again on every refresh. A file removed in the meantime is stored too, then
            // dropped by the refresh that follows.
            m_thumbnails.insert(missing[i], drawn.value(i));
        }
        refreshPhotos();
    });
    // The future is set after `finished` is connected, so a quick job is not missed. The job
    // captures only the paths; if the panel is destroyed first, its watcher goes too and the
    // result is ignored.
    watcher->setFuture(QtConcurrent::run([missing] {
        QList<QImage> drawn;
        for (const QString& path : missing)
            drawn.append(thumbnail(path, tileSize));
        // One image for each path, in the same order, which is how the handler above matches
        // results to files.
        return drawn;
    }));
}

QWidget* MobilePhotoUploadPanel::makeTile(const LocalPhotoUpload& photo, const QImage& picture, int position)
{
    // The names below follow the picture, not the MIME type: a PDF whose first page was drawn
    // becomes a `photoTile`, and only a PDF without a picture becomes a `documentTile`.
    const bool document = photo.mimeType == QLatin1String("application/pdf");
    if (picture.isNull() && !document)
        return nullptr; // counted under "Recibidas", shown in the preview only
    auto* tile = new PhotoTile(picture, photo.originalName.isEmpty() ? QStringLiteral("PDF") : photo.originalName,
                               m_tiles->parentWidget());
    tile->setObjectName(picture.isNull() ? QStringLiteral("documentTile") : QStringLiteral("photoTile"));
    tile->deleteText = picture.isNull() ? L10n::t(QStringLiteral("ph.deleteDoc")) : L10n::t(QStringLiteral("ph.deletePhoto"));
    // The tile holds a guarded pointer and its own copy of `photo`, so deleting works after the
    // list has changed and does nothing once the bridge is gone.
    QPointer<MobilePhotoBridge> bridge = m_bridge;
    tile->onDelete = [bridge, photo] {
        if (bridge)
            bridge->remove(photo);
    };
    // `position` is the index in the bridge's list, not in the strip. If the second of three files
    // has no tile, the third file's tile is second in the strip but still opens index 2.
    tile->onOpen = [this, position] { setPreviewIndex(position); };
    QPushButton* remove = deleteButton(tile->deleteText, tile);
    // Top-right corner, 5 points in (top-left when the layout runs right to left).
    const int x = layoutDirection() == Qt::RightToLeft ? 5 : tileSize.width() - 27 - 5;
    remove->move(x, 5);
    // The tile is the context object, so the connection ends with it. The call may rebuild the
    // strip while this click is still being handled, which is why `refreshPhotos` does not delete
    // tiles directly.
    connect(remove, &QPushButton::clicked, tile, [tile] { tile->onDelete(); });
    return tile;
}
