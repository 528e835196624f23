// Screenshots of the contacts section in light and dark, Spanish and
// Arabic: the list with a selected debtor, the empty state and the editor
// sheet. Each picture is checked for what it must show.
#include "ContactsFixture.h"

#include "ui/AppNav.h"
#include "contacts/ContactEditorSheet.h"
#include "contacts/ContactsListView.h"
#include "contacts/ContactsLook.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"
#include "ui/OrbelSurface.h"

#include <QLineEdit>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace contactstest {

namespace {

// Helpers for tests that look at pixels. There is no shared view: each test builds its own for
// every look, because the look has to be in place before the widgets are created.
class ContactsScreenshots : public ContactsFixture
{
protected:
    // The theme and language worn by a test apply to the whole application, so they are put back
    // before the fixture tears down.
    void TearDown() override
    {
        orbel::test::restoreAppearance();
        ContactsFixture::TearDown();
    }

    // Stores the picture under the given name and also returns it, so the checks run on the very
    // image that is kept.
    static QImage save(QWidget& widget, const QString& name)
    {
        return orbel::test::grabScreenshot(widget, QStringLiteral(ORBEL_SCREENSHOT_DIR), name);
    }

    // Most of an area has this colour (a background, not a border or text).
    static bool background(const QImage& image, const QRect& area, const QColor& expected)
    {
        return orbel::test::mostlyColour(image, area, expected, 8);
    }

    // Pixels close to a colour in an area (text or a mark drawn in it).
    static int count(const QImage& image, const QRect& area, const QColor& expected)
    {
        return orbel::test::colourCount(image, area, expected, 28);
    }

    // The child's rectangle in the coordinates of root, which are also those of a picture taken of
    // root. mapTo requires root to be an ancestor of child.
    static QRect in(QWidget* root, QWidget* child)
    {
        return QRect(child->mapTo(root, QPoint(0, 0)), child->size());
    }
};

// For each look, takes three pictures in a row from one view: the list with the debtor, the editor
// sheet and the empty state. The later pictures depend on the earlier steps being undone, so the
// sheet is closed before the letter is chosen.
TEST_F(ContactsScreenshots, ListWithADebtorEmptyStateAndEditorInLightDarkSpanishArabic)
{
    // Everything shown comes from the store, so the pictures do not depend on a reply.
    setOnline(false);
    const LocalContact rosa = store(201, QStringLiteral("Rosa Méndez"), "customer", 130, 0, "6201-4201");
    store(204, QStringLiteral("Distribuidora Istmo S.A."), "both", 0, 350, "6204-4204");
    store(207, QStringLiteral("Marta Ruiz"), "customer", 0, 0, "6207-4207");
    store(208, QStringLiteral("Óscar Núñez"), "customer", 12.75, 0, "6208-4208");
    LocalContact walkIn{200, QStringLiteral("Cliente genérico"), "customer", {}, 0, 0, true};
    AppDatabase::shared().upsertContact(walkIn, std::nullopt);
    // Pending amounts: 80 - 30 = 50, 80 - 0 = 80 and 40 - 40 = 0. That makes two open invoices and
    // 130 owed, the same figure as Rosa's stored due and the one the banner must show.
    storeSale(8201, 201, rosa.name, 80, 30, QStringLiteral("2025-06-21 15:10:00"));
    storeSale(8202, 201, rosa.name, 80, 0, QStringLiteral("2025-06-24 15:10:00"));
    storeSale(8203, 201, rosa.name, 40, 40, QStringLiteral("2025-06-26 15:10:00"));

    AppAppearance::installOnApplication();
    AppNav nav;
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        // Must come before the view is built, so that its texts, colours and direction are those
        // of this look from the start.
        orbel::test::wear(look);
        const QString suffix = look.suffix();

        // The list with the debtor selected.
        ContactsListView view(*session, nav);
        view.resize(1200, 780);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ContactsController& screen = view.controller();
        // Selected through the controller, so no row position is assumed; the wait below lets the
        // detail fill before the picture is taken.
        screen.select(rosa);
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(screen.profileLoadsRunning(), 0, 20000);
        QImage image = save(view, QStringLiteral("contacts-list") + suffix);
        auto* list = view.findChild<QListView*>(QStringLiteral("contactsList"));
        auto* detail = view.findChild<QWidget*>(QStringLiteral("contactDetailPane"));
        const QRect listArea = in(&view, list->viewport());
        const QRect detailArea = in(&view, detail);
        // The panes swap sides with the reading direction: the detail is left of the list only in
        // Arabic.
        EXPECT_EQ(detailArea.center().x() < listArea.center().x(), rtl);
        // The lower half of the list is used because five rows leave it free of text.
        EXPECT_TRUE(background(image, listArea.adjusted(0, listArea.height() / 2, 0, 0),
                               ContactsLook::windowBackground(dark)));
        // A strip along the bottom of the pane, drawn in by 4 pixels to stay off its borders.
        EXPECT_TRUE(background(image, detailArea.adjusted(4, detailArea.height() - 60, -4, -4),
                               ContactsLook::detailBackground(dark)));
        // The debt banner and the "Por cobrar" amount in debt red; the
        // selected row tinted with the accent.
        auto* banner = view.findChild<QLabel*>(QStringLiteral("contactDebtBanner"));
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->text(), look.lang == AppLang::ar ? QStringLiteral("مدين بـ $130.00 · 2 فاتورة")
                                                           : QStringLiteral("Debe $130.00 · 2 facturas"));
        // Enough matching pixels to prove that the text itself is red; the rest of the label is
        // background.
        EXPECT_GT(count(image, in(&view, banner), ContactsLook::debtRed()), 20);
        auto* due = view.findChild<QLabel*>(QStringLiteral("contactDueSellValue"));
        EXPECT_GT(count(image, in(&view, due), ContactsLook::debtRed()), 20);
        // indexOf gives -1 when the selected contact is not among the rows, and the assertion
        // stops before that is used as a row number.
        const int row = int(screen.rows().indexOf(*screen.selected()));
        ASSERT_GE(row, 0);
        // visualRect is relative to the viewport; the shift turns it into a position in the
        // picture.
        const QRect selectedRow = list->visualRect(list->model()->index(row, 0)).translated(listArea.topLeft());
        const QColor tint = OrbelSurface::withOpacity(OrbelSurface::accent(), dark ? 0.22 : 0.12);
        // Works out the colour a translucent tint leaves on the window background, since the
        // picture holds only the mixed result. In the light theme each channel is 0.88 of the
        // background plus 0.12 of the accent; in the dark one 0.78 plus 0.22.
        QColor blended = ContactsLook::windowBackground(dark);
        blended = QColor::fromRgbF(blended.redF() * (1 - tint.alphaF()) + tint.redF() * tint.alphaF(),
                                   blended.greenF() * (1 - tint.alphaF()) + tint.greenF() * tint.alphaF(),
                                   blended.blueF() * (1 - tint.alphaF()) + tint.blueF() * tint.alphaF());
        // A third of the row is enough, because the texts and the initial cover part of the tint.
        EXPECT_GT(count(image, selectedRow, blended), selectedRow.width() * selectedRow.height() / 3);
        // No PIN was given to this contact and there is no connection to fetch one, so the detail
        // has no PIN line, not even a masked one.
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("contactPinValue")), nullptr);

        // The editor sheet of a new customer.
        view.findChild<QPushButton*>(QStringLiteral("contactsNewCustomer"))->click();
        ContactEditorSheet* sheet = view.editorSheet();
        ASSERT_TRUE(sheet);
        // The sheet is a window of its own and has to be on screen before it can be grabbed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // The title, the save button and the placeholder are translated, but field() is still
        // asked by the Spanish name in Arabic too.
        EXPECT_EQ(sheet->titleText(), rtl ? QStringLiteral("عميل جديد") : QStringLiteral("Nuevo cliente"));
        // Its fields and sections speak the interface's language too.
        EXPECT_EQ(sheet->field(QStringLiteral("Móvil"))->placeholderText(),
                  rtl ? QStringLiteral("الجوال") : QStringLiteral("Móvil"));
        EXPECT_EQ(sheet->saveText(), rtl ? QStringLiteral("إنشاء") : QStringLiteral("Crear"));
        const QImage sheetImage = save(*sheet, QStringLiteral("contacts-editor") + suffix);
        EXPECT_GT(sheetImage.width(), 300);
        // Light text on dark, dark text on light: the sheet follows the theme.
        const QColor sheetBack = sheetImage.pixelColor(sheetImage.width() / 2, sheetImage.height() - 8);
        EXPECT_EQ(sheetBack.lightness() < 128, dark);
        screen.cancelEditor();
        // The sheet closes through the event loop; waiting keeps it out of the next picture.
        ORBEL_TRY_VERIFY(!view.editorSheet());

        // The empty state: a letter without contacts.
        view.findChild<QAbstractButton*>(QStringLiteral("contactsLetter_Q"))->click();
        image = save(view, QStringLiteral("contacts-empty") + suffix);
        auto* empty = view.findChild<QWidget*>(QStringLiteral("contactsEmpty"));
        ASSERT_TRUE(empty->isVisible());
        EXPECT_TRUE(background(image, in(&view, empty), ContactsLook::windowBackground(dark)));
        auto* title = view.findChild<QLabel*>(QStringLiteral("contactsEmptyTitle"));
        EXPECT_EQ(title->text(), rtl ? QStringLiteral("لا جهات اتصال في هذا العرض") : QStringLiteral("Sin contactos en esta vista"));
        // The title may be drawn in either of two near colours, so both are counted. Where they
        // overlap a pixel counts twice, which does not matter for a lower limit of 20.
        EXPECT_GT(count(image, in(&view, title), ContactsLook::ink(dark)) +
                      count(image, in(&view, title), view.palette().color(QPalette::WindowText)),
                  20);
        auto* filled = view.findChild<QPushButton*>(QStringLiteral("contactsEmptyNewCustomer"));
        // The button is filled with the accent, so far more pixels must match than text alone
        // would give.
        EXPECT_GT(count(image, in(&view, filled), OrbelSurface::accent()), 100);
    }
}

// The column headings sit over their columns in Spanish and in Arabic: the
// balance and mobile headings end where the first row's values end, on the
// right left to right and on the left right to left.
TEST_F(ContactsScreenshots, ColumnHeadingsSitOverTheirColumns)
{
    setOnline(false);
    store(201, QStringLiteral("Rosa Méndez"), "customer", 130, 0, "6201-4201");
    store(207, QStringLiteral("Marta Ruiz"), "customer", 0, 0, "6207-4207");
    AppAppearance::installOnApplication();
    AppNav nav;
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        ContactsListView view(*session, nav);
        view.resize(1200, 780);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* list = view.findChild<QListView*>(QStringLiteral("contactsList"));
        // There must be a first row to measure the headings against.
        ORBEL_TRY_VERIFY(list->model()->rowCount() >= 2);
        QCoreApplication::processEvents();
        // Grabbed straight into memory: this test measures a picture but saves none.
        const QImage image = view.grab().toImage();
        const QRect row = list->visualRect(list->model()->index(0, 0)).translated(in(&view, list->viewport()).topLeft());
        // Taken from the row itself, so that ink is told from whatever background this look gives
        // the row.
        const QColor rowBackground = orbel::test::pageColour(image.copy(row));
        for (const char* name : {"colBalance", "colMobile"}) {
            auto* heading = view.findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_TRUE(heading) << name;
            const QRect box = in(&view, heading);
            // The first and last pixel columns that differ from the background, so the comparison
            // is between the drawn letters and not between the label boxes.
            const auto title = orbel::test::inkColumns(image, box, orbel::test::pageColour(image.copy(box)));
            // Looks for the value only within the heading's own width, in the height of the first
            // row less its last two pixel lines.
            const auto value
                = orbel::test::inkColumns(image, QRect(box.left(), row.top(), box.width(), row.height() - 2), rowBackground);
            // When no ink is found the first column lies after the last, which means the value is
            // not under its heading at all.
            ASSERT_LE(value.first, value.second) << name << ": no value under the heading";
            // Compares the outer ends: the left ones in Arabic, the right ones otherwise. Up to 6
            // pixels of difference pass: a heading ending at 500 accepts a value ending at 494 but
            // not at 493.
            if (look.rtl())
                EXPECT_LE(std::abs(title.first - value.first), 6) << name;
            else
                EXPECT_LE(std::abs(title.second - value.second), 6) << name;
        }
    }
}

} // namespace

} // namespace contactstest
