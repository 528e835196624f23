// The contacts section offscreen over the real store and the fake contacts
// desk: the texts a user reads in the header, the rows and the detail pane,
// the loading and empty states, the rights, the PIN's mask and the editor
// sheet.
#include "ContactsFixture.h"

#include "ui/AppNav.h"
#include "backend/AppSection.h"
#include "backend/AuthSession.h"
#include "contacts/ContactEditorSheet.h"
#include "contacts/ContactsListModel.h"
#include "contacts/ContactsListView.h"
#include "store/AppDatabase.h"
#include "ui/ScreenText.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/ListFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QFontInfo>
#include <QTest>
#include <QToolButton>

using orbel::test::ContactsShop;
using orbel::test::FakeBackend;

namespace contactstest {

// A paint device that keeps each text drawn on it with its font: a row
// painted by a delegate has no widgets to ask.
class TextRecorder : public QPaintDevice
{
public:
    // One text item as the engine received it, with the font that came with the item, so the face
    // of each string can be checked after painting.
    struct Drawn {
        QString text;
        QFont font;
    };
    // Filled by the engine through a reference, in painting order; read it once the painter on
    // this device has ended.
    QList<Drawn> drawn;

    // Const in QPaintDevice but returns a plain pointer, which is why m_engine is mutable.
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    // QPainter asks the device for its size and resolution before it lays out text. The values
    // describe a plain 2000 by 200 surface at 96 dpi; the physical dpi matches the logical one, so
    // no scaling creeps into the fonts.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 2000;
        case PdmHeight: return 200;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt divides this metric by devicePixelRatioFScale() to get a fractional ratio, so
        // returning the scale itself means exactly 1.0. The default branch's 0 would make the
        // ratio 0.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        default: return 0;
        }
    }

private:
    // Takes everything a painter sends and drops it, except text. It claims AllFeatures so that
    // QPainter hands the work over as it is, without emulating features the engine would otherwise
    // lack.
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(QList<Drawn>& drawn) : QPaintEngine(AllFeatures), m_drawn(drawn) {}
        // Must be true: QPainter does not start on a device whose engine refuses to begin.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // Pen, brush and font changes can be ignored because every text item brings its own font.
        void updateState(const QPaintEngineState&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        // One entry for each item, not for each drawText call. A string that Qt splits into
        // several runs arrives in pieces, so looking up a whole string works only when it was
        // drawn as one run.
        void drawTextItem(const QPointF&, const QTextItem& item) override { m_drawn.append({item.text(), item.font()}); }
        Type type() const override { return User; }

    private:
        // Refers to the list of the device that owns this engine, so both live and die together.
        QList<Drawn>& m_drawn;
    };
    mutable Engine m_engine{drawn};
};

// Runs the contacts view on top of the fixture. The view is not built in the set-up: each test
// first arranges the store, the desk, the rights and the connection, then calls open(), because
// the view reads them as it starts.
class ContactsScreenTest : public ContactsFixture
{
protected:
    // Lets running profile loads finish before the view goes, then drops the view before the base
    // class tears down the session it was built on.
    void TearDown() override
    {
        // A test may end without a view, and screen() dereferences it.
        if (view) {
            // Waits up to 20 seconds with the event loop running, so replies can still arrive. It
            // is an EXPECT, not an ASSERT, because an early return here would skip the clean-up
            // below.
            EXPECT_TRUE(QTest::qWaitFor([this] { return screen().profileLoadsRunning() == 0; }, 20000))
                << "profile loads still running at the end of the test";
        }
        view.reset();
        ContactsFixture::TearDown();
    }

    // Builds and shows the view at a fixed size. make_unique finishes the new view before the
    // assignment destroys the old one, so a test that opens twice calls view.reset() first;
    // otherwise two views would exist side by side for a moment.
    ContactsListView& open()
    {
        view = std::make_unique<ContactsListView>(*session, nav);
        view->resize(1200, 800);
        view->show();
        return *view;
    }
    // Valid only between open() and view.reset().
    ContactsController& screen() { return view->controller(); }

    // Searches the whole widget tree by object name and type. It gives nullptr when nothing
    // matches, and the tests use that to tell a control that was not built from one that is merely
    // hidden.
    template<typename T = QWidget>
    T* child(const QString& name) const
    {
        return view->findChild<T*>(name);
    }
    QString text(const QString& name) const
    {
        const auto* label = child<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    // The page the stack shows now: the split, the loading page or the empty page. The stack is
    // reached as the parent of the split, so the cast holds only while the split is placed
    // directly in the QStackedWidget.
    QWidget* shownContent() const
    {
        return static_cast<QStackedWidget*>(child<QWidget>(QStringLiteral("contactsSplit"))->parentWidget())
            ->currentWidget();
    }
    // Reads what the list's model offers for a row, without painting it.
    QVariant rowData(int row, int role) const
    {
        const auto* list = child<QListView>(QStringLiteral("contactsList"));
        return list->model()->index(row, 0).data(role);
    }
    // Sends a real mouse click to the middle of the row, so selection takes the same path as a
    // user's click. visualRect is in viewport coordinates, hence the viewport as target; the row
    // has to be scrolled into view.
    void clickRow(int row)
    {
        auto* list = child<QListView>(QStringLiteral("contactsList"));
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // A click only starts the profile load. Call this before reading anything in the detail that
    // comes from the desk.
    void settleScreen() { ORBEL_TRY_COMPARE_WITH_TIMEOUT(screen().profileLoadsRunning(), 0, 20000); }

    // Declared before the view, which receives it by reference, so it is destroyed after it.
    AppNav nav;
    std::unique_ptr<ContactsListView> view;
};

// Walks the header and the rows through scope, order, search and letter, using stored contacts
// alone. The names and dues are picked so that each count below can come from one filter only.
TEST_F(ContactsScreenTest, HeaderCountRowsAndTheirBalances)
{
    // Offline, so that nothing is pulled and the counts rest on the stored rows; the last line of
    // the test checks that no request went out.
    setOnline(false);
    // A due of 10 beside one of -3 must show $10.00, not $7.00.
    store(1, QStringLiteral("Ana"), "customer", 10, -3, "6000-1111");
    // A name of spaces counts as no name. Each due is under a cent and reads as settled, even
    // though the two add up to 0.018.
    store(2, QStringLiteral("   "), "customer", 0.009, 0.009);
    // Type "both" belongs to the customers and to the suppliers: 2 + 1 = 3 customers, 12 + 1 = 13
    // suppliers, yet 3 + 12 = 15 in all, as it is counted once there.
    store(3, QStringLiteral("La Unión"), "both", 0, 60);
    for (int n = 0; n < 12; ++n)
        store(100 + n, QStringLiteral("Proveedor %1").arg(n), "supplier");
    open();
    EXPECT_EQ(text("contactsTitle"), QStringLiteral("Contactos"));
    EXPECT_EQ(text("contactsCount"), QStringLiteral("3 clientes"));
    EXPECT_EQ(shownContent(), child<QWidget>(QStringLiteral("contactsSplit")));
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("contactsLoadMore"))->isVisible());

    // Rows: name, initial, the balance (negative dues count as 0), mobile.
    EXPECT_EQ(rowData(0, Qt::DisplayRole).toString(), QStringLiteral("Sin nombre"));
    // The initial is taken from the placeholder name shown in the row; NamedRole is what tells it
    // from a real name.
    EXPECT_EQ(rowData(0, ContactsListModel::InitialRole).toString(), QStringLiteral("S"));
    EXPECT_FALSE(rowData(0, ContactsListModel::NamedRole).toBool());
    EXPECT_EQ(rowData(0, ContactsListModel::BalanceRole).toString(), QStringLiteral("Al día"));
    EXPECT_EQ(rowData(0, ContactsListModel::MobileRole).toString(), QStringLiteral("—"));
    EXPECT_EQ(rowData(1, Qt::DisplayRole).toString(), QStringLiteral("Ana"));
    EXPECT_EQ(rowData(1, ContactsListModel::BalanceRole).toString(), QStringLiteral("$10.00"));
    EXPECT_TRUE(rowData(1, ContactsListModel::OwedRole).toBool());
    EXPECT_EQ(rowData(1, ContactsListModel::MobileRole).toString(), QStringLiteral("6000-1111"));
    EXPECT_TRUE(rowData(2, ContactsListModel::BothRole).toBool());
    // The balance adds both dues: nothing to collect plus 60 on the purchase side gives $60.00.
    EXPECT_EQ(rowData(2, ContactsListModel::BalanceRole).toString(), QStringLiteral("$60.00"));

    child<QAbstractButton>(QStringLiteral("contactsScope_suppliers"))->click();
    EXPECT_EQ(text("contactsCount"), QStringLiteral("13 proveedores"));
    child<QAbstractButton>(QStringLiteral("contactsScope_all"))->click();
    EXPECT_EQ(text("contactsCount"), QStringLiteral("15 todos"));

    // The invoice count shows once the invoice order has counted.
    storeSale(9001, 1, QStringLiteral("Ana"), 5, 5, QStringLiteral("2025-01-01"));
    // Both sales are fully paid, 5 of 5, so the order by invoices counts invoices and not debts.
    // They are stored while the view is open, and the row shows no count until that order is
    // chosen.
    storeSale(9002, 1, QStringLiteral("Ana"), 5, 5, QStringLiteral("2025-01-02"));
    EXPECT_EQ(rowData(1, ContactsListModel::InvoiceCountRole).toString(), QString());
    child<QAbstractButton>(QStringLiteral("contactsSort_invoices"))->click();
    EXPECT_EQ(rowData(0, Qt::DisplayRole).toString(), QStringLiteral("Ana"));
    EXPECT_EQ(rowData(0, ContactsListModel::InvoiceCountRole).toString(), QStringLiteral("2 fact."));
    EXPECT_TRUE(child<QAbstractButton>(QStringLiteral("contactsSort_invoices"))->isChecked());
    // The order buttons exclude one another.
    EXPECT_FALSE(child<QAbstractButton>(QStringLiteral("contactsSort_name"))->isChecked());

    // Typing filters at once; the letter index narrows and "Todos" clears it.
    child<QAbstractButton>(QStringLiteral("contactsSort_name"))->click();
    // The digits occur in Ana's mobile and in no name, so the search has to look at mobiles too.
    QTest::keyClicks(child<QLineEdit>(QStringLiteral("contactsSearch")), QStringLiteral("1111"));
    EXPECT_EQ(text("contactsCount"), QStringLiteral("1 todos"));
    child<QLineEdit>(QStringLiteral("contactsSearch"))->clear();
    // Among all fifteen contacts only "La Unión" begins with L.
    child<QAbstractButton>(QStringLiteral("contactsLetter_L"))->click();
    EXPECT_EQ(text("contactsCount"), QStringLiteral("1 todos"));
    child<QAbstractButton>(QStringLiteral("contactsLetter_all"))->click();
    EXPECT_EQ(text("contactsCount"), QStringLiteral("15 todos"));
    // No name begins with Q, and a filter without matches switches the stack to the empty page
    // just as an empty store does.
    child<QAbstractButton>(QStringLiteral("contactsLetter_Q"))->click();
    EXPECT_EQ(shownContent(), child<QWidget>(QStringLiteral("contactsEmpty")));
    EXPECT_EQ(text("contactsEmptyTitle"), QStringLiteral("Sin contactos en esta vista"));
    EXPECT_EQ(server.requests().size(), 0);
}

// The list pane dragged to its narrowest, with more contacts than it shows:
// the rows narrow with it, in either reading direction, and the list never
// scrolls sideways.
TEST_F(ContactsScreenTest, RowsFitTheListDraggedToItsNarrowest)
{
    setOnline(false);
    // Thirty rows are more than the pane can show, which brings up the vertical scroll bar and
    // takes its width away from the rows.
    for (int n = 0; n < 30; ++n)
        store(1 + n, QStringLiteral("Cliente con un nombre largo %1").arg(n), "customer", 1250.5, 0, "6000-1111");
    // The layout direction belongs to the whole application. The guard puts it back even when an
    // ASSERT leaves the test early, so later tests do not run mirrored.
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "ar" : "es");
        QApplication::setLayoutDirection(direction);
        open();
        auto* split = child<QSplitter>(QStringLiteral("contactsSplit"));
        ASSERT_NE(split, nullptr);
        // Asks for no width at all for the list pane; the splitter raises that to the smallest
        // width the pane accepts. Were the pane collapsed instead, the visibility check below
        // would fail.
        split->setSizes({0, 2000});
        auto* list = child<QListView>(QStringLiteral("contactsList"));
        // All three must hold before measuring: without the rows or the scroll bar the list would
        // fit trivially.
        ORBEL_TRY_VERIFY(list->isVisible() && list->model()->rowCount() == 30 && list->verticalScrollBar()->isVisible());
        // Lets pending layout work run, so the measured geometry is the final one.
        QCoreApplication::processEvents();
        const QList<orbel::test::ScreenFinding> sideways = orbel::test::sidewaysLists(view.get());
        EXPECT_TRUE(sideways.isEmpty()) << orbel::test::describe(sideways);
        // The next round opens a new view, built under the other direction.
        view.reset();
    }
}

// A full page offers more, and the count says how many the list holds in
// all, not how many are read yet.
TEST_F(ContactsScreenTest, AFullPageCountsEveryContactAndLoadsMore)
{
    setOnline(false);
    // Enough to leave a remainder after the first page and small enough for one more page to end
    // the list. The numbers are padded to two digits, "Cliente 00" to "Cliente 80", so name order
    // is also number order.
    for (int n = 0; n < 81; ++n)
        store(n + 1, QStringLiteral("Cliente %1").arg(n, 2, 10, QLatin1Char('0')));
    open();
    EXPECT_EQ(text("contactsCount"), QStringLiteral("81 clientes"));
    auto* more = child<QPushButton>(QStringLiteral("contactsLoadMore"));
    ASSERT_TRUE(more->isVisible());
    EXPECT_EQ(more->text(), QStringLiteral("Cargar más"));
    more->click();
    EXPECT_EQ(text("contactsCount"), QStringLiteral("81 clientes"));
    // The second page ended the list, so there is nothing left to offer.
    EXPECT_FALSE(more->isVisible());
    // A typed search counts its matches once typing pauses.
    store(200, QStringLiteral("Proveedor 1"));
    QTest::keyClicks(child<QLineEdit>(QStringLiteral("contactsSearch")), QStringLiteral("Client"));
    ORBEL_TRY_COMPARE(text("contactsCount"), QStringLiteral("81 clientes"));
    // A search starts again from its own first page, so 81 matches leave something to load once
    // more.
    EXPECT_TRUE(more->isVisible());
}

// With nothing stored, opening the view starts a pull by itself. The test watches the stack go
// from the loading page to the list, and the pull button from disabled to enabled.
TEST_F(ContactsScreenTest, AnEmptyStorePullsBehindTheLoadingView)
{
    shop->ownContacts = ContactsShop::seedContacts();
    // The handler runs for each request, so every page the view asks for is cut from the desk's
    // current contacts. The 400 ms delay keeps the pull running long enough for the loading page
    // to be observed.
    server.on("GET", QStringLiteral("contactapi"), [this](const FakeBackend::Request& request) {
        return FakeBackend::pagedReply(shop->filtered("customer", QString(), false, true), request, 80).delayed(400);
    });
    open();
    EXPECT_EQ(shownContent(), child<QWidget>(QStringLiteral("contactsLoading")));
    EXPECT_EQ(text("contactsLoadingText"), QStringLiteral("Cargando contactos…"));
    // Disabled while a pull runs, so a second one cannot be started on top of it.
    EXPECT_FALSE(child<QToolButton>(QStringLiteral("contactsPull"))->isEnabled());
    EXPECT_EQ(child<QToolButton>(QStringLiteral("contactsPull"))->toolTip(), QStringLiteral("Sincronizar contactos"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(shownContent(), child<QWidget>(QStringLiteral("contactsSplit")), 20000);
    EXPECT_TRUE(child<QToolButton>(QStringLiteral("contactsPull"))->isEnabled());
    EXPECT_EQ(text("contactsCount"), QStringLiteral("10 clientes"));
    // Nothing selected yet: the placeholder.
    auto* placeholder = child<QWidget>(QStringLiteral("contactDetailPlaceholder"));
    EXPECT_TRUE(placeholder->isVisible());
}

// Rights decide which buttons exist: a button the role may not use is absent from the widget tree,
// not hidden or disabled. That is why the checks are on the pointers.
TEST_F(ContactsScreenTest, TheEmptyStateOffersOnlyWhatTheRoleMayCreate)
{
    setOnline(false);
    // Granted before open(), and the view is reopened after the second grant, so each view is
    // built under the rights it is checked for.
    grant({QStringLiteral("customer.view"), QStringLiteral("customer.create")});
    open();
    EXPECT_EQ(shownContent(), child<QWidget>(QStringLiteral("contactsEmpty")));
    EXPECT_EQ(text("contactsEmptyHint"), QStringLiteral("Crea un cliente o un proveedor para empezar."));
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("contactsEmptyNewCustomer")));
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("contactsEmptyNewSupplier")));
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("contactsNewCustomer")));
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("contactsNewSupplier")));
    view.reset();
    grant({QStringLiteral("customer.view")});
    open();
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("contactsEmptyNewCustomer")));
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("contactsNewCustomer")));
}

// Checks one debtor's detail piece by piece: the banner, the dues, the invoices, the facts and the
// PIN. The list row comes from the store; the e-mail, pay term and PIN are not stored here and
// arrive with the profile load.
TEST_F(ContactsScreenTest, TheDetailOfADebtorWithItsInvoicesFactsAndMaskedPin)
{
    shop->ownContacts = ContactsShop::seedContacts();
    shop->ownSales = ContactsShop::seedSales(QDate(2025, 6, 30));
    // The only stored contact, hence row 0. Its id matches the desk's contact, which is how the
    // profile and the sales find it.
    store(201, QStringLiteral("Rosa Méndez"), "customer", 130, 0, "6201-4201");
    open();
    clickRow(0);
    settleScreen();

    EXPECT_EQ(text("contactDetailName"), QStringLiteral("Rosa Méndez"));
    EXPECT_EQ(text("contactDetailType"), QStringLiteral("Cliente"));
    // The sum of what is pending on the two unpaid invoices: $80.00 on F-8202, checked below,
    // which leaves $50.00 for F-8201.
    EXPECT_EQ(text("contactDebtBanner"), QStringLiteral("Debe $130.00 · 2 facturas"));
    EXPECT_EQ(text("contactDueSellValue"), QStringLiteral("$130.00"));
    EXPECT_EQ(text("contactDuePurchaseValue"), QStringLiteral("$0.00"));
    EXPECT_EQ(text("contactInvoiceSummary"), QStringLiteral("Deuda en 2 facturas: F-8202, F-8201."));
    auto* owed = child<QWidget>(QStringLiteral("contactInvoice_8202"));
    // Stops here when the row is missing, since the next lines dereference it.
    ASSERT_TRUE(owed);
    EXPECT_EQ(owed->findChild<QLabel*>(QStringLiteral("invoiceState"))->text(), QStringLiteral("Pendiente $80.00"));
    EXPECT_EQ(owed->findChild<QLabel*>(QStringLiteral("invoiceTotal"))->text(), QStringLiteral("$80.00"));
    auto* paid = child<QWidget>(QStringLiteral("contactInvoice_8203"));
    EXPECT_EQ(paid->findChild<QLabel*>(QStringLiteral("invoiceState"))->text(), QStringLiteral("Pagada"));
    EXPECT_EQ(text("contactFact_Correo"), QStringLiteral("rosa.mendez@example.com"));
    EXPECT_EQ(text("contactFact_Plazo"), QStringLiteral("30 días"));
    EXPECT_EQ(text("contactFact_Móvil"), QStringLiteral("6201-4201"));
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("contactEdit")));
    // A QLabel left on its automatic format would render a name that looks like markup; plain text
    // shows it letter by letter.
    EXPECT_EQ(child<QLabel>(QStringLiteral("contactDetailName"))->textFormat(), Qt::PlainText);

    // The PIN shows masked; the eye reveals it.
    EXPECT_EQ(text("contactPinValue"), QStringLiteral("••••••"));
    child<QToolButton>(QStringLiteral("contactPinReveal"))->click();
    EXPECT_EQ(text("contactPinValue"), QStringLiteral("4821"));
    EXPECT_EQ(child<QToolButton>(QStringLiteral("contactPinReveal"))->toolTip(), QStringLiteral("Ocultar PIN"));

    // A linked invoice opens the sales section on that sale.
    static_cast<QPushButton*>(child<QWidget>(QStringLiteral("contactInvoice_8201")))->click();
    // The click only writes to the shared navigation object: the section, the sale to focus and
    // the document mode are all set there.
    EXPECT_EQ(nav.section(), AppSection::sales);
    EXPECT_EQ(nav.salesFocusId(), 8201);
    EXPECT_EQ(nav.salesDocumentMode(), QStringLiteral("sales"));
}

// A customer whose name the server sends 10 MB long is read cut to what a
// screen holds: its row and its detail lay out no more of it.
TEST_F(ContactsScreenTest, AHugeNameFromTheServerIsReadCut)
{
    // Seven readable characters and then 10 MiB of filler, so a cut name can still be recognised
    // by its start.
    const QString huge = QStringLiteral("Grande ") + QString(10 * 1024 * 1024, QLatin1Char('x'));
    shop->ownContacts = {ContactsShop::contact(301, huge, QString(), QStringLiteral("customer"))};
    server.on("GET", QStringLiteral("contactapi"), [this](const FakeBackend::Request& request) {
        return FakeBackend::pagedReply(shop->filtered("customer", QString(), false, true), request, 80);
    });
    open();
    // Longer than the usual wait, because the whole reply has to be transferred and parsed before
    // the row appears.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(screen().rows().size(), 1, 30000);
    // Read straight from the database: the name is cut before it is stored, not just when it is
    // drawn. One character beyond kMostShown is allowed.
    EXPECT_LE(AppDatabase::shared().contacts(QString(), 5).value(0).name.size(), ScreenText::kMostShown + 1);
    clickRow(0);
    settleScreen();
    const QString shown = text("contactDetailName");
    // The profile load brings the full name a second time, so the detail needs its own check.
    EXPECT_LE(shown.size(), ScreenText::kMostShown + 1);
    // The length limits alone would also accept an empty name. The failure message prints just the
    // first 40 characters.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Grande xxx"))) << shown.left(40).toStdString();
}

// A pay term of one reads in the singular, in its own words.
TEST_F(ContactsScreenTest, APayTermOfOneReadsInTheSingular)
{
    // The numbers are sent as JSON strings. "1" must pick the singular for months and days alike,
    // and "2" shows that the plural still works.
    const struct {
        const char* number;
        const char* type;
        const char* shown;
    } terms[] = {{"1", "months", "1 mes"}, {"1", "days", "1 día"}, {"2", "months", "2 meses"}};
    for (const auto& term : terms) {
        SCOPED_TRACE(term.shown);
        QJsonObject rosa = ContactsShop::contact(201, QStringLiteral("Rosa Méndez"), QString(), QStringLiteral("customer"));
        rosa.insert("pay_term_number", term.number);
        rosa.insert("pay_term_type", term.type);
        shop->ownContacts = {rosa};
        store(201, QStringLiteral("Rosa Méndez"));
        // A fresh view for each term, so the fact shown comes from this round's contact and not
        // from a profile loaded in the round before.
        view.reset();
        open();
        clickRow(0);
        settleScreen();
        EXPECT_EQ(text("contactFact_Plazo"), QString::fromUtf8(term.shown));
    }
}

// Selects three contacts one after another: the walk-in customer, a contact of both types and one
// without a name. This also shows that nothing of one selection, above all a revealed PIN, is left
// in the next.
TEST_F(ContactsScreenTest, TypesTheWalkInCustomerAndTheMaskOnANewSelection)
{
    QJsonObject walkIn = ContactsShop::contact(1, "Cliente", "generico", "customer");
    walkIn.insert("is_default", 1);
    walkIn.insert("pin", "9999");
    QJsonObject both = ContactsShop::contact(2, "La", "Unión", "both", 0, 60);
    both.insert("pin", "1234");
    // The third contact differs between desk and store: "Istmo", a supplier, on the desk, but
    // nameless and a customer in the store. The name and type checked at the end are those of the
    // stored row.
    shop->ownContacts = {walkIn, both, ContactsShop::contact(3, "Istmo", QString(), "supplier", 0, 0)};
    store(1, QStringLiteral("Cliente generico"));
    store(2, QStringLiteral("La Unión"), "both", 0, 60);
    store(3, QString());
    open();
    child<QAbstractButton>(QStringLiteral("contactsScope_all"))->click();
    // Name order: the empty name, the walk-in customer, then the others.
    clickRow(1);
    settleScreen();
    EXPECT_EQ(text("contactDetailName"), QStringLiteral("Cliente generico"));
    // The default customer cannot be edited: the button is not built, and a note says why.
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("contactEdit")));
    EXPECT_EQ(text("contactDefaultNote"), QStringLiteral("Cliente predeterminado · no se edita"));
    EXPECT_EQ(text("contactDebtBanner"), QStringLiteral("Al día"));
    // Revealed on purpose and left so, to see that the next selection starts masked again.
    child<QToolButton>(QStringLiteral("contactPinReveal"))->click();
    EXPECT_EQ(text("contactPinValue"), QStringLiteral("9999"));

    clickRow(2);
    settleScreen();
    EXPECT_EQ(text("contactDetailType"), QStringLiteral("Ambos"));
    // Where the list row shows a bare $60.00, the banner gives the direction: money on the
    // purchase side alone is in the contact's favour.
    EXPECT_EQ(text("contactDebtBanner"), QStringLiteral("A favor $60.00"));
    EXPECT_EQ(text("contactPinValue"), QStringLiteral("••••••"));

    // An empty name reads "Sin nombre" under a "?"; a type that is
    // "supplier" only in other letters is a customer.
    clickRow(0);
    settleScreen();
    EXPECT_EQ(text("contactDetailType"), QStringLiteral("Cliente"));
    // The comparison is exact, capital letters included, and whatever is not recognised falls back
    // to customer.
    EXPECT_EQ(ContactsController::typeLabel(QStringLiteral("Supplier")), QStringLiteral("Cliente"));
    EXPECT_EQ(text("contactDetailName"), QStringLiteral("Sin nombre"));
    // The detail's avatar uses "?" for a missing name, unlike the list row, whose initial is the S
    // of "Sin nombre".
    EXPECT_EQ(child<QLabel>(QStringLiteral("contactAvatar"))->accessibleName(), QStringLiteral("?"));
    // The test gave this contact neither a PIN nor invoices, and both cards are left out
    // altogether instead of being shown empty.
    EXPECT_FALSE(child<QWidget>(QStringLiteral("contactPinCard")));
    EXPECT_FALSE(child<QWidget>(QStringLiteral("contactInvoicesCard")));
}

// Dues the server did not give, or gave beyond what money can be, show as
// missing ("—", or the known part "+ —") in the rows and the detail, never as
// "Al día"; "Deudores" keeps such a contact (it may owe), after the known
// debtors; reopened from the store they are still missing, not 0.
TEST_F(ContactsScreenTest, DuesTheServerDidNotGiveShowADashAndStayAmongTheDebtors)
{
    // Overwrites the dues of a contact with raw JSON. Undefined removes the sell_due key, which
    // stands for a server that leaves the field out; Null keeps the key with a null value. Both
    // have to read as missing.
    const auto withDues = [](QJsonObject c, const QJsonValue& sell, const QJsonValue& purchase) {
        if (sell.isUndefined())
            c.remove("sell_due");
        else
            c.insert("sell_due", sell);
        c.insert("purchase_due", purchase);
        return c;
    };
    // Ana and Dora have proper dues. Beto's parses as a number but is far beyond any amount; Carla
    // has "NaN" and null; Elsa lacks one due and owes 15 on the other; Fito has a huge negative
    // and a word. The huge negative counts as missing, whereas a plain -3 counts as 0.
    shop->ownContacts = {
        ContactsShop::contact(1, "Ana", QString(), "customer", 40, 0),
        withDues(ContactsShop::contact(2, "Beto", QString(), "customer"), QStringLiteral("1e308"), 0),
        withDues(ContactsShop::contact(3, "Carla", QString(), "customer"), QStringLiteral("NaN"), QJsonValue::Null),
        ContactsShop::contact(4, "Dora", QString(), "customer", 0, 0),
        withDues(ContactsShop::contact(5, "Elsa", QString(), "customer"), QJsonValue::Undefined, 15),
        withDues(ContactsShop::contact(6, "Fito", QString(), "customer"), QStringLiteral("-1e20"), QStringLiteral("doce")),
    };
    open();
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(text("contactsCount"), QStringLiteral("6 clientes"), 20000);
    // Joins name and balance in row order, so a single comparison checks both the texts and the
    // sorting.
    const auto balances = [&] {
        QStringList out;
        for (int r = 0; r < screen().rows().size(); ++r)
            out << rowData(r, Qt::DisplayRole).toString() + QLatin1Char('=')
                       + rowData(r, ContactsListModel::BalanceRole).toString();
        return out;
    };
    // A known part is shown only when it is above zero: Elsa reads "$15.00 + —", while Beto, whose
    // other due is a known 0, reads just "—".
    const QStringList byName = {"Ana=$40.00", "Beto=—", "Carla=—", "Dora=Al día", "Elsa=$15.00 + —", "Fito=—"};
    EXPECT_EQ(balances(), byName);

    // The debtors: what is known to be owed first, largest first, then those
    // whose due is unknown.
    child<QAbstractButton>(QStringLiteral("contactsSort_debt"))->click();
    // Known amounts come first, 40 before 15, and the unknown ones follow by name. Dora is known
    // to owe nothing and drops out, which leaves 6 - 1 = 5.
    EXPECT_EQ(balances(), (QStringList{"Ana=$40.00", "Elsa=$15.00 + —", "Beto=—", "Carla=—", "Fito=—"}));
    EXPECT_EQ(text("contactsCount"), QStringLiteral("5 clientes"));

    // The detail after the server's own page (as hostile as its list).
    clickRow(2);
    settleScreen();
    EXPECT_EQ(text("contactDetailName"), QStringLiteral("Beto"));
    EXPECT_EQ(text("contactDueSellValue"), QStringLiteral("—"));
    EXPECT_EQ(text("contactDuePurchaseValue"), QStringLiteral("$0.00"));
    EXPECT_EQ(text("contactDebtBanner"), QStringLiteral("Saldo desconocido"));
    clickRow(1);
    settleScreen();
    EXPECT_EQ(text("contactDetailName"), QStringLiteral("Elsa"));
    EXPECT_EQ(text("contactDueSellValue"), QStringLiteral("—"));
    EXPECT_EQ(text("contactDuePurchaseValue"), QStringLiteral("$15.00"));
    // One missing due is enough to make the whole balance unknown, even with $15.00 known on the
    // other side.
    EXPECT_EQ(text("contactDebtBanner"), QStringLiteral("Saldo desconocido"));

    // Read again from the store's table, offline: still missing.
    setOnline(false);
    view.reset();
    open();
    EXPECT_EQ(balances(), byName);
}

// The new contact form opens with the keyboard in its first field and keeps
// it there while a name is typed, key after key.
TEST_F(ContactsScreenTest, TheNewContactFormTakesTheKeyboardAndKeepsEveryLetter)
{
    setOnline(true);
    open();
    // Qt gives keyboard focus only within the active window, so without this the focus checks
    // could not pass.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The opening pull must end first; the desk has no contacts here, so it ends on the empty
    // page.
    ORBEL_TRY_COMPARE(shownContent(), child<QWidget>(QStringLiteral("contactsEmpty")));
    // A real mouse press, not click(), so that focus moves as it does for a user.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("contactsNewCustomer")), Qt::LeftButton);
    ContactEditorSheet* sheet = view->editorSheet();
    ASSERT_TRUE(sheet);
    // The field is tested for null first because it may not exist yet on the first tries.
    ORBEL_TRY_VERIFY(sheet->field(QStringLiteral("Nombre")) && sheet->field(QStringLiteral("Nombre"))->hasFocus());
    for (const QChar letter : QStringLiteral("Nora Ruiz")) {
        // Each key goes to whatever widget has the focus, not to the field itself. If focus were
        // lost halfway, the remaining letters would land elsewhere and the text below would be
        // short.
        ASSERT_TRUE(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), letter.toLatin1());
        // Runs whatever the last key set off before the next one is sent, as between two real
        // keystrokes.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(sheet->field(QStringLiteral("Nombre"))->text(), QStringLiteral("Nora Ruiz"));
    // The controller's draft follows the typing without a save.
    EXPECT_EQ(screen().draft().firstName, QStringLiteral("Nora Ruiz"));
}

// Takes one sheet through three saves: refused by the form, refused by the desk and accepted. The
// sheet must survive the first two with its text intact and close on the third.
TEST_F(ContactsScreenTest, TheEditorSheetCreatesACustomerAndShowsRefusals)
{
    setOnline(true);
    open();
    ORBEL_TRY_COMPARE(shownContent(), child<QWidget>(QStringLiteral("contactsEmpty")));
    child<QPushButton>(QStringLiteral("contactsNewCustomer"))->click();
    ContactEditorSheet* sheet = view->editorSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Nuevo cliente"));
    EXPECT_EQ(sheet->saveText(), QStringLiteral("Crear"));

    // A refusal stays in the sheet.
    server.on("POST", QStringLiteral("contactapi"),
              FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Móvil repetido"}}));
    QTest::keyClicks(sheet->field(QStringLiteral("Nombre")), QStringLiteral("Nora"));
    sheet->requestSave();
    ORBEL_TRY_COMPARE(screen().alert(), std::optional<QString>(QStringLiteral("El móvil es obligatorio.")));
    QTest::keyClicks(sheet->field(QStringLiteral("Móvil")), QStringLiteral("6555-1000"));
    // With the mobile filled in, the save now reaches the desk and its message is shown word for
    // word.
    sheet->requestSave();
    ORBEL_TRY_COMPARE(screen().alert(), std::optional<QString>(QStringLiteral("Móvil repetido")));
    EXPECT_TRUE(sheet->isVisible());
    // A refused save has to release the sheet, or the user could not try again.
    EXPECT_FALSE(sheet->isBusy());

    // Replaces the refusal for the same route. The same sheet is saved again without retyping
    // anything.
    server.on("POST", QStringLiteral("contactapi"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 55}, {"name", "Nora"}}}}));
    sheet->requestSave();
    // The sheet goes away only after the reply is handled, hence the wait; the new contact is then
    // in the list and selected.
    ORBEL_TRY_VERIFY(!view->editorSheet());
    EXPECT_EQ(text("contactsCount"), QStringLiteral("1 clientes"));
    EXPECT_EQ(text("contactDetailName"), QStringLiteral("Nora"));
}

// A mobile number in the list is written in the interface's face, as every
// other figure of the program, not in a typewriter one.
TEST_F(ContactsScreenTest, TheMobileIsWrittenInTheInterfaceFace)
{
    setOnline(false);
    store(1, QStringLiteral("Ana"), "customer", 10, 0, "6000-1111");
    open();
    auto* list = child<QListView>(QStringLiteral("contactsList"));
    const QModelIndex index = list->model()->index(0, 0);
    ASSERT_EQ(index.data(ContactsListModel::MobileRole).toString(), QStringLiteral("6000-1111"));
    // Filled by hand with what the view would pass, since the delegate is called directly: the
    // viewport's state and palette, the row's rectangle and the list's font.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualRect(index);
    option.font = list->font();
    TextRecorder device;
    {
        // The inner scope ends the painter before the recorded texts are read and before the
        // device is destroyed.
        QPainter painter(&device);
        list->itemDelegate()->paint(&painter, option, index);
    }
    QString nameFamily;
    QString mobileFamily;
    // The strings must match whole. A mobile that was elided or drawn in pieces leaves its family
    // empty, and the comparison below then fails.
    for (const TextRecorder::Drawn& drawn : device.drawn) {
        // QFontInfo gives the family really in use after font matching, not the one that was asked
        // for.
        if (drawn.text == QLatin1String("Ana"))
            nameFamily = QFontInfo(drawn.font).family();
        if (drawn.text == QLatin1String("6000-1111"))
            mobileFamily = QFontInfo(drawn.font).family();
    }
    ASSERT_FALSE(nameFamily.isEmpty());
    EXPECT_EQ(mobileFamily.toStdString(), nameFamily.toStdString());
    // Comparing the two with each other is not enough, as both could share a wrong face; this ties
    // them to the application font.
    EXPECT_EQ(mobileFamily.toStdString(), QFontInfo(QApplication::font()).family().toStdString());
}

} // namespace contactstest
