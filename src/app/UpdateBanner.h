#pragma once

#include <QWidget>

class MainShellController;
class QLabel;
class QPushButton;

// The notice under the header while a newer release is known: its version,
// notes (two lines) and the "Novedades", "Más tarde" and "Abrir" buttons.
// Hidden while no release is available.
class UpdateBanner : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateBanner(MainShellController& controller, QWidget* parent = nullptr);
    ~UpdateBanner() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    MainShellController& m_controller;
    QLabel* m_title = nullptr;
    QLabel* m_notes = nullptr;
    QPushButton* m_whatsNew = nullptr;
    QPushButton* m_later = nullptr;
    QPushButton* m_open = nullptr;
};
