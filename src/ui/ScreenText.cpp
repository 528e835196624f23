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
    label->setText(shown);
    if (whole.size() > kMostShown) {
        auto* copy = new QAction(L10n::t(QStringLiteral("ui.copyWhole")), label);
        copy->setObjectName(QStringLiteral("copyWholeText"));
        QObject::connect(copy, &QAction::triggered, label,
                         [whole] { QGuiApplication::clipboard()->setText(whole); });
        label->addAction(copy);
        label->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    return label;
}

} // namespace ScreenText
