#pragma once

#include "ui/OrbelSheet.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Asks the cashier for the Yappy customer's mobile number. The number is
// the presenter's (phoneChanged keeps it in step); the sheet only counts its
// digits and offers Continue once there are 8 or more.
class YappyPhoneSheet : public OrbelSheet
{
    Q_OBJECT
public:
    explicit YappyPhoneSheet(const QString& phone, QWidget* parent = nullptr);

    // The decimal digits of a typed number, of any script, as ASCII 0-9;
    // "½" and other numeric signs are not digits.
    static QString asciiDigits(const QString& phone);
    static int digitCount(const QString& phone) { return int(asciiDigits(phone).size()); }
    static constexpr int kMinDigits = 8;

    QString phone() const;
    void setPhone(const QString& phone);
    bool hasEnoughDigits() const;

Q_SIGNALS:
    void phoneChanged(const QString& phone);
    void continueRequested();
    void cancelRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QLineEdit* m_field = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_continue = nullptr;
};
