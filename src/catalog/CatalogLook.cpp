/*
 * Builds the buttons, cards and labels shared by the catalogue screens and maps their colour roles
 * onto OrbelSurface. compact(), continuation() and section() read the scheme from the parent once
 * and write fixed colours into a style sheet, so a finished widget keeps its look until it is
 * built again. css() turns a QColor into the text those sheets need. The widgets returned belong
 * to the parent passed in.
 */
#include "catalog/CatalogLook.h"

#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"
#include "ui/ToneColours.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace CatalogLook {

// No widget counts as light. Light text, with a lightness above 0.5, means a dark scheme.
bool isDark(const QWidget* widget)
{
    return widget && widget->palette().color(QPalette::WindowText).lightnessF() > 0.5;
}

QColor pageBackground(bool dark) { return OrbelSurface::pageBackground(dark); }
QColor panelBackground(bool dark) { return OrbelSurface::cardBackground(dark); }
QColor cardFill(bool dark) { return OrbelSurface::sectionCardFill(dark); }
// The same source as panelBackground(), so an inset inside a card shows the panel's colour.
QColor insetFill(bool dark) { return OrbelSurface::cardBackground(dark); }
QColor border(bool dark) { return OrbelSurface::sectionCardBorder(dark); }
QColor buttonText(bool dark) { return OrbelSurface::ink(dark); }

QString css(const QColor& color)
{
    return styleSheetColour(color);
}

// Text, symbol and edge colours are all settled here from `filled` and the parent's scheme.
// Without a parent the button comes out light, with its symbol drawn for a pixel ratio of 1.
QPushButton* compact(const QString& title, const QString& icon, bool filled, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    const bool dark = isDark(parent);
    const QColor text = filled ? QColor(Qt::white) : buttonText(dark);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    QIcon glyph(Icons::tinted(icon, 14, text, ratio));
    // Style sheet colours do not reach an icon. Without a pixmap of its own for the disabled
    // state, Qt would derive one from the normal symbol.
    glyph.addPixmap(Icons::tinted(icon, 14, OrbelSurface::disabledText(dark), ratio), QIcon::Disabled);
    button->setIcon(glyph);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Also the base that the plain button's hover wash is laid over further down.
    const QColor fill = filled ? OrbelSurface::accent() : cardFill(dark);
    const QString edge = filled ? QStringLiteral("transparent") : css(border(dark));
    // Under the mouse the accent deepens, or the plain one takes a wash of it.
    const QColor hover = filled ? OrbelSurface::accent().darker(115)
                                : Contrast::over(OrbelSurface::withOpacity(OrbelSurface::accent(), dark ? 0.2 : 0.1), fill);
    const QString hoverEdge = filled ? QStringLiteral("transparent") : css(OrbelSurface::withOpacity(OrbelSurface::accent(), 0.6));
    // The five markers are filled before disabledButtonRule() is appended, so a percent sign in
    // that rule would not be taken for a marker.
    button->setStyleSheet(QStringLiteral("QPushButton{font-size:12px;font-weight:600;padding:6px 11px;border-radius:7px;"
                                         "background:%1;border:1px solid %2;color:%3;}"
                                         "QPushButton:hover{background:%4;border-color:%5;}")
                              .arg(css(fill), edge, css(text), css(hover), hoverEdge)
                          + disabledButtonRule(dark));
    return button;
}

QPushButton* iconButton(const QString& icon, const QColor& tint, const QString& toolTip, const QColor& surface,
                        QWidget* parent)
{
    auto* button = new QPushButton(parent);
    // The washes below are made from this adjusted colour and not from the raw tint, so the symbol
    // and its hover background stay in step.
    const QColor shown = Contrast::readableOn(tint, surface, Contrast::kLarge);
    button->setIcon(Icons::tinted(icon, 16, shown, parent ? parent->devicePixelRatioF() : 1.0));
    button->setIconSize(QSize(16, 16));
    // Half of 30 is the 15 pixel radius in the style sheet; change both together or the button is
    // no longer round.
    button->setFixedSize(30, 30);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    // The button has no text, so assistive tools get its name from here.
    button->setAccessibleName(toolTip);
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:15px;background:transparent;}"
                                         "QPushButton:hover{background:%1;}QPushButton:pressed{background:%2;}")
                              .arg(css(Contrast::over(OrbelSurface::withOpacity(shown, 0.14), surface)),
                                   css(Contrast::over(OrbelSurface::withOpacity(shown, 0.24), surface))));
    return button;
}

// Only the symbol shows `color` at full strength. The fill takes it at 0.2 opacity in the dark
// scheme or 0.1 in the light one, the edge at 0.48, and the title keeps the normal ink. The button
// stretches sideways but not in height.
QPushButton* continuation(const QString& title, const QString& icon, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    const bool dark = isDark(parent);
    button->setIcon(Icons::tinted(icon, 16, color, parent ? parent->devicePixelRatioF() : 1.0));
    button->setMinimumHeight(52);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{font-size:13px;font-weight:600;border-radius:13px;color:%1;"
                                         "background:%2;border:1px solid %3;}")
                              .arg(css(buttonText(dark)), css(OrbelSurface::withOpacity(color, dark ? 0.2 : 0.1)),
                                   css(OrbelSurface::withOpacity(color, 0.48))));
    return button;
}

QWidget* section(const QString& title, const QString& subtitle, QWidget* parent, const QString& objectName)
{
    const bool dark = isDark(parent);
    auto* card = new QWidget(parent);
    card->setObjectName(objectName.isEmpty() ? QStringLiteral("sectionCard") : objectName);
    card->setAttribute(Qt::WA_StyledBackground);
    // The rule is tied to the card's object name, so the border does not spread to the labels and
    // controls inside. Renaming the card afterwards would lose its fill and border.
    card->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:12px;}")
                            .arg(card->objectName(), css(cardFill(dark)), css(border(dark))));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // Title and subtitle have a layout of their own so that they sit 2 pixels apart, while content
    // added to the card keeps the 12 pixel spacing.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    auto* titleLabel = plainLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    QFont font = titleLabel->font();
    font.setWeight(QFont::DemiBold);
    // Relative to the inherited size: 10 points become 11.
    font.setPointSizeF(font.pointSizeF() * 1.1);
    titleLabel->setFont(font);
    heading->addWidget(titleLabel);
    // An empty subtitle gets no label at all, so it leaves no gap under the title.
    if (!subtitle.isEmpty()) {
        auto* sub = plainLabel(subtitle, card);
        sub->setObjectName(QStringLiteral("sectionSubtitle"));
        sub->setForegroundRole(QPalette::PlaceholderText);
        heading->addWidget(sub);
    }
    column->addLayout(heading);
    return card;
}

// Returns a new box holding both widgets. The control is moved into it, whatever its parent was,
// and is deleted along with it.
QWidget* field(const QString& title, QWidget* control, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = plainLabel(title, box);
    caption->setObjectName(QStringLiteral("fieldCaption"));
    caption->setForegroundRole(QPalette::PlaceholderText);
    // At the reading side even when written in Latin letters ("SKU" in Arabic).
    caption->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter
                          | (box->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    QFont font = caption->font();
    // Relative to the inherited size: 10 points become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    caption->setFont(font);
    column->addWidget(caption);
    control->setParent(box);
    column->addWidget(control);
    return box;
}

QLabel* pill(const QString& text, const QString& icon, QWidget* parent)
{
    Q_UNUSED(icon);
    // A dash stands in for empty text, so the capsule does not shrink to bare padding.
    auto* label = plainLabel(text.isEmpty() ? QStringLiteral("—") : text, parent);
    label->setObjectName(QStringLiteral("pill"));
    label->setStyleSheet(QStringLiteral("QLabel{font-weight:600;padding:4px 8px;border-radius:10px;background:%1;color:%2;}")
                             .arg(css(OrbelSurface::accentSoft()), css(ToneColours::accentText(OrbelSurface::isDark(parent)))));
    return label;
}

// QLabel guesses the format by default, so a product named "<b>X</b>" would show as a bold X; here
// it appears letter for letter.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace CatalogLook
