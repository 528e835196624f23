#include "ScreenText.h"

#include "L10n.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace ScreenText {

QString cut(const QString& text)
{
    if (text.size() <= kMostShown)
        return text;
    qsizetype end = kMostShown;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

QLabel* show(QLabel* label, const QString& whole)
{
    const QString shown = cut(whole);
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
