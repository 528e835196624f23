/*
 * Paints a header strip in the application's header tint, keeps its palette white on dark and
 * hands the tint on to the window around it. A tint change, a new parent or being shown all lead
 * to scheduleWindowRestyle, which does the work once control is back in the event loop. The tint
 * is read from AppAppearance at each use and not stored. Dragging the strip moves the window.
 */
#include "OrbelPopupHeader.h"

#include "AppAppearance.h"
#include "SheetChrome.h"
#include "StyleColour.h"
#include "UiTheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QWindow>

OrbelPopupHeader::OrbelPopupHeader(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("popupHeader"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_StyledBackground, false);
    applyPalette();
    // The repaint picks up the new tint at once; the palette and the window follow in the
    // scheduled step.
    connect(&AppAppearance::shared(), &AppAppearance::headerTintChanged, this, [this] {
        update();
        scheduleWindowRestyle();
    });
}

QPushButton* OrbelPopupHeader::button(const QString& text, bool strong, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    // Twice the 18 px radius in the style sheets, which gives the button fully round ends.
    b->setFixedHeight(36);
    const QString own = strong
                         ? QStringLiteral("QPushButton{color:white;font-size:13px;font-weight:700;border-radius:18px;"
                                          "padding:0 18px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                          "stop:0 rgba(0,0,0,0.30),stop:1 rgba(0,0,0,0.22));"
                                          "border:1px solid rgba(255,255,255,0.55);}"
                                          "QPushButton:hover{background:rgba(0,0,0,0.36);}")
                         : QStringLiteral("QPushButton{color:rgba(255,255,255,0.92);font-size:13px;font-weight:600;border:none;"
                                          "border-radius:18px;padding:0 16px;background:rgba(255,255,255,0.14);}"
                                          "QPushButton:hover{background:rgba(255,255,255,0.22);}");
    // Grey in the scheme, whatever the tint: a dark capsule on the header
    // read as live.
    b->setStyleSheet(own + disabledButtonRule(AppAppearance::shared().effectiveDark()));
    return b;
}

QColor OrbelPopupHeader::tint() const
{
    return tintColor(AppAppearance::shared().headerTint());
}

void OrbelPopupHeader::applyPalette()
{
    // Controls inside draw for a dark background, text and symbols in white.
    QPalette pal = UiTheme::palette(true);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Window, tint());
    // Sends a PaletteChange back into event(), where the check for white text ends the round.
    setPalette(pal);
}

void OrbelPopupHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), tint());
}

bool OrbelPopupHeader::event(QEvent* event)
{
    switch (event->type()) {
    // A new parent can mean another window, which has not been given the tint yet.
    case QEvent::ParentChange:
    case QEvent::Show:
        scheduleWindowRestyle();
        break;
    case QEvent::PaletteChange:
        // An application palette change would otherwise turn the text dark.
        if (palette().color(QPalette::WindowText) != QColor(Qt::white))
            applyPalette();
        break;
    default: break;
    }
    return QWidget::event(event);
}

void OrbelPopupHeader::scheduleWindowRestyle()
{
    // After the current layout pass, and only if the header still exists.
    QPointer<OrbelPopupHeader> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->applyPalette();
        self->update();
        // The window is looked up only now, so a header moved in the meantime styles the one it
        // ended up in. A header without a parent is its own window and is skipped.
        QWidget* w = self->window();
        if (w != self.data())
            SheetChrome::apply(w, self->tint());
    });
}

void OrbelPopupHeader::mousePressEvent(QMouseEvent* event)
{
    // Frameless sheets are moved by dragging their header.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        // Returns false where the platform cannot start a move; the press then takes the normal
        // path, as it does before a native window exists.
        if (window()->windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}
