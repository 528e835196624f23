/*
 * Switches a line edit between masked and plain text. The echo mode is the only record of which is
 * shown, so the button's icon and label are worked out from it again after a switch or a palette
 * change.
 */
#include "repair/RepairSecretField.h"
#include "ui/L10n.h"

#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>

RepairSecretField::RepairSecretField(QWidget* parent)
    : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    m_reveal = addAction(QIcon(), QLineEdit::TrailingPosition);
    m_reveal->setObjectName(QStringLiteral("revealAction"));
    connect(m_reveal, &QAction::triggered, this, [this] { setRevealed(!isRevealed()); });
    refreshIcon();
}

void RepairSecretField::setRevealed(bool revealed)
{
    setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    refreshIcon();
}

void RepairSecretField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // The icon is a pixmap tinted for one palette, so a theme change needs a new one.
    if (event->type() == QEvent::PaletteChange)
        refreshIcon();
}

void RepairSecretField::refreshIcon()
{
    const bool revealed = isRevealed();
    const QColor ink = OrbelSurface::secondaryText(OrbelSurface::isDark(QApplication::palette()));
    // Icon and label name what a press will do, not the current state.
    m_reveal->setIcon(QIcon(Icons::tinted(revealed ? QStringLiteral("eye.slash") : QStringLiteral("eye"), 16, ink,
                                          devicePixelRatioF())));
    m_reveal->setText(revealed ? L10n::t(QStringLiteral("rw.hide")) : L10n::t(QStringLiteral("rw.show")));
    m_reveal->setToolTip(m_reveal->text());
}
