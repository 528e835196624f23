#pragma once

#include <QDialog>

class MainShellController;

// The release notes of the available update (empty without one), with
// "Más tarde" and "Abrir descarga". Window-modal over the main window.
class UpdateNotesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateNotesDialog(MainShellController& controller, QWidget* parent = nullptr);
    ~UpdateNotesDialog() override;
};
