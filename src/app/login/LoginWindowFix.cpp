#include "LoginWindowFix.h"

#include <QPointer>
#include <QTimer>

LoginWindowFix::LoginWindowFix(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loginWindowFix"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

void LoginWindowFix::adjust()
{
    QWidget* host = window();
    if (!host || host == this || !host->isVisible())
        return;
    // Qt windows are never dragged by their background, so only the key
    // window part applies here.
    host->activateWindow();
}

void LoginWindowFix::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After the current pass, when the window is in place.
    QPointer<LoginWindowFix> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->adjust();
    });
}
