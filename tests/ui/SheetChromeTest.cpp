#include "ui/AppAppearance.h"
#include "ui/CoolGlass.h"
#include "ui/OrbelPopupGlass.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSheet.h"

#include "support/QtWait.h"
#include <QDialog>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(SheetChrome, HeaderFollowsTheTintAndRestylesItsWindow)
{
    AppAppearance::installOnApplication();
    AppAppearance::shared().setHeaderTint(PopupHeaderTint::teal);
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    OrbelSheet sheet(&owner);
    sheet.header()->setMinimumHeight(40);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    sheet.resize(300, 200);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_TRUE(sheet.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(sheet.header()->grab().toImage().pixel(5, 5), tintColor(PopupHeaderTint::teal).rgb());

    // A tint change repaints an open sheet's header.
    AppAppearance::shared().setHeaderTint(PopupHeaderTint::rose);
    QApplication::processEvents();
    EXPECT_EQ(sheet.header()->grab().toImage().pixel(5, 5), tintColor(PopupHeaderTint::rose).rgb());
    EXPECT_EQ(sheet.header()->palette().color(QPalette::WindowText), QColor(Qt::white));

    // A plain dialog that takes a header loses its title bar.
    QDialog plain(&owner);
    auto* layout = new QVBoxLayout(&plain);
    layout->addWidget(new OrbelPopupHeader);
    plain.show();
    ORBEL_TRY_VERIFY(plain.windowFlags() & Qt::FramelessWindowHint);

    // A header removed before its deferred restyling changes nothing.
    QDialog other(&owner);
    auto* gone = new OrbelPopupHeader(&other);
    delete gone;
    QApplication::processEvents();
    EXPECT_FALSE(other.windowFlags() & Qt::FramelessWindowHint);
}

TEST(SheetChrome, GlassIgnoresTheCorner)
{
    AppAppearance::installOnApplication();
    AppAppearance::shared().setMode(AppThemeMode::light);
    OrbelPopupGlass a(0), b(18);
    a.resize(40, 40);
    b.resize(40, 40);
    EXPECT_EQ(a.grab().toImage().pixel(0, 0), b.grab().toImage().pixel(0, 0));
    EXPECT_EQ(a.grab().toImage().pixel(0, 0), QColor::fromRgbF(0.91f, 0.93f, 0.96f).rgb());
}

TEST(SheetChrome, EmbeddedHeaderLeavesTheMainWindowFramed)
{
    AppAppearance::installOnApplication();
    // An editor that sits inside the main window (not a sheet) with a header.
    QMainWindow main;
    main.resize(500, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const Qt::WindowFlags before = main.windowFlags();
    auto* editor = new QWidget;
    auto* layout = new QVBoxLayout(editor);
    layout->addWidget(new OrbelPopupHeader);
    main.setCentralWidget(editor);
    QApplication::processEvents();
    // A tint change restyles again; the main window still keeps its frame.
    AppAppearance::shared().setHeaderTint(PopupHeaderTint::rose);
    AppAppearance::shared().setHeaderTint(PopupHeaderTint::teal);
    QApplication::processEvents();
    EXPECT_EQ(main.windowFlags(), before);
    EXPECT_FALSE(main.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(main.isVisible());

    // A sheet of its own opened from that window is still restyled.
    OrbelSheet sheet(&main);
    sheet.setWindowFlag(Qt::FramelessWindowHint, false);
    sheet.show();
    ORBEL_TRY_VERIFY(sheet.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(main.windowFlags() & Qt::FramelessWindowHint);
}
