#pragma once

#include <QDoubleSpinBox>

// A number box that writes its value as the labels do ("1234.50") and reads
// "3.50", "3,50", "$1,234.50" or "1.234,50" alike, whatever the language.
class AmountSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit AmountSpinBox(QWidget* parent = nullptr);

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};
