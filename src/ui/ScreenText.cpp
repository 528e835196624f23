/*
 * Puts a text on a label; a longer whole text is offered through a context menu action that copies
 * it.
 */
#include "ScreenText.h"

#include "L10n.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace ScreenText {

QLabel* show(QLabel* label, const QString& whole)
{
    return show(label, cut(whole), whole);
}

QLabel* show(QLabel* label, const QString& shown, const QString& whole)
{
    // Measures the whole text, not the shown one; exactly kMostShown characters still get no
    // action.
    if (whole.size() <= kMostShown) {
        label->setText(shown);
        return label;
    }
    return show(label, shown, [whole] { return whole; });
}

QLabel* show(QLabel* label, const QString& shown, std::function<QString()> whole)
{
    label->setText(shown);
    // Owned by the label, so it lasts as long as the label.
    auto* copy = new QAction(L10n::t(QStringLiteral("ui.copyWhole")), label);
    copy->setObjectName(QStringLiteral("copyWholeText"));
    QObject::connect(copy, &QAction::triggered, label,
                     [whole = std::move(whole)] { QGuiApplication::clipboard()->setText(whole()); });
    label->addAction(copy);
    label->setContextMenuPolicy(Qt::ActionsContextMenu);
    return label;
}

} // namespace ScreenText
