#pragma once

#include "purchases/PurchaseLinesModel.h"
#include "purchases/PurchaseLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>

// What the purchase editor's layout and its updates share.
namespace purchase_create_view {

inline QLabel* secondary(const QString& text, QWidget* parent, double scale = 0.85)
{
    QLabel* l = PurchaseLook::label(text, parent, scale);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// A text field bound to a number: each edit that reads as a number in the
// user's locale is handed over at once; an unreadable text reverts when the
// field loses focus. `owner` is the object the getter and setter reach into:
// the connections end with it, so the focus leaving the field while the owner
// is torn down reverts nothing from a deleted model.
inline void bindNumber(QObject* owner, QLineEdit* field, std::function<double()> get, std::function<void(double)> set)
{
    QObject::connect(field, &QLineEdit::textEdited, owner, [set](const QString& text) {
        if (const std::optional<double> value = PurchaseLineDelegate::readNumber(text))
            set(*value);
    });
    QObject::connect(field, &QLineEdit::editingFinished, owner, [field, get] {
        if (!PurchaseLineDelegate::readNumber(field->text()))
            field->setText(PurchaseLineDelegate::showNumber(get()));
    });
}

inline void setNumberText(QLineEdit* field, double value)
{
    if (field->hasFocus())
        return;
    const std::optional<double> shown = PurchaseLineDelegate::readNumber(field->text());
    if (!shown || *shown != value)
        field->setText(PurchaseLineDelegate::showNumber(value));
}

inline QString inputStyle(bool dark)
{
    const QColor border = PurchaseLook::cardBorder(dark);
    return QStringLiteral("background:rgba(255,255,255,%1);border:1px solid rgba(%2,%3,%4,0.58);border-radius:9px;")
        .arg(dark ? 0.06 : 0.7)
        .arg(border.red())
        .arg(border.green())
        .arg(border.blue());
}

} // namespace purchase_create_view
