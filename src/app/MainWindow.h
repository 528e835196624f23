#pragma once

#include <QMainWindow>

// The program's one main window; the shell puts the splash, the login or the
// main shell into it.
class MainWindow : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
};
