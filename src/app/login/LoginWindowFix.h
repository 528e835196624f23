#pragma once

#include <QWidget>

// An invisible helper of the sign-in screen: once shown, it makes the
// hosting window the active one, so that the inputs take the keyboard at
// once. Nothing is restored when it goes away.
class LoginWindowFix : public QWidget
{
    Q_OBJECT
public:
    explicit LoginWindowFix(QWidget* parent = nullptr);

    // Makes the window active now; does nothing outside a window.
    void adjust();

protected:
    void showEvent(QShowEvent* event) override;
};
