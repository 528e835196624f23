#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// One choice of an OrbelSelect: the value the selection takes, the title
// shown in the button and the row, and an optional second line.
struct OrbelSelectChoice {
    QVariant value;
    QString title;
    std::optional<QString> subtitle;
};
using OrbelSelectChoices = QList<OrbelSelectChoice>;
