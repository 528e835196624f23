#include "MainWindow.h"

#include "AppMenus.h"
#include "RootView.h"

MainWindow::MainWindow(AuthSession& session, AppNav& nav, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("OrbelPos"));
    setMinimumSize(1100, 700);
    resize(1280, 800);
    m_menus = new AppMenus(*this);
    m_root = new RootView(session, nav, this);
    setCentralWidget(m_root);
}

MainWindow::~MainWindow() = default;
