#include "OrbelLineEdit.h"

#include "Contrast.h"
#include "OrbelSurface.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// OrbelSelect's height, corner radius and text inset.
constexpr int kHeight = 34;
constexpr qreal kRadius = 9;
// QLineEdit adds 2 px of its own on each side of the text: with these the
// text starts 11 px in, as a select's does.
constexpr int kTextMargin = 9;
} // namespace

OrbelLineEdit::OrbelLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    init();
}

OrbelLineEdit::OrbelLineEdit(const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
{
    init();
}

void OrbelLineEdit::init()
{
    // The box is painted here; the style's frame and panel stay out (under a
    // style sheet of an ancestor the panel would otherwise be filled again
    // over it).
    setFrame(false);
    setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTextMargins(kTextMargin, 0, kTextMargin, 0);
    applyPalette();
}

int OrbelLineEdit::fieldHeight()
{
    return kHeight;
}

QSize OrbelLineEdit::sizeHint() const
{
    return {QLineEdit::sizeHint().width(), kHeight};
}

QSize OrbelLineEdit::minimumSizeHint() const
{
    return {QLineEdit::minimumSizeHint().width(), kHeight};
}

void OrbelLineEdit::applyPalette()
{
    // Typed text in the selects' ink on the field fill; the placeholder in
    // the secondary colour made readable there, as a select's placeholder is.
    const bool dark = OrbelSurface::isDark(this);
    QPalette look = palette();
    look.setColor(QPalette::Text, OrbelSurface::ink(dark));
    look.setColor(QPalette::PlaceholderText,
                  Contrast::readableOn(OrbelSurface::secondaryText(dark), OrbelSurface::fieldFill(dark)));
    m_applying = true;
    setPalette(look);
    m_applying = false;
}

void OrbelLineEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_applying)
        applyPalette();
}

void OrbelLineEdit::paintEvent(QPaintEvent* event)
{
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = OrbelSurface::isDark(this);
        const bool focused = hasFocus() && isEnabled();
        const qreal stroke = focused ? 1.5 : 1.0;
        const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
        QPainterPath path;
        path.addRoundedRect(box, kRadius, kRadius);
        p.fillPath(path, OrbelSurface::fieldFill(dark));
        QColor edge = OrbelSurface::fieldOutline(dark);
        if (focused)
            edge = OrbelSurface::accent();
        else if (underMouse() && isEnabled() && !isReadOnly())
            edge = OrbelSurface::fieldHoverOutline(dark);
        if (!isEnabled())
            edge = OrbelSurface::withOpacity(edge, 0.45);
        p.setPen(QPen(edge, stroke));
        p.drawPath(path);
    }
    QLineEdit::paintEvent(event);
}
