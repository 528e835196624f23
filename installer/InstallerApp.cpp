/*
 * Shows the installer's window and leads the user from a welcome page through a confirmation to
 * the copy and a closing page. The frame, with its header, progress bar, status line and two
 * buttons, is built once; a page refills the content area and gives the buttons new texts and
 * actions. The copy runs on a worker thread, and its result comes back to the window's thread
 * through a future watcher. While it runs, m_installing keeps the window open and blocks a second
 * start. The class does not end the program itself but emits quitRequested.
 */
#include "InstallerApp.h"

#include <QCloseEvent>
#include <QDir>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <utility>

namespace orbel::installer {
namespace {

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// The window's own dark surface, whatever the desktop's colours.
const QColor kBackground = rgb(0.045, 0.06, 0.085);
const QColor kLabel = rgb(1, 1, 1, 0.88);
const QColor kSecondaryLabel = rgb(1, 1, 1, 0.55);
const QColor kGreen = rgb(0.19, 0.82, 0.35);
const QColor kBlue = rgb(0.04, 0.52, 1.0);

// Closing quits, except while a copy runs: the copy must finish (or be
// undone) before the program may end.
class InstallerWindow : public QWidget
{
public:
    InstallerWindow(std::function<bool()> busy, std::function<void()> closed)
        : m_busy(std::move(busy))
        , m_closed(std::move(closed))
    {
    }

protected:
    // An ignored close event leaves the window open. "busy" is asked at the moment of closing, so
    // the answer follows the state of the copy.
    void closeEvent(QCloseEvent* event) override
    {
        if (m_busy()) {
            event->ignore();
            return;
        }
        event->accept();
        m_closed();
    }

private:
    std::function<bool()> m_busy;
    std::function<void()> m_closed;
};

// Sizes are in pixels, like the fixed window they have to fit, and so do not grow with the
// desktop's font size.
QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The label has no parent yet; the layout it is added to gives it one. The colour is set in the
// label's own palette and so wins over the window's.
QLabel* label(const QString& text, const QFont& font, const QColor& colour)
{
    auto* l = new QLabel(text);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

// The symbols of the rows, drawn from the installer's own copies of the
// Breeze icons (its resource), so the rows look the same on a desktop with
// any icon theme or none.
QIcon symbolIcon(const QString& symbol)
{
    struct Symbol
    {
        const char* name;
        const char* file;
    };
    // Maps the symbol names used by the pages to files in the resource: "folder.fill" becomes
    // :/installer/icons/folder.svg. A new symbol needs an entry here as well as its file.
    static const Symbol symbols[] = {
        {"checkmark.shield.fill", "security-high"},
        {"folder.fill", "folder"},
        {"arrow.triangle.2.circlepath", "view-refresh"},
        {"internaldrive.fill", "drive-harddisk"},
        {"checkmark.circle.fill", "dialog-ok-apply"},
    };
    for (const Symbol& s : symbols) {
        if (symbol == QLatin1String(s.name))
            return QIcon(QStringLiteral(":/installer/icons/%1.svg").arg(QLatin1String(s.file)));
    }
    qWarning("Installer: no icon for symbol \"%s\"", qPrintable(symbol));
    return QIcon();
}

// The symbol drawn in one colour, as a template image is.
QPixmap tinted(const QIcon& icon, int size, qreal ratio)
{
    // The pixmap is sized for the screen: 22 at a ratio of 2 asks for 44 x 44 pixels.
    QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha of what is already drawn and replaces its colour, so the fill
    // colours the symbol's shape and leaves the rest transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), kBlue);
    return pixmap;
}

} // namespace

// Creates no widgets. The window and the members the pages use exist after
// applicationDidFinishLaunching().
InstallerApp::InstallerApp(ApplicationCopier copier, QStringList preferredLanguages, QObject* parent)
    : QObject(parent)
    , m_copier(std::move(copier))
    , m_preferredLanguages(std::move(preferredLanguages))
{
}

InstallerApp::~InstallerApp()
{
    // The window has no parent that would delete it; the widgets inside go with it.
    delete m_window;
}

QWidget* InstallerApp::window() const
{
    return m_window;
}

InstallerLanguage InstallerApp::language() const
{
    return installerLanguage(m_preferredLanguages);
}

QString InstallerApp::text(InstallerText id) const
{
    return installerText(id, language());
}

Qt::Alignment InstallerApp::textAlignment() const
{
    // Only the page's texts and rows follow Arabic; nothing is mirrored.
    // Absolute: Qt would otherwise swap the sides for right-to-left text.
    return (language() == InstallerLanguage::arabic ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute
        | Qt::AlignVCenter;
}

// Builds the frame from top to bottom and then shows the first page. The order matters: the pages
// write to the content layout and both buttons, and the rows ask the window for its pixel ratio.
void InstallerApp::applicationDidFinishLaunching()
{
    auto* window = new InstallerWindow([this] { return m_installing; }, [this] { Q_EMIT quitRequested(); });
    m_window = window;
    window->setObjectName(QStringLiteral("installerWindow"));
    window->setWindowTitle(text(InstallerText::windowTitle));
    window->setFixedSize(720, 480);
    // CustomizeWindowHint drops the default decorations, so the ones listed are what the window
    // asks for; a maximise button would make no sense at a fixed size.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                           | Qt::CustomizeWindowHint);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::WindowText, kLabel);
    palette.setColor(QPalette::Button, rgb(0.16, 0.19, 0.24));
    palette.setColor(QPalette::ButtonText, kLabel);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, kSecondaryLabel);
    palette.setColor(QPalette::Base, rgb(0.10, 0.12, 0.16));
    palette.setColor(QPalette::Highlight, kBlue);
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    auto* root = new QVBoxLayout(window);
    root->setContentsMargins(0, 28, 0, 28);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(36, 0, 36, 0);
    QLabel* brand = label(QStringLiteral("ORBELPOS"), systemFont(18, QFont::Bold), Qt::white);
    brand->setObjectName(QStringLiteral("brandLabel"));
    QLabel* subtitle = label(text(InstallerText::header), systemFont(11, QFont::Medium), kGreen);
    subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    header->addWidget(brand, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(subtitle, 0, Qt::AlignVCenter);
    root->addLayout(header);
    root->addSpacing(38);

    // The one part of the window that changes its widgets from page to page; resetContent()
    // empties its layout.
    m_pageArea = new QWidget;
    m_pageArea->setObjectName(QStringLiteral("pageArea"));
    m_content = new QVBoxLayout(m_pageArea);
    m_content->setContentsMargins(54, 0, 54, 0);
    m_content->setSpacing(14);
    root->addWidget(m_pageArea);
    root->addSpacing(24);

    // Progress bar and status line share the page area's edges.
    auto* below = new QVBoxLayout;
    below->setContentsMargins(54, 0, 54, 0);
    below->setSpacing(10);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("progressBar"));
    // An empty range makes the bar a moving busy indicator, since the copy reports no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    // The hidden bar keeps its space, so the status line below does not jump when the copy starts
    // or ends.
    QSizePolicy keepPlace = m_progress->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keepPlace);
    m_progress->hide();
    below->addWidget(m_progress);
    m_status = label(QString(), systemFont(13, QFont::Normal), kSecondaryLabel);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setWordWrap(true);
    // Lets the user select a failure message and copy it.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    below->addWidget(m_status);
    root->addLayout(below);
    root->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(36, 0, 36, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_secondary = new QPushButton;
    m_secondary->setObjectName(QStringLiteral("secondaryButton"));
    m_primary = new QPushButton;
    m_primary->setObjectName(QStringLiteral("primaryButton"));
    for (QPushButton* button : {m_secondary, m_primary}) {
        button->setFont(systemFont(13, QFont::Normal));
        button->setMinimumWidth(96);
        buttons->addWidget(button);
    }
    root->addLayout(buttons);
    // The action is looked up at the time of the click. The signal is therefore connected once,
    // and a page changes the button by storing another member function.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_primaryAction) {
            (this->*m_primaryAction)();
        }
    });
    connect(m_secondary, &QPushButton::clicked, this, [this] {
        if (m_secondaryAction) {
            (this->*m_secondaryAction)();
        }
    });
    // Return presses the primary button on every page, wherever the focus is.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // One shortcut for the main Return key and one for the keypad's Enter. The test for an
        // enabled button keeps the keys without effect while a copy runs.
        auto* shortcut = new QShortcut(QKeySequence(key), window);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_primary->isEnabled() && m_primary->isVisible()) {
                m_primary->click();
            }
        });
    }

    // Filled before show(), so the window does not appear empty.
    showWelcome();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Subtracting the window's own centre turns the screen's centre into a top left corner: on
        // a free area of 1920 x 1080, (959, 539) less (359, 239) gives (600, 300).
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void InstallerApp::resetContent()
{
    // takeAt() hands over the layout item but not its widget, so both are released here. The
    // widgets are deleted later from the event loop and hidden now, or the old page would show
    // through the new one until then.
    while (QLayoutItem* item = m_content->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void InstallerApp::addTitle(InstallerText id, int pixelSize)
{
    QLabel* title = label(text(id), systemFont(pixelSize, QFont::Bold), kLabel);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setWordWrap(true);
    title->setAlignment(textAlignment());
    m_content->addWidget(title);
}

void InstallerApp::addBody(InstallerText id)
{
    QLabel* body = label(text(id), systemFont(14, QFont::Normal), kSecondaryLabel);
    body->setObjectName(QStringLiteral("pageBody"));
    body->setWordWrap(true);
    body->setAlignment(textAlignment());
    m_content->addWidget(body);
}

// Needs the window, whose pixel ratio decides how sharp the symbol is drawn.
QWidget* InstallerApp::row(const QString& symbol, const QString& rowText)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("pageRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* image = new QLabel;
    image->setObjectName(QStringLiteral("rowSymbol"));
    // A fixed column, slightly wider than the 22 pixel symbol, so that the texts of several rows
    // begin at the same place.
    image->setFixedWidth(25);
    image->setAlignment(Qt::AlignCenter);
    const qreal ratio = m_window->devicePixelRatioF();
    image->setPixmap(tinted(symbolIcon(symbol), 22, ratio));
    QLabel* textLabel = label(rowText, systemFont(13, QFont::Medium), kLabel);
    textLabel->setObjectName(QStringLiteral("rowText"));
    // One line: a row keeps its text's width, so that it can sit at either edge.
    textLabel->setAlignment(textAlignment());
    layout->addWidget(image);
    layout->addWidget(textLabel, 1);
    return row;
}

// Text and action are changed together, so that the button does what it says.
void InstallerApp::setPrimary(InstallerText title, Action action)
{
    m_primary->setText(text(title));
    m_primaryAction = action;
}

void InstallerApp::setSecondary(InstallerText title, Action action)
{
    m_secondary->setText(text(title));
    m_secondaryAction = action;
}

// Also the target of the confirmation page's back button, so it has to set up everything it needs
// again.
void InstallerApp::showWelcome()
{
    resetContent();
    m_page = 0;
    addTitle(InstallerText::welcomeTitle, 30);
    addBody(InstallerText::welcomeBody);
    const Qt::Alignment rowAlignment = language() == InstallerLanguage::arabic ? Qt::AlignRight : Qt::AlignLeft;
    m_content->addWidget(row(QStringLiteral("checkmark.shield.fill"), text(InstallerText::allUsersRow)), 0, rowAlignment);
    m_content->addWidget(row(QStringLiteral("folder.fill"), text(InstallerText::destinationRow)), 0, rowAlignment);
    m_content->addWidget(row(QStringLiteral("arrow.triangle.2.circlepath"), text(InstallerText::updatesRow)), 0,
                         rowAlignment);
    setPrimary(InstallerText::continueButton, &InstallerApp::showConfirmation);
    setSecondary(InstallerText::cancelButton, &InstallerApp::cancel);
    m_secondary->setVisible(true);
}

void InstallerApp::showConfirmation()
{
    resetContent();
    m_page = 1;
    addTitle(InstallerText::readyTitle, 28);
    addBody(InstallerText::copyBody);
    const Qt::Alignment rowAlignment = language() == InstallerLanguage::arabic ? Qt::AlignRight : Qt::AlignLeft;
    m_content->addWidget(row(QStringLiteral("internaldrive.fill"), text(InstallerText::spaceRow)), 0, rowAlignment);
    setPrimary(InstallerText::installButton, &InstallerApp::install);
    setSecondary(InstallerText::backButton, &InstallerApp::showWelcome);
}

// Runs on the window's thread and returns at once; finishInstall() continues when the worker is
// done. m_installing is set before the worker starts, so there is no moment in which the window
// could be closed during a copy.
void InstallerApp::install()
{
    if (m_installing) {
        return;
    }
    m_installing = true;
    m_primary->setEnabled(false);
    m_secondary->setEnabled(false);
    m_progress->show();
    m_status->setText(text(InstallerText::installingStatus));

    using Result = std::optional<QString>;
    // The signal is connected before setFuture(), so that even a copy that fails at once is
    // reported. The watcher is released with deleteLater() because it is still emitting when the
    // handler runs.
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher] {
        watcher->deleteLater();
        finishInstall(watcher->result());
    });
    // The worker gets its own copy of the copier and does not touch this object from another
    // thread.
    const ApplicationCopier copier = m_copier;
    watcher->setFuture(QtConcurrent::run([copier] { return copier.copyApplication(); }));
}

// Called on the window's thread. An empty value means success. After a failure the confirmation
// page stays as it is with its buttons enabled again, so the user can press install once more or
// go back.
void InstallerApp::finishInstall(const std::optional<QString>& failure)
{
    m_installing = false;
    m_progress->hide();
    m_primary->setEnabled(true);
    m_secondary->setEnabled(true);
    if (failure) {
        // The message comes from the system or the copier and stays untranslated.
        m_status->setText(text(InstallerText::failedPrefix) + *failure);
        Q_EMIT installationFinished(false);
        return;
    }
    resetContent();
    // Removes the installing text, which would otherwise stay below the closing page.
    m_status->clear();
    addTitle(InstallerText::readyToOpenTitle, 30);
    addBody(InstallerText::completedBody);
    const Qt::Alignment rowAlignment = language() == InstallerLanguage::arabic ? Qt::AlignRight : Qt::AlignLeft;
    m_content->addWidget(row(QStringLiteral("checkmark.circle.fill"), text(InstallerText::installedRow)), 0,
                         rowAlignment);
    setPrimary(InstallerText::openButton, &InstallerApp::openOrbelPos);
    setSecondary(InstallerText::closeButton, &InstallerApp::cancel);
    // Emitted last, when the closing page and its buttons are in place for whoever listens.
    Q_EMIT installationFinished(true);
}

// The program is started detached, so it lives on when the installer quits right after.
void InstallerApp::openOrbelPos()
{
    // Started here, as the user running the installer, never by the copier.
    QProcess::startDetached(m_copier.installedProgram(), {}, QDir::homePath());
    Q_EMIT quitRequested();
}

// Serves both as cancel and as close. It has no test for a running copy; the buttons that lead
// here are disabled during one.
void InstallerApp::cancel()
{
    Q_EMIT quitRequested();
}

} // namespace orbel::installer
