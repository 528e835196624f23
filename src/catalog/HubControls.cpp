/*
 * Builds the colours, buttons and sheet header shared by the hub's pages. Each builder returns a
 * finished widget under the given parent, with its style sheet filled in from the theme at that
 * moment. A later theme change therefore needs the widgets built or styled again. The primary
 * button also gets a small event filter that adds and removes its shadow as the button is enabled
 * and disabled.
 */
#include "HubControls.h"

#include "catalog/CatalogLook.h"
#include "ui/Icons.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Hub {

namespace {

// Components run from 0 to 1, and the colour is opaque unless an alpha is given.
QColor rgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

using CatalogLook::css;

// The primary button's shadow while it can be pressed; a dead button lies
// flat, in the one disabled look its style sheet gives it.
class ShadowWhileEnabled : public QObject
{
public:
    // The button is the parent, so the filter lives and dies with it and the caller need not keep
    // it. apply() runs once here because a new button sends no change event for the state it
    // already has.
    explicit ShadowWhileEnabled(QPushButton* button)
        : QObject(button)
        , m_button(button)
    {
        button->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Also arrives when an ancestor is disabled or enabled and the button's state changes with
        // it, so the shadow follows that case too.
        if (event->type() == QEvent::EnabledChange)
            apply();
        // The event is only watched; returning true would keep it from the button.
        return false;
    }

private:
    void apply()
    {
        if (!m_button->isEnabled()) {
            // Clearing the effect also deletes the old one, so the shadow is made anew on the next
            // enabling and no pointer to it may be kept.
            m_button->setGraphicsEffect(nullptr);
            return;
        }
        // Leaves an effect that is already there in place, so repeated calls do not replace it.
        if (!m_button->graphicsEffect()) {
            auto* shadow = new QGraphicsDropShadowEffect(m_button);
            shadow->setColor(OrbelSurface::withOpacity(OrbelSurface::accent(), 0.28));
            shadow->setBlurRadius(16);
            shadow->setOffset(0, 3);
            m_button->setGraphicsEffect(shadow);
        }
    }

    QPushButton* m_button;
};

} // namespace

// Four of these colours come from OrbelSurface and change with it; the sidebar and field colours
// are fixed here for each theme.
QColor pageColor(bool dark) { return OrbelSurface::pageBackground(dark); }
QColor sidebarColor(bool dark) { return dark ? rgb(0.05, 0.065, 0.095) : rgb(0.86, 0.89, 0.93); }
QColor panelColor(bool dark) { return OrbelSurface::cardBackground(dark); }
QColor fieldColor(bool dark) { return dark ? rgb(0.065, 0.085, 0.125) : rgb(0.985, 0.99, 1.0); }
QColor lineColor(bool dark) { return OrbelSurface::sectionCardBorder(dark); }
QColor textColor(bool dark) { return OrbelSurface::ink(dark); }

QPushButton* primaryButton(const QString& title, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    // The icon is drawn for the parent's pixel ratio, or for 1.0 without a parent, so a button
    // created without one may look soft on a dense screen.
    button->setIcon(Icons::tinted(icon, 12, Qt::white, parent ? parent->devicePixelRatioF() : 1.0));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(36);
    // The radius is half the fixed height, 18 of 36, which makes the capsule; change both
    // together. The colours are filled in before the disabled rule is joined on, so arg() does not
    // touch that rule's text.
    button->setStyleSheet(
        QStringLiteral("QPushButton{color:white;font-size:13px;font-weight:600;padding:0 16px;border:none;border-radius:18px;"
                       "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);}")
            .arg(css(OrbelSurface::accent()), css(rgb(0.08, 0.38, 0.42)))
        + disabledButtonRule(CatalogLook::isDark(parent)));
    // Not a leak: the button takes ownership in the constructor.
    new ShadowWhileEnabled(button);
    return button;
}

// Both colours derive from the theme's text colour, at 70% for the title and 6% for the fill, so
// the button suits light and dark pages alike.
QPushButton* ghostButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(40);
    const bool dark = CatalogLook::isDark(parent);
    const QColor primary = textColor(dark);
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-size:13px;font-weight:600;padding:0 16px;border:none;"
                                         "border-radius:20px;background:%2;}")
                              .arg(css(OrbelSurface::withOpacity(primary, 0.7)), css(OrbelSurface::withOpacity(primary, 0.06)))
                          + disabledButtonRule(dark));
    return button;
}

QPushButton* dangerButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    // The same red in both themes; the fill is this colour at 10%.
    const QColor red(220, 53, 69);
    button->setIcon(Icons::tinted(QStringLiteral("trash"), 13, red, parent ? parent->devicePixelRatioF() : 1.0));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(40);
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-size:13px;font-weight:600;padding:0 14px;border:none;"
                                         "border-radius:20px;background:%2;}")
                              .arg(css(red), css(OrbelSurface::withOpacity(red, 0.1)))
                          + disabledButtonRule(CatalogLook::isDark(parent)));
    return button;
}

// The header closes nothing by itself: its button runs onClose, and the caller decides what that
// does.
OrbelPopupHeader* sheetHeader(const QString& title, const QString& subtitle, const QString& icon,
                              std::function<void()> onClose, QWidget* parent)
{
    auto* header = new OrbelPopupHeader(parent);
    header->setObjectName(QStringLiteral("hubSheetHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(14);
    auto* tile = new QLabel(header);
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Icons::tinted(icon, 16, Qt::white, header->devicePixelRatioF()));
    tile->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);border-radius:12px;"));
    row->addWidget(tile);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setObjectName(QStringLiteral("hubSheetTitle"));
    // Plain text, so a title containing markup is shown as written instead of being interpreted.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(QStringLiteral("color:white;font-size:18px;font-weight:700;"));
    auto* subtitleLabel = new QLabel(subtitle, header);
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.72);font-size:11px;"));
    column->addWidget(titleLabel);
    column->addWidget(subtitleLabel);
    row->addLayout(column);
    row->addStretch();
    auto* close = new QPushButton(header);
    close->setObjectName(QStringLiteral("hubSheetClose"));
    close->setIcon(Icons::tinted(QStringLiteral("xmark"), 11, Qt::white, header->devicePixelRatioF()));
    close->setFixedSize(28, 28);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(QStringLiteral("Cerrar"));
    close->setStyleSheet(QStringLiteral("QPushButton{background:rgba(255,255,255,0.16);border:none;border-radius:14px;}"));
    // The callback is moved into the connection and lives as long as the header and its button do.
    // What it captures must stay valid for that time. An empty callback makes the button do
    // nothing.
    QObject::connect(close, &QPushButton::clicked, header, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    row->addWidget(close);
    return header;
}

} // namespace Hub
