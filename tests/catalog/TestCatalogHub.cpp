/*
 * Tests the product hub: the sidebar and its routes, the simple lists (units, categories, brands,
 * warranties), variation templates and selling price groups. Most tests give the fake server
 * routes, await a controller's load or save, and then check the request that was sent, the rows
 * and the note left for the user. Pure row mapping is tested without the fixture. Controllers take
 * the fixture's session, so a test that changes rights must do so before it builds a controller or
 * view.
 */
#include "ProductsFixture.h"

#include "backend/AuthSession.h"
#include "catalog/CatalogSimpleList.h"
#include "catalog/CatalogSimpleListController.h"
#include "catalog/CatalogVariationController.h"
#include "catalog/SellingPriceGroupController.h"
#include "catalog/ProductHubView.h"
#include "catalog/ProductsListView.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "store/AppDatabase.h"
#include "ui/AppAppearance.h"
#include "catalog/ProductsController.h"

#include <QJsonArray>
#include <QPushButton>
#include <QTest>

using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace cattest {
namespace {

using HubTest = ProductsFixture;

// The id is always 1, even over one given in the extra fields. An undefined name leaves the field
// out, which is not the same as an empty name.
QJsonObject warrantyJson(const QJsonValue& name, QJsonObject extra = {})
{
    extra.insert("id", 1);
    if (!name.isUndefined())
        extra.insert("name", name);
    return extra;
}

// Keeps the order of the routes, so the comparisons below check the order of the sidebar as well.
QStringList routeNames(const QList<ProductHubRoute>& routes)
{
    QStringList out;
    for (ProductHubRoute route : routes)
        out << rawValue(route);
    return out;
}

} // namespace

TEST(CatalogRows, WarrantyNamesLoseTheirDurationNote)
{
    // The note goes only when it ends the name and holds a number with a known unit, in any case
    // and with spaces inside the brackets. A bare "(12)" stays, and so does "(1 año)", although
    // "(2 Años)" is removed. Spaces and line breaks round the name go too.
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {"Pantalla (3 meses)", "Pantalla"},
        {"Pantalla ( 12 DAYS )", "Pantalla"},
        {"Batería (1 año)", "Batería (1 año)"},
        {"Batería (2 Años)", "Batería"},
        {"Pantalla (12)", "Pantalla (12)"},
        {"Pantalla (3 meses) extra", "Pantalla (3 meses) extra"},
        {"  Cámara (6 months)\n", "Cámara"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(CatalogSimpleListController::mapRow(1, warrantyJson(c.name), 0).name, c.shown);
    }
    // The fallback runs from "name" to "actual_name" to the id, as in "#7". It depends on the
    // field being absent: in the third case an empty "name" is present and wins over "Caja".
    EXPECT_EQ(CatalogSimpleListController::mapRow(7, QJsonObject{{"actual_name", "Caja"}}, 0).name, "Caja");
    EXPECT_EQ(CatalogSimpleListController::mapRow(7, QJsonObject{}, 0).name, "#7");
    EXPECT_EQ(CatalogSimpleListController::mapRow(7, QJsonObject{{"name", ""}, {"actual_name", "Caja"}}, 0).name, "");

    // A row without a duration reads as 1 month, while the editor starts a new warranty at 3 days.
    const CatalogRow bare = CatalogSimpleListController::mapRow(1, QJsonObject{}, 0);
    EXPECT_EQ(bare.duration, 1);
    EXPECT_EQ(bare.durationType, "months");
}

TEST(CatalogRows, AllowDecimalAndTexts)
{
    // Only these three forms of one switch it on; 2 and "yes" do not, though they would count as
    // true in a user profile.
    const QJsonValue on[] = {1, "1", true};
    const QJsonValue off[] = {0, 2, "yes", QJsonValue()};
    for (const QJsonValue& v : on)
        EXPECT_TRUE(CatalogSimpleListController::mapRow(1, QJsonObject{{"allow_decimal", v}}, 0).allowDecimal);
    for (const QJsonValue& v : off)
        EXPECT_FALSE(CatalogSimpleListController::mapRow(1, QJsonObject{{"allow_decimal", v}}, 0).allowDecimal);

    // Tags go and entities are decoded. A comment with no text left, such as a lone line break in
    // a paragraph, shows a dash instead.
    EXPECT_EQ(CatalogSimpleListController::commentText("<p>Hola&nbsp;&amp; adiós</p>"), "Hola & adiós");
    EXPECT_EQ(CatalogSimpleListController::commentText("<p><br></p>"), "—");
    EXPECT_EQ(CatalogSimpleListController::commentText(""), "—");
}

// Categories: sub-categories follow their parent; unknown parents become
// roots; a third level is not shown.
TEST_F(HubTest, CategoryTreeFromTheReply)
{
    // Children arrive in two ways: 11 is nested in its parent, while 12 names its parent by id.
    // Entries without an id are dropped, and with the second of them goes its child 99. The parent
    // of 20 is not in the reply, and 21 hangs from a sub-category.
    const QJsonObject reply{{"data", QJsonObject{{"data", QJsonArray{
        QJsonObject{{"id", 1}, {"name", "Accesorios"}, {"sub_categories", QJsonArray{QJsonObject{{"id", 11}, {"name", "Fundas"}},
                                                                                    QJsonObject{{"name", "sin id"}}}}},
        QJsonObject{{"name", "sin id"}, {"sub_categories", QJsonArray{QJsonObject{{"id", 99}, {"name", "perdida"}}}}},
        QJsonObject{{"id", 12}, {"name", "Micas"}, {"parent_id", 1}},
        QJsonObject{{"id", 20}, {"name", "Huérfana"}, {"parent_id", 555}},
        QJsonObject{{"id", 21}, {"name", "Nieta"}, {"parent_id", 11}},
    }}}}};
    server.on("GET", "taxonomy", FakeBackend::Reply::json(reply));
    CatalogSimpleListController list(*session, CatalogKind::categories);
    awaitTask(list.load());
    EXPECT_EQ(server.lastRequest()->query(), (QMap<QString, QString>{{"per_page", "200"}, {"type", "product"}}));
    QList<qint64> ids;
    for (const CatalogRow& row : list.rows())
        ids << row.id;
    // Each parent is followed by its children, nested and named alike. The third-level 21 stays at
    // the end of rows(), yet it is neither a root nor a child of 1.
    EXPECT_EQ(ids, (QList<qint64>{1, 11, 12, 20, 21}));
    QList<qint64> roots;
    for (const CatalogRow& row : list.rootCategories())
        roots << row.id;
    EXPECT_EQ(roots, (QList<qint64>{1, 20}));
    EXPECT_EQ(list.children(1).size(), 2);
    // This is 20: the text goes by the parent id in the row, although the tree lists it among the
    // roots.
    EXPECT_EQ(list.detailText(list.rows()[3]), "Subcategoría");
    EXPECT_EQ(list.detailText(list.rows()[0]), "Principal");
    list.open(list.rows()[0]);
    QList<qint64> parents;
    for (const CatalogRow& row : list.parentChoices())
        parents << row.id;
    EXPECT_TRUE(parents.isEmpty()); // only root is the one being edited
}

// Create, change and delete go to the kind's path with its body; the list
// is read again after each; refusals inside a 2xx reply are failures.
TEST_F(HubTest, SimpleListWritesAndNotes)
{
    // Both handlers share this list: POST appends to it and GET answers from it, so the read that
    // follows a save shows the new unit.
    QList<QJsonObject> units{QJsonObject{{"id", 1}, {"actual_name", "Unidad"}, {"short_name", "Ud"}}};
    server.on("GET", "unit", [&](const FakeBackend::Request&) {
        QJsonArray data;
        for (const QJsonObject& u : units)
            data.append(u);
        return FakeBackend::Reply::json(QJsonObject{{"data", data}});
    });
    server.on("POST", "unit", [&](const FakeBackend::Request& request) {
        QJsonObject body = request.json();
        // Refused inside a 200 and not appended, so a reload shows no trace of it.
        if (body["actual_name"] == "Rechazada")
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Nombre repetido"}});
        body.insert("id", 2);
        units.append(body);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", body}});
    });
    server.on("PUT", "unit/:id", FakeBackend::Reply::json(QJsonObject{{"success", true}}));
    // A numeric 0 under "success" is a refusal just as false is.
    server.on("DELETE", "unit/:id", FakeBackend::Reply::json(QJsonObject{{"success", 0}, {"message", "En uso"}}));

    CatalogSimpleListController list(*session, CatalogKind::units);
    awaitTask(list.load());
    ASSERT_EQ(list.rows().size(), 1);

    list.startNew();
    list.name = QStringLiteral("  Kilogramo \n");
    list.allowDecimal = true;
    awaitTask(list.save());
    // The name loses its outer spaces and line break. No short name was typed, so the first three
    // letters of "Kilogramo" are sent: "Kil".
    EXPECT_EQ(server.requests("POST", "unit").last().json(),
              (QJsonObject{{"actual_name", "Kilogramo"}, {"short_name", "Kil"}, {"allow_decimal", 1}}));
    EXPECT_EQ(list.note(), QStringLiteral("Creado en el sistema."));
    EXPECT_EQ(list.rows().size(), 2);
    EXPECT_FALSE(list.showEditor());
    EXPECT_FALSE(list.busy());

    list.startNew();
    list.name = QStringLiteral("Rechazada");
    awaitTask(list.save());
    EXPECT_EQ(list.note(), QStringLiteral("Nombre repetido"));
    // After a refusal the editor stays open with the typed name, so the user can correct it; a
    // success closes it.
    EXPECT_TRUE(list.showEditor());
    EXPECT_EQ(list.name, QStringLiteral("Rechazada"));

    // This is the unit created above, with the id 2 that the server gave it, so the save below is
    // a PUT to "unit/2" and not another POST.
    list.open(list.rows()[1]);
    EXPECT_EQ(list.editingId(), 2);
    list.shortName = QStringLiteral("kg");
    awaitTask(list.save());
    EXPECT_EQ(server.requests("PUT", "unit/2").last().json()["short_name"], "kg");
    EXPECT_EQ(list.note(), QStringLiteral("Cambios guardados."));

    list.open(list.rows()[0]);
    awaitTask(list.remove());
    // The delete does reach the server; the note then carries the server's own reason.
    EXPECT_EQ(server.requestCount("DELETE", "unit/1"), 1);
    EXPECT_EQ(list.note(), QStringLiteral("En uso"));

    // A name of line breaks is offered but sends nothing.
    list.startNew();
    list.name = QStringLiteral("\n\n");
    EXPECT_TRUE(list.canSave());
    const int posts = server.requestCount("POST", "unit");
    awaitTask(list.save());
    EXPECT_EQ(server.requestCount("POST", "unit"), posts);
    list.name = QStringLiteral("   ");
    // canSave() looks past spaces but not past line breaks, while save() trims both. That is why
    // the name above could be offered and still send nothing.
    EXPECT_FALSE(list.canSave());

    setOnline(false);
    list.name = QStringLiteral("Caja");
    awaitTask(list.save());
    // The connection is checked before anything is sent, so the count of posts below has not
    // moved.
    EXPECT_EQ(list.note(), QStringLiteral("Se necesita conexión."));
    EXPECT_EQ(server.requestCount("POST", "unit"), posts);
}

TEST_F(HubTest, CategoryAndWarrantyBodies)
{
    CatalogSimpleListController categories(*session, CatalogKind::categories);
    categories.shortCode = "ACC";
    // A root category sends parent 0 and leaves out "add_as_sub_cat"; with a parent of 4 the flag
    // is sent as 1 next to the id.
    EXPECT_EQ(categories.bodyPayload("Accesorios"),
              (QJsonObject{{"name", "Accesorios"}, {"category_type", "product"}, {"parent_id", 0},
                           {"short_code", "ACC"}, {"description", ""}}));
    categories.parentId = 4;
    EXPECT_EQ(categories.bodyPayload("Fundas")["add_as_sub_cat"], 1);
    EXPECT_EQ(categories.bodyPayload("Fundas")["parent_id"], 4);

    CatalogSimpleListController warranties(*session, CatalogKind::warranties);
    // Nothing was set on this controller, so the body shows the editor's defaults: 3 days and an
    // empty description.
    EXPECT_EQ(warranties.bodyPayload("Pantalla"),
              (QJsonObject{{"name", "Pantalla"}, {"duration", 3}, {"duration_type", "days"}, {"description", ""}}));
    // One of a unit is said in the singular.
    const struct {
        int duration;
        const char* type;
        const char* text;
    } spans[] = {{1, "months", "1 mes"}, {2, "months", "2 meses"}, {1, "days", "1 día"},
                 {3, "days", "3 días"},  {1, "years", "1 año"},    {5, "years", "5 años"}};
    for (const auto& span : spans) {
        const QJsonObject row{{"duration", span.duration}, {"duration_type", span.type}};
        EXPECT_EQ(warranties.detailText(CatalogSimpleListController::mapRow(1, row, 0)), QString::fromUtf8(span.text));
    }
    EXPECT_EQ(warranties.detailText(CatalogSimpleListController::mapRow(1, QJsonObject{}, 0)), "1 mes");

    CatalogSimpleListController units(*session, CatalogKind::units);
    // A name shorter than three letters serves whole as its own short name.
    EXPECT_EQ(units.bodyPayload("Kg")["short_name"], "Kg");
}

// The create button names the kind in good Spanish: all four are feminine.
TEST_F(HubTest, SimpleListCreateButtonAgreesWithItsKind)
{
    const QList<QPair<CatalogKind, QString>> kinds{{CatalogKind::units, QStringLiteral("Nueva unidad")},
                                                   {CatalogKind::categories, QStringLiteral("Nueva categoría")},
                                                   {CatalogKind::brands, QStringLiteral("Nueva marca")},
                                                   {CatalogKind::warranties, QStringLiteral("Nueva garantía")}};
    for (const auto& [kind, text] : kinds) {
        CatalogSimpleList list(*session, kind);
        auto* create = list.findChild<QPushButton*>(QStringLiteral("catalogNew"));
        ASSERT_NE(create, nullptr);
        // Trimmed before comparing, so padding round the label does not matter.
        EXPECT_EQ(create->text().trimmed(), text);
    }
}

// A list that cannot be read says so instead of inviting to create the first.
TEST_F(HubTest, FailedListReadKeepsRowsAndShowsWhy)
{
    server.on("GET", "brand", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 3}, {"name", "Acme"}}}}}));
    CatalogSimpleListController list(*session, CatalogKind::brands);
    awaitTask(list.load());
    EXPECT_FALSE(list.loadError());
    // Registering the route again replaces the first answer, so the second load fails where the
    // first one worked.
    server.on("GET", "brand", FakeBackend::Reply::json(QJsonObject{{"message", "Mantenimiento"}}, 500));
    awaitTask(list.load());
    EXPECT_EQ(list.loadError(), QStringLiteral("Mantenimiento"));
    // The row is the one from the first read: a failed refresh reports its reason and leaves the
    // rows alone.
    EXPECT_EQ(list.rows().size(), 1);
}

TEST_F(HubTest, VisibleRoutesFollowRights)
{
    // The rights are not steps of one ladder: "product.update" opens the settings pages but
    // neither the list nor the labels, and "product.view" opens just those two. "product.create"
    // alone opens all ten, and a selling right opens none.
    const struct {
        QStringList rights;
        QStringList routes;
    } cases[] = {
        {{"product.view"}, {"list", "labels"}},
        {{"product.create"},
         {"list", "add", "prices", "labels", "variations", "priceGroups", "units", "categories", "brands", "warranties"}},
        {{"product.update"}, {"prices", "variations", "priceGroups", "units", "categories", "brands", "warranties"}},
        {{"sell.create"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rights.join(",").toStdString());
        // Replaces the session, so the routes have to be asked of the new one.
        grant(c.rights);
        EXPECT_EQ(routeNames(ProductHubView::visibleRoutes(*session)), c.routes);
    }
    grantAll();
    // grantAll() only stores the rights; the session made by the last grant() would still hold the
    // old ones.
    makeScreen();
    EXPECT_EQ(ProductHubView::visibleRoutes(*session).size(), 10);
}

TEST_F(HubTest, SidebarCollapsesAndNavigates)
{
    // Together these rights open nine of the ten routes, all but "add", which the button counts
    // below rely on.
    grant({"product.update", "product.view"});
    ProductHubView hub(*session);
    hub.resize(1100, 700);
    hub.show();
    EXPECT_EQ(hub.route(), ProductHubRoute::list);
    EXPECT_TRUE(qobject_cast<ProductsListView*>(hub.page()));
    // Settings closed: only the main rows.
    QStringList shown;
    for (QPushButton* b : hub.routeButtons())
        shown << b->property("hubRoute").toString();
    // The other five routes (price groups, units, categories, brands and warranties) belong to the
    // settings group and have no button while it is closed.
    EXPECT_EQ(shown, (QStringList{"list", "prices", "labels", "variations"}));
    hub.setCollapsed(true);
    // A collapsed sidebar shows every permitted route, even though the settings group is still
    // closed.
    EXPECT_EQ(hub.routeButtons().size(), 9);
    hub.setSettingsExpanded(true);
    hub.setCollapsed(false);
    // The full sidebar reaches the same nine once the group is open.
    EXPECT_EQ(hub.routeButtons().size(), 9);
    hub.setSettingsExpanded(false);

    QWidget* before = hub.page();
    // A page asked for while its group is closed is shown; the group stays closed.
    hub.setRoute(ProductHubRoute::units);
    EXPECT_NE(hub.page(), before);
    EXPECT_EQ(hub.page()->objectName(), "catalogSimpleList");
    EXPECT_FALSE(hub.settingsExpanded());
}

// The sidebar marks the page shown: a new product's editor is "Agregar
// producto" wherever it was opened from, and the entries open what they say.
// Its entries speak the chosen language.
TEST_F(HubTest, SidebarMarksThePageShownInTheChosenLanguage)
{
    grantAll();
    AppDatabase::shared().setMeta(QStringLiteral("products_full_ok"), QStringLiteral("1"));
    ProductHubView hub(*session);
    hub.resize(1100, 700);
    hub.show();
    // Finds the marked entry by its bold weight in the style sheet, so a change to how the sidebar
    // marks a page must be made here too. It returns a list so that two marks at once would fail
    // the comparison.
    const auto marked = [&hub] {
        QStringList out;
        for (QPushButton* b : hub.routeButtons()) {
            if (b->styleSheet().contains(QLatin1String("font-weight:600")))
                out << b->property("hubRoute").toString();
        }
        return out;
    };
    // Looks the button up afresh on each call instead of keeping pointers, since the sidebar may
    // rebuild its buttons. A route without a button gives null.
    const auto entry = [&hub](const char* route) {
        for (QPushButton* b : hub.routeButtons()) {
            if (b->property("hubRoute").toString() == QLatin1String(route))
                return b;
        }
        return static_cast<QPushButton*>(nullptr);
    };
    auto* list = qobject_cast<ProductsListView*>(hub.page());
    ASSERT_TRUE(list);
    EXPECT_EQ(marked(), QStringList{"list"});
    // Opened from the list's own button, not from the sidebar, yet the mark has to move to "add".
    QTest::mouseClick(list->findChild<QPushButton*>(QStringLiteral("newButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(list->controller().showEditor());
    ORBEL_TRY_COMPARE(marked(), QStringList{"add"});
    // The list page was already showing under the editor, so the entry has to close the editor to
    // open what it says.
    entry("list")->click();
    ORBEL_TRY_VERIFY(!list->controller().showEditor());
    ORBEL_TRY_COMPARE(marked(), QStringList{"list"});
    // Its own page: the editor opens at once, and leaving it for the list
    // marks the list.
    entry("add")->click();
    // The page may be a new widget, so the pointer is taken again inside the condition, which is
    // retried until the page and its editor are both there. From here on it refers to the page
    // shown now.
    ORBEL_TRY_VERIFY((list = qobject_cast<ProductsListView*>(hub.page())) && list->controller().showEditor());
    ORBEL_TRY_COMPARE(marked(), QStringList{"add"});
    list->controller().cancelEditor();
    ORBEL_TRY_COMPARE(marked(), QStringList{"list"});
    entry("add")->click();
    ORBEL_TRY_VERIFY(list->controller().showEditor());
    // The entry reopens the editor on the page already shown instead of putting a new one in its
    // place.
    EXPECT_EQ(hub.page(), list);

    hub.setSettingsExpanded(true);
    const QStringList spanish = {"Grupo de precios de venta", "Unidades", "Categorías", "Marcas", "Garantías"};
    for (const AppLang language : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(localeIdentifier(language).toStdString());
        // The language is set for the whole application, so Spanish is put back after the loop;
        // later tests compare Spanish texts.
        AppAppearance::shared().setLanguage(language);
        hub.setCollapsed(false);
        QStringList shown;
        for (QPushButton* b : hub.routeButtons())
            shown << b->text();
        // The same five labels are checked in each language; the last argument is true for Spanish
        // alone.
        EXPECT_TRUE(orbel::test::spanishTextsAmiss(shown, spanish, language == AppLang::es).isEmpty())
            << shown.join(u'|').toStdString();
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}

TEST_F(HubTest, VariationTemplatesValuesAndWrites)
{
    // Of the four values two are kept: "Rojo", and 42 read as text. The bare 7 is not an object
    // and the last has no name. The template without an id is dropped, and the one without a name
    // gets a default.
    server.on("GET", "variation-template", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{
        QJsonObject{{"id", "4"}, {"name", "Color"}, {"values", QJsonArray{QJsonObject{{"name", "Rojo"}}, 7,
                                                                          QJsonObject{{"name", 42}}, QJsonObject{{"id", 9}}}}},
        QJsonObject{{"name", "sin id"}},
        QJsonObject{{"id", 5}}}}}));
    server.on("PUT", "variation-template/:id", FakeBackend::Reply::json(QJsonObject{{"success", true}}));
    server.on("POST", "variation-template", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Ya existe"}}));
    CatalogVariationController page(*session);
    awaitTask(page.load());
    ASSERT_EQ(page.rows().size(), 2);
    EXPECT_EQ(page.rows()[0].id, 4);
    EXPECT_EQ(page.rows()[0].extra, "Rojo, 42");
    EXPECT_EQ(page.rows()[1].name, "Variación");

    page.select(page.rows()[0]);
    page.draftValue = QStringLiteral(" rojo ");
    page.addDraftValue();
    // The draft matches "Rojo" once trimmed and compared without case, so nothing is added, but
    // the field is cleared all the same.
    EXPECT_EQ(page.values, "Rojo, 42");
    EXPECT_TRUE(page.draftValue.isEmpty());
    // Values are kept as one comma-separated text, so a comma in the draft makes two of them.
    page.draftValue = QStringLiteral("S, M");
    page.addDraftValue();
    EXPECT_EQ(CatalogVariationController::valueParts(page.values), (QStringList{"Rojo", "42", "S", "M"}));
    // Removal does compare case, unlike adding: "s" takes nothing away, and the "S" below does.
    page.removeValue("s");
    EXPECT_EQ(CatalogVariationController::valueParts(page.values).size(), 4);
    page.removeValue("S");
    page.name = QStringLiteral(" Color ");
    awaitTask(page.save());
    // The name goes out with its spaces, unlike in the simple lists, and the values go out as an
    // array.
    EXPECT_EQ(server.requests("PUT", "variation-template/4").last().json(),
              (QJsonObject{{"name", " Color "}, {"variation_values", QJsonArray{"Rojo", "42", "M"}}}));
    EXPECT_EQ(page.note(), QStringLiteral("Plantilla actualizada."));
    EXPECT_FALSE(page.selected());

    page.startNew();
    page.name = QStringLiteral("Talla");
    // A name alone is not enough; the template needs a value as well.
    EXPECT_FALSE(page.canSave());
    page.values = QStringLiteral("S");
    awaitTask(page.save());
    EXPECT_EQ(page.note(), QStringLiteral("Ya existe"));
    // A refused save leaves the form filled in, whereas a successful one ended the selection
    // above.
    EXPECT_EQ(page.name, QStringLiteral("Talla"));

    // A list that cannot be read is reported, not shown as empty.
    server.on("GET", "variation-template", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    awaitTask(page.load());
    EXPECT_TRUE(page.loadError());
    // The dropped connection leaves the two rows of the first load in place.
    EXPECT_EQ(page.rows().size(), 2);
}

TEST_F(HubTest, PriceGroupsListAndCreate)
{
    // Loose entries, in order: a text id is read as 12, the bare text is skipped, 2.5 is cut to 2
    // and gets the default name, the number 5 becomes the name "5", and an array is no name, so
    // the default is used again.
    QJsonArray groups{QJsonObject{{"id", "12"}, {"name", "Mayoristas"}}, "x", QJsonObject{{"id", 2.5}},
                      QJsonObject{{"id", 3}, {"name", 5}}, QJsonObject{{"id", 4}, {"name", QJsonArray()}}};
    // Answers from the list as it is at each request, so the read after a create includes the
    // group that POST appended.
    server.on("GET", "selling-price-group", [&](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"data", groups}});
    });
    server.on("POST", "selling-price-group", [&](const FakeBackend::Request& request) {
        groups.append(QJsonObject{{"id", 9}, {"name", request.json()["name"]}});
        return FakeBackend::Reply::json(QJsonObject{{"success", true}});
    });
    SellingPriceGroupController page(*session);
    // Already true before the first load is asked for, so a page just built is not taken for an
    // empty list.
    EXPECT_TRUE(page.loading());
    awaitTask(page.load());
    EXPECT_FALSE(page.loading());
    QStringList names;
    for (const CatalogRow& row : page.rows())
        names << row.name + "#" + row.extra;
    EXPECT_EQ(names, (QStringList{"Mayoristas#12", "Grupo#2", "5#3", "Grupo#4"}));

    page.startCreate();
    page.name = QStringLiteral("\n\n");
    EXPECT_TRUE(page.canCreate());
    // The result says whether the group was created. The line breaks pass canCreate(), but
    // create() trims them, finds no name and sends nothing.
    EXPECT_FALSE(awaitTask(page.create()));
    EXPECT_EQ(server.requestCount("POST", "selling-price-group"), 0);
    page.name = QStringLiteral("  Personal ");
    EXPECT_TRUE(awaitTask(page.create()));
    EXPECT_EQ(server.requests("POST", "selling-price-group").last().json(), (QJsonObject{{"name", "Personal"}}));
    EXPECT_EQ(page.note(), QStringLiteral("Grupo creado."));
    // Appended by the POST handler, so it can only be here because create() read the list again.
    EXPECT_EQ(page.rows().last().name, "Personal");
    EXPECT_TRUE(page.name.isEmpty());

    // A stale success note does not close the form for a later empty name.
    page.name = QStringLiteral("\n");
    EXPECT_FALSE(awaitTask(page.create()));

    setOnline(false);
    page.name = QStringLiteral("Otro");
    // Returns false just as a refused name does; the note tells the user which it was.
    EXPECT_FALSE(awaitTask(page.create()));
    EXPECT_EQ(page.note(), QStringLiteral("Se necesita conexión."));

    server.on("GET", "selling-price-group", FakeBackend::Reply::json(QJsonObject{{"message", "Sin acceso"}}, 403));
    // The engine is still set offline, yet this read goes out and brings back the server's 403:
    // only the create is held back by the connection check.
    awaitTask(page.load());
    EXPECT_EQ(page.loadError(), QStringLiteral("Sin acceso"));
}

} // namespace cattest
