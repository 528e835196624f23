#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// One read-only line of the on-screen invoice, built from one entry of a
// sale's "sell_lines"; never empty of a name.
struct PaperLine {
    qint64 id = 0; // the line's "id", else its position
    QString name;
    double qty = 0;
    double price = 0; // with tax when the line gives it, else before tax
    double lineTotal = 0;
    QString warranty;

    // The lines of a sale record, in order. Names missing from the record
    // come from the local catalogue, then "Producto #<id>", then "Ítem", in the chosen language.
    static QList<PaperLine> fromRecord(const QJsonObject& record);
    // Whether a payment entry is change given back rather than a payment
    // ("is_return" 1 or any non-zero number, true, or the words 1/true/yes);
    // the one reader of the paper, the totals and the payments editor.
    static bool isReturnPayment(const QJsonObject& entry);
};
