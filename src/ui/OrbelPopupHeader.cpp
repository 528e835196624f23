#include "OrbelPopupHeader.h"

#include "AppAppearance.h"
#include "SheetChrome.h"
#include "UiTheme.h"

#include <QMouseEvent>
#include <QPainter>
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
    connect(&AppAppearance::shared(), &AppAppearance::headerTintChanged, this, [this] {
        update();
        scheduleWindowRestyle();
    });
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
        QWidget* w = self->window();
        if (w != self.data())
            SheetChrome::apply(w, self->tint());
    });
}

void OrbelPopupHeader::mousePressEvent(QMouseEvent* event)
{
    // Frameless sheets are moved by dragging their header.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        if (window()->windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}
