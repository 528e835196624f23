/*
 * Loads pictures asynchronously and paints them in a square thumbnail, a hero banner, a large
 * attachment view and a gallery that hosts that view. The three loading widgets number their
 * requests with a generation counter, and a callback drops its answer when the number is no longer
 * current, so a slow old load can't replace a newer picture. Painting only reads the stored state:
 * a picture if there is one, else a placeholder. In the gallery the index drives everything:
 * buttons, keys and backdrop clicks end in setIndex, which refreshes the widgets and then emits
 * the change.
 */
#include "ProductHeroImage.h"
#include "RemoteImage.h"
#include "RepairLargeImage.h"
#include "RepairPhotoLightbox.h"

#include "Icons.h"
#include "OrbelSurface.h"
#include "PlainText.h"
#include "ImageCache.h"
#include "PublicFile.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Draws `image` into `target` filling it (overflow cut off) or fitting it.
void drawImage(QPainter& p, const QImage& image, const QRectF& target, bool fill)
{
    // A 400x200 picture in a 100x100 target becomes 200x100 when filling, reaching 50 px past the
    // left and right edges, and 100x50 when fitting, with 25 px free above and below. No clip is
    // set here, so a caller that fills has to set one first.
    const QSizeF scaled = QSizeF(image.size()).scaled(target.size(), fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF r(target.center().x() - scaled.width() / 2, target.center().y() - scaled.height() / 2, scaled.width(),
                   scaled.height());
    p.drawImage(r, image);
}

} // namespace

// ---- RemoteImage --------------------------------------------------------

RemoteImage::RemoteImage(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setObjectName(QStringLiteral("remoteImage"));
    setFixedSize(size, size);
}

QSize RemoteImage::sizeHint() const
{
    return {m_size, m_size};
}

void RemoteImage::setUrlString(const std::optional<QString>& reference)
{
    // m_loadedOnce is set when a load starts, not when it succeeds, so setting the same reference
    // again neither restarts a running load nor repeats a failed one.
    if (reference == m_reference && m_loadedOnce)
        return;
    m_reference = reference;
    // Before the first load a hidden widget only keeps the reference and leaves that load to
    // showEvent, so a thumbnail that is never shown makes no request.
    if (isVisible())
        startLoad();
}

void RemoteImage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again each time the widget reappears; the flag keeps those from loading the
    // picture anew.
    if (!m_loadedOnce)
        startLoad();
}

void RemoteImage::startLoad()
{
    m_loadedOnce = true;
    // The callback holds its own copy of this number. If a second load raises the member from 1 to
    // 2, the first callback still carries 1 and gives up.
    const quint64 generation = ++m_generation;
    // The previous picture stays until the new load ends.
    QCoro::connect(PublicFile::loadImage(m_reference, this), this, [this, generation](std::optional<QImage> image) {
        if (generation != m_generation)
            return; // a newer reference is loading
        // A failed load leaves a null image, which paintEvent takes as the sign to draw the glyph.
        // loaded() therefore means that the load ended, not that there is a picture.
        m_image = image.value_or(QImage());
        update();
        Q_EMIT loaded();
    });
}

void RemoteImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    QPainterPath clip;
    clip.addRoundedRect(square, 6, 6);
    const bool dark = OrbelSurface::isDark(this);
    // Painted before the picture too, so the tint shows through transparent parts of it as well as
    // behind the glyph.
    p.fillPath(clip, OrbelSurface::withOpacity(OrbelSurface::secondaryText(dark), 0.25 * 0.35));
    if (!m_image.isNull()) {
        // drawImage fills the square and may reach beyond it; the clip cuts that off and rounds
        // the corners.
        p.setClipPath(clip);
        drawImage(p, m_image, square, true);
        return;
    }
    // Half the widget's size, held between 12 and 22: a size of 20 gives 12, 36 gives 18 and 60
    // gives 22.
    const int glyph = qBound(12, m_size / 2, 22);
    p.drawPixmap(QPointF((m_size - glyph) / 2.0, (m_size - glyph) / 2.0),
                 Icons::tinted(QStringLiteral("cube.box"), glyph, OrbelSurface::secondaryText(dark), devicePixelRatioF()));
}

// ---- ProductHeroImage ---------------------------------------------------

ProductHeroImage::ProductHeroImage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("productHeroImage"));
}

void ProductHeroImage::setUrlString(const std::optional<QString>& reference)
{
    m_reference = reference;
    // Raised before the early returns below, so a load still running for the previous reference is
    // dropped even when this call starts none.
    const quint64 generation = ++m_generation;
    const QStringList candidates = PublicFile::candidates(reference);
    if (candidates.isEmpty())
        return;
    // Only the first candidate, as a plain request.
    const QString first = candidates.first();
    // A cached picture is in place before this call returns, and no request is made.
    if (std::optional<QImage> cached = ImageCache::shared().image(first)) {
        m_image = *cached;
        update();
        return;
    }
    QCoro::connect(PublicFile::fetchPlain(QUrl(first, QUrl::StrictMode)), this,
                   [this, generation](std::optional<QImage> image) {
                       if (generation != m_generation)
                           return;
                       // Unlike RemoteImage, a failed load keeps the picture already shown;
                       // loaded() is emitted in both cases.
                       if (image) {
                           m_image = *image;
                           update();
                       }
                       Q_EMIT loaded();
                   });
}

void ProductHeroImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, OrbelSurface::withOpacity(OrbelSurface::accent(), 0.13));
    g.setColorAt(0.5, QColor::fromRgbF(0.55f, 0.3f, 0.8f, 0.07f));
    g.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), g);
    if (!m_image.isNull()) {
        p.setClipRect(rect());
        drawImage(p, m_image, rect(), true);
        return;
    }
    const QColor glyph = OrbelSurface::withOpacity(OrbelSurface::secondaryText(OrbelSurface::isDark(this)), 0.65);
    // 14 is half of the 28 px glyph, which centres it.
    p.drawPixmap(QPointF(width() / 2.0 - 14, height() / 2.0 - 14),
                 Icons::tinted(QStringLiteral("shippingbox.fill"), 28, glyph, devicePixelRatioF()));
}

// ---- RepairLargeImage ---------------------------------------------------

RepairLargeImage::RepairLargeImage(const QString& source, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("largeImage"));
    m_open = new QPushButton(QStringLiteral("Abrir"), this);
    m_open->setObjectName(QStringLiteral("openDocument"));
    m_open->setCursor(Qt::PointingHandCursor);
    m_open->setStyleSheet(QStringLiteral("QPushButton{color:white;background:rgba(255,255,255,0.16);border:none;"
                                         "border-radius:14px;padding:7px 14px;}"));
    m_open->hide();
    connect(m_open, &QPushButton::clicked, this, &RepairLargeImage::openDocument);
    // Has to come after the button is built, because setSource shows, hides and places it.
    setSource(source);
}

// The state is derived from the fields on each call, and the order of the tests matters. A picture
// wins even for a PDF source. A remote PDF counts as loading until its request ends, then as image
// if a picture came back and as pdf if not; a local PDF file is pdf from the start.
RepairLargeImage::State RepairLargeImage::state() const
{
    if (!m_image.isNull())
        return State::image;
    if (m_isPDF && (m_failed || QFileInfo(m_source).isFile()))
        return State::pdf;
    if (m_failed)
        return State::failed;
    return State::loading;
}

void RepairLargeImage::setSource(const QString& source)
{
    m_source = source;
    m_image = QImage();
    m_failed = false;
    // Looks for the text anywhere and in either case, so "scan.PDF?v=2" counts as a PDF too.
    m_isPDF = source.toLower().contains(QLatin1String(".pdf"));
    const quint64 generation = ++m_generation;
    // state() reads the fields reset above, so this line must stay below them; otherwise the
    // button would follow the previous source.
    m_open->setVisible(state() == State::pdf);
    layoutButton();
    update();
    if (source.isEmpty()) {
        // update() above only schedules a paint, so the paint that follows already sees this flag
        // and draws the failure column instead of the ring. The button stays hidden, as an empty
        // source is no PDF.
        m_failed = true;
        Q_EMIT stateChanged();
        return;
    }
    if (m_isPDF && QFileInfo(source).isFile()) {
        // A local PDF shows its card at once, without a request.
        m_open->show();
        Q_EMIT stateChanged();
        return;
    }
    QCoro::connect(PublicFile::loadImage(source, this), this, [this, generation](std::optional<QImage> image) {
        if (generation != m_generation)
            return;
        if (image)
            m_image = *image;
        else
            m_failed = true; // a PDF without picture shows its card instead
        m_open->setVisible(state() == State::pdf);
        layoutButton();
        update();
        Q_EMIT stateChanged();
    });
}

void RepairLargeImage::openDocument()
{
    if (QFileInfo(m_source).isFile()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_source));
        return;
    }
    const QStringList candidates = PublicFile::candidates(m_source);
    if (candidates.isEmpty())
        return;
    const QUrl url(candidates.first(), QUrl::StrictMode);
    // Only web addresses go to the system's handler.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

void RepairLargeImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButton();
}

void RepairLargeImage::layoutButton()
{
    m_open->adjustSize();
    // Centred across and 40 px below the middle, which leaves it clear of the "Documento PDF" line
    // that paintEvent draws in the 24 px under the middle.
    m_open->move(width() / 2 - m_open->width() / 2, height() / 2 + 40);
}

void RepairLargeImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(back, QColor::fromRgbF(1, 1, 1, 0.06f));
    const qreal dpr = devicePixelRatioF();
    const QPointF c = rect().center();
    switch (state()) {
    case State::image: {
        QPainterPath clip;
        // Fits the whole picture into the widget, enlarging small ones. The clip is made from this
        // rectangle rather than the widget's, so that the picture's own corners are rounded.
        const QSizeF s = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
        const QRectF r(c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height());
        clip.addRoundedRect(r, 12, 12);
        p.setClipPath(clip);
        p.drawImage(r, m_image);
        break;
    }
    case State::pdf:
        p.drawPixmap(QPointF(c.x() - 24, c.y() - 60), Icons::tinted(QStringLiteral("doc.richtext.fill"), 48, QColor(220, 53, 69), dpr));
        p.setPen(Qt::white);
        p.drawText(QRectF(0, c.y(), width(), 24), Qt::AlignCenter, QStringLiteral("Documento PDF"));
        break;
    case State::failed: {
        p.drawPixmap(QPointF(c.x() - 18, c.y() - 54), Icons::tinted(QStringLiteral("photo"), 36, QColor::fromRgbF(1, 1, 1, 0.5f), dpr));
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.8f));
        p.drawText(QRectF(0, c.y() - 8, width(), 22), Qt::AlignCenter, QStringLiteral("No se pudo cargar el adjunto"));
        QFont small = font();
        small.setPixelSize(11);
        p.setFont(small);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.4f));
        p.drawText(QRectF(24, c.y() + 16, width() - 48, 32), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_source);
        break;
    }
    case State::loading: {
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. This one
        // starts at the top and runs 270 degrees clockwise, to nine o'clock.
        p.drawArc(QRectF(c.x() - 14, c.y() - 14, 28, 28), 90 * 16, -270 * 16);
        break;
    }
    }
}

// ---- RepairPhotoLightbox ------------------------------------------------

RepairPhotoLightbox::RepairPhotoLightbox(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("photoLightbox"));
    // paintEvent lays a translucent black over the parent's content, so Qt must not fill a
    // background first.
    setAttribute(Qt::WA_NoSystemBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // Titles are phone file names: shown as written.
    m_title = PlainText::apply(new QLabel(this));
    m_title->setObjectName(QStringLiteral("lightboxTitle"));
    m_title->setStyleSheet(QStringLiteral("color:white;font-weight:600;font-size:15px;"));
    header->addWidget(m_title);
    header->addStretch();
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("lightboxCounter"));
    m_counter->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.7);font-size:13px;"));
    header->addWidget(m_counter);
    auto* closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("lightboxClose"));
    closeButton->setToolTip(QStringLiteral("Cerrar"));
    closeButton->setFlat(true);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), 26, QColor::fromRgbF(1, 1, 1, 0.9f), devicePixelRatioF())));
    closeButton->setIconSize(QSize(26, 26));
    closeButton->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
    connect(closeButton, &QPushButton::clicked, this, &RepairPhotoLightbox::close);
    header->addWidget(closeButton);
    column->addLayout(header);

    // Starts with an empty source and hence in the failed state; refresh gives it a real one.
    m_large = new RepairLargeImage(QString(), this);
    m_large->setMaximumSize(1180, 780);
    m_large->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_large, 1, Qt::AlignCenter);

    // A widget of its own, so that refresh can hide both buttons with one call.
    m_navRow = new QWidget(this);
    auto* nav = new QHBoxLayout(m_navRow);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(18);
    nav->addStretch();
    const QString navStyle = QStringLiteral("QPushButton{color:white;font-size:14px;font-weight:600;border:none;"
                                            "border-radius:16px;padding:8px 14px;background:rgba(255,255,255,0.14);}");
    auto* prev = new QPushButton(QStringLiteral("Anterior"), m_navRow);
    prev->setObjectName(QStringLiteral("lightboxPrevious"));
    prev->setIcon(QIcon(Icons::tinted(QStringLiteral("chevron.left"), 14, Qt::white, devicePixelRatioF())));
    prev->setStyleSheet(navStyle);
    auto* nextButton = new QPushButton(QStringLiteral("Siguiente"), m_navRow);
    nextButton->setObjectName(QStringLiteral("lightboxNext"));
    nextButton->setIcon(QIcon(Icons::tinted(QStringLiteral("chevron.right"), 14, Qt::white, devicePixelRatioF())));
    nextButton->setLayoutDirection(Qt::RightToLeft); // the arrow after the text
    nextButton->setStyleSheet(navStyle);
    nav->addWidget(prev);
    nav->addWidget(nextButton);
    nav->addStretch();
    connect(prev, &QPushButton::clicked, this, &RepairPhotoLightbox::previous);
    connect(nextButton, &QPushButton::clicked, this, &RepairPhotoLightbox::next);
    column->addWidget(m_navRow);

    auto* hint = new QLabel(QStringLiteral("Clic fuera o × para cerrar"), this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.45);font-size:11px;"));
    column->addWidget(hint);

    // Takes the keys while shown: Escape and the arrows act on the gallery.
    setFocusPolicy(Qt::StrongFocus);
    // Covers the whole parent and follows its size.
    parent->installEventFilter(this);
    // The gallery sits in no layout of the parent, so it sizes itself here and again in
    // eventFilter. The parent is used without a check and must not be null.
    setGeometry(parent->rect());
    hide();
}

void RepairPhotoLightbox::setSources(const QStringList& sources, const QStringList& titles)
{
    // The index is kept. If it lies outside the new list, refresh hides the gallery, and
    // indexChanged is not emitted.
    m_sources = sources;
    m_titles = titles;
    refresh();
}

void RepairPhotoLightbox::setIndex(std::optional<int> index)
{
    m_index = index;
    refresh();
    // Emitted after the refresh, so slots find the new state in place, and also when the index is
    // unchanged: a slot that always calls setIndex in turn would loop.
    Q_EMIT indexChanged(m_index);
}

QString RepairPhotoLightbox::title(int position) const
{
    // The titles may be fewer than the sources; a missing or empty one gets the fallback.
    if (position >= 0 && position < m_titles.size() && !m_titles.at(position).isEmpty())
        return m_titles.at(position);
    return QStringLiteral("Foto");
}

QString RepairPhotoLightbox::counterText() const
{
    if (!m_index || m_sources.size() < 2)
        return {};
    // The index counts from 0 and the text from 1: index 0 of 3 sources gives "1 / 3".
    return QStringLiteral("%1 / %2").arg(*m_index + 1).arg(m_sources.size());
}

void RepairPhotoLightbox::previous()
{
    if (!m_index || m_sources.isEmpty())
        return;
    const int n = int(m_sources.size());
    // Adding n keeps the remainder from going negative, as -1 % 3 is -1 in C++. From index 0 of 3
    // this gives (0 - 1 + 3) % 3 = 2, the last one.
    setIndex((*m_index - 1 + n) % n);
}

void RepairPhotoLightbox::next()
{
    if (!m_index || m_sources.isEmpty())
        return;
    setIndex((*m_index + 1) % int(m_sources.size()));
}

void RepairPhotoLightbox::close()
{
    setIndex(std::nullopt);
}

void RepairPhotoLightbox::refresh()
{
    const bool shown = m_index && *m_index >= 0 && *m_index < m_sources.size();
    if (!shown) {
        // Focus goes back to the window beneath, not to nowhere.
        const bool hadFocus = isVisible() && isAncestorOf(QApplication::focusWidget());
        // Hiding moves the focus away, so hadFocus has to be read before this.
        hide();
        if (hadFocus && parentWidget())
            parentWidget()->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_title->setText(title(*m_index));
    m_counter->setText(counterText());
    m_counter->setVisible(m_sources.size() >= 2);
    m_navRow->setVisible(m_sources.size() >= 2);
    // Paging to a new source loads it, while a refresh for the same source leaves a loaded or
    // loading picture alone. A failed one is tried again.
    if (m_large->source() != m_sources.at(*m_index) || m_large->state() == RepairLargeImage::State::failed)
        m_large->setSource(m_sources.at(*m_index));
    setGeometry(parentWidget()->rect());
    show();
    raise();
    // A click on a button may have taken the focus; taking it back lets the arrow keys reach
    // keyPressEvent here.
    setFocus(Qt::OtherFocusReason);
}

void RepairPhotoLightbox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.88f));
}

// Presses on the large view arrive here as well, since it doesn't handle them and Qt passes them
// on to the parent; hence the test of its geometry.
void RepairPhotoLightbox::mousePressEvent(QMouseEvent* event)
{
    // A click on the backdrop (not on the picture or a control) closes.
    if (!m_large->geometry().contains(event->position().toPoint()))
        close();
    event->accept();
}

void RepairPhotoLightbox::keyPressEvent(QKeyEvent* event)
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Left:
        rtl ? next() : previous();
        break;
    case Qt::Key_Right:
        rtl ? previous() : next();
        break;
    default:
        // Returns without accepting, so keys the gallery has no use for can travel on to the
        // parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool RepairPhotoLightbox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is only observed, not consumed, so the parent still handles it.
    return QWidget::eventFilter(watched, event);
}
