// Sheets over the window: the dim below them, their place inside the
// window's content area, Escape and the Tab cycle.
#include "ui/AppAppearance.h"
#include "ui/OrbelSheet.h"
#include "ui/SheetPresenter.h"

#include "support/QtWait.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A main window with a menu bar and a button behind any sheet.
struct Window
{
    Window(const QSize& size)
    {
        window.menuBar()->addMenu(QStringLiteral("Archivo"));
        auto* central = new QWidget;
        auto* column = new QVBoxLayout(central);
        behind = new QPushButton(QStringLiteral("Detrás"), central);
        column->addWidget(behind);
        window.setCentralWidget(central);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QRect contentOnScreen() const
    {
        const QRect area = SheetPresenter::contentArea(&window);
        return QRect(window.mapToGlobal(area.topLeft()), area.size());
    }
    SheetBackdrop* backdrop() const
    {
        for (auto* b : window.findChildren<SheetBackdrop*>()) {
            if (b->isVisible())
                return b;
        }
        return nullptr;
    }
    QMainWindow window;
    QPushButton* behind = nullptr;
};

// A sheet that wants 720 by 660 and holds a tall form in a scroll area, as
// the payment and contact sheets do.
OrbelSheet* tallSheet(QWidget* parent)
{
    auto* sheet = new OrbelSheet(parent);
    sheet->setMinimumSize(680, 620);
    sheet->resize(720, 660);
    auto* column = new QVBoxLayout(sheet->body());
    auto* scroll = new QScrollArea(sheet->body());
    scroll->setWidgetResizable(true);
    auto* form = new QWidget;
    form->setMinimumHeight(900);
    scroll->setWidget(form);
    column->addWidget(scroll);
    auto* name = new QLineEdit(form);
    name->setObjectName(QStringLiteral("name"));
    return sheet;
}

} // namespace

TEST(SheetPresenter, SheetSitsInsideTheContentAreaOverTheDim)
{
    AppAppearance::installOnApplication();
    for (const QSize size : {QSize(1100, 700), QSize(1024, 690), QSize(1440, 900)}) {
        SCOPED_TRACE(size.width());
        Window w(size);
        OrbelSheet* sheet = tallSheet(&w.window);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        const QRect content = w.contentOnScreen();
        EXPECT_GT(content.top(), w.window.mapToGlobal(QPoint()).y()) << "below the menu bar";
        EXPECT_TRUE(content.contains(sheet->frameGeometry())) << sheet->frameGeometry().y() << " " << sheet->height();
        EXPECT_LE(std::abs(sheet->frameGeometry().center().x() - content.center().x()), 1);
        // The dim covers the content area, not the menu bar.
        SheetBackdrop* dim = w.backdrop();
        ASSERT_NE(dim, nullptr);
        EXPECT_EQ(dim->geometry(), SheetPresenter::contentArea(&w.window));
        const QImage picture = w.window.grab().toImage();
        const QPoint inBehind = w.behind->mapTo(&w.window, QPoint(2, 2));
        EXPECT_NE(picture.pixel(inBehind), w.behind->grab().toImage().pixel(2, 2)) << "the window behind is dimmed";

        // The window grows: the sheet takes the size it wants, still centred.
        w.window.resize(size + QSize(400, 300));
        ORBEL_TRY_COMPARE(sheet->size(), QSize(720, 660));
        EXPECT_TRUE(w.contentOnScreen().contains(sheet->frameGeometry()));
        EXPECT_EQ(w.backdrop()->geometry(), SheetPresenter::contentArea(&w.window));

        // Escape closes it as Cancelar would, and the dim goes with it.
        QTest::keyClick(sheet->findChild<QLineEdit*>(QStringLiteral("name")), Qt::Key_Escape);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
        EXPECT_EQ(w.backdrop(), nullptr);
        delete sheet;
    }
}

TEST(SheetPresenter, CardKeepsTabAndEscapeToItself)
{
    AppAppearance::installOnApplication();
    Window w(QSize(1100, 700));
    int windowEscapes = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &w.window);
    QObject::connect(shortcut, &QShortcut::activated, [&windowEscapes] { ++windowEscapes; });

    auto* backdrop = new SheetBackdrop(w.window.centralWidget());
    auto* card = new QWidget;
    auto* row = new QVBoxLayout(card);
    auto* keep = new QPushButton(QStringLiteral("Seguir"));
    auto* field = new QLineEdit;
    auto* empty = new QPushButton(QStringLiteral("Vaciar"));
    for (QWidget* control : {static_cast<QWidget*>(keep), static_cast<QWidget*>(field), static_cast<QWidget*>(empty)})
        row->addWidget(control);
    int escapes = 0;
    backdrop->setCard(card);
    backdrop->setEscapeAction([&escapes] { ++escapes; });
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    backdrop->present(keep);
    EXPECT_EQ(QApplication::focusWidget(), keep);
    EXPECT_EQ(backdrop->geometry(), SheetPresenter::contentArea(&w.window));
    EXPECT_TRUE(backdrop->rect().contains(card->geometry()));

    // Tab walks the card and wraps; Shift+Tab walks back; nothing behind.
    const QList<QWidget*> forward = {field, empty, keep, field};
    for (QWidget* expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    const QList<QWidget*> backward = {keep, empty, field};
    for (QWidget* expected : backward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }

    // Escape answers the card, not the window's own Escape.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(windowEscapes, 0);

    // A click on the dim closes only where the card says so.
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(escapes, 1);
    backdrop->setClickCloses(true);
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(escapes, 2);

    // The card's owner hiding takes the dim with it.
    w.window.centralWidget()->hide();
    EXPECT_FALSE(backdrop->isVisible());
    // The keyboard leaves the hidden card.
    EXPECT_FALSE(QApplication::focusWidget() && backdrop->isAncestorOf(QApplication::focusWidget()));
}
