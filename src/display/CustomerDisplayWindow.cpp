#include "display/CustomerDisplayWindow.h"

#include "ui/L10n.h"
#include "display/CustomerDisplayView.h"

#include <QCloseEvent>
#include <QVBoxLayout>

CustomerDisplayWindow::CustomerDisplayWindow(CustomerDisplayView* view)
    : QWidget(nullptr, Qt::Window)
    , m_view(view)
{
    setObjectName(QStringLiteral("CustomerDisplayWindow"));
    setWindowTitle(L10n::t(QStringLiteral("display.title")));
    // The program ends with its main window, whether or not this one is up.
    setAttribute(Qt::WA_QuitOnClose, false);
    // It takes no input: showing it leaves the keyboard with the counter.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.07f, 0.08f, 0.10f));
    setPalette(pal);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view->setParent(this);
    layout->addWidget(view);
    setGeometry(80, 80, 1100, 720);
}

CustomerDisplayWindow::~CustomerDisplayWindow() = default;

void CustomerDisplayWindow::closeEvent(QCloseEvent* event)
{
    // Accepted: the window hides and stays for the next open(). Closed by the
    // program quitting, the setting stays on for the next start.
    QWidget::closeEvent(event);
    Q_EMIT closed();
}
