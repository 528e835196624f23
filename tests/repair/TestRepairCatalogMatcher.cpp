// Whole catalogue matching runs of the job sheet wizard against the
// catalogue routes: one creation per missing entry online, local-only
// entries offline or when the server refuses, every form of creation reply.
#include "backend/AuthSession.h"
#include "repair/RepairCatalogMatcher.h"
#include "repair/RepairEditorController.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/RepairCatalogShop.h"
#include "support/SignedInAccount.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::RepairCatalogShop;

namespace {

// These rows carry no "brand_id", so a model made here counts as belonging to every brand. The
// unnamed namespace keeps the helper apart from others of the same name in the test program.
QList<RepairOption> options(std::initializer_list<std::pair<qint64, const char*>> rows)
{
    QList<RepairOption> out;
    for (const auto& [id, name] : rows)
        out.append(RepairOption{id, QString::fromUtf8(name), QJsonObject{{"id", id}, {"name", QString::fromUtf8(name)}}});
    return out;
}

PanicIPhoneBridge::Exam phoneExam(const QString& productType, const QString& model, const QString& name = {})
{
    PanicIPhoneBridge::Exam exam;
    exam.productType = productType;
    exam.model = model;
    exam.deviceName = name;
    return exam;
}

// Asks the editor's own function for the id, so expectations follow the name and no hash has to be
// written into the tests.
qint64 localId(const char* name)
{
    return RepairEditorController::localOptionId(QString::fromUtf8(name));
}

} // namespace

// appendLocal is exercised without a server or an editor: it works on the list it is given and
// returns the id of the option to use.
TEST(RepairCatalogLocalOptions, AppendLocalReusesAFittingOption)
{
    QList<RepairOption> brands = options({{3, "Samsung"}});
    // The third argument supplies extra keys for the raw object. The id, the name and "local_only"
    // are added to them.
    const qint64 apple = RepairCatalogMatcher::appendLocal(brands, QStringLiteral("Apple"), QJsonObject{{"use_for_repair", 1}});
    EXPECT_EQ(apple, localId("Apple"));
    EXPECT_LT(apple, 0);
    ASSERT_EQ(brands.size(), 2);
    // The inner parentheses keep the commas of the braced object from being read as separate macro
    // arguments.
    EXPECT_EQ(brands[1].raw, (QJsonObject{{"use_for_repair", 1}, {"id", apple}, {"name", "Apple"}, {"local_only", true}}));
    // The name is compared in folded form, so "APPLE" gives back the id made for "Apple" and not
    // one hashed from the capitals. "samsung" likewise gives the server's id 3, and the list stays
    // at two.
    EXPECT_EQ(RepairCatalogMatcher::appendLocal(brands, QStringLiteral("APPLE")), apple);
    EXPECT_EQ(RepairCatalogMatcher::appendLocal(brands, QStringLiteral("samsung")), 3);
    EXPECT_EQ(brands.size(), 2);
}

// Joins a fake server, a signed-in session, an editor and the matcher that works on that editor.
// The tests give the editor lists, run the matcher once and read the choices back from the editor.
class RepairCatalogMatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with the
        // pointers below still null.
        ASSERT_TRUE(server.isListening());
        // The account is signed in before the session is constructed. A later check expects this
        // token on the brand request.
        ASSERT_TRUE(orbel::test::signInAccount(server, QStringLiteral("tok-catalogo")));
        session = std::make_unique<AuthSession>();
        editor = std::make_unique<RepairEditorController>(*session);
        matcher = std::make_unique<RepairCatalogMatcher>(*editor);
    }
    // The matcher refers to the editor, so it goes first. Connectivity is reported as restored
    // because the sync engine is shared by the whole process and one test here leaves it offline
    // at some point.
    void TearDown() override
    {
        matcher.reset();
        editor.reset();
        SyncEngine::shared().monitor()->deliver(true);
    }

    // Puts the shop's rows into the editor and so drops whatever an earlier run appended. Loops
    // call it before each case for that reason.
    void setLists(const RepairCatalogShop& shop)
    {
        editor->setBrands(RepairEditorController::opts(shop.brandArray()));
        editor->setDevices(RepairEditorController::opts(shop.deviceArray()));
        editor->setModels(RepairEditorController::opts(shop.modelArray()));
    }
    // Adds up the three creation routes, so 0 proves that a run created nothing on the server.
    // Reads are not counted.
    int posts() const
    {
        return server.requestCount("POST", "brand") + server.requestCount("POST", "taxonomy")
            + server.requestCount("POST", "device-model");
    }

    // Declared first and therefore destroyed last, after the objects that send requests to it.
    FakeBackend server;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<RepairEditorController> editor;
    std::unique_ptr<RepairCatalogMatcher> matcher;
};

TEST_F(RepairCatalogMatcherTest, OnlineCreatesOnePostPerMissingEntry)
{
    // Nothing here fits the exam: there is no brand, the only device type is a catch-all, and the
    // model of the right name belongs to brand 5.
    RepairCatalogShop shop(server, {}, {QJsonObject{{"id", 4}, {"name", "Otros"}}},
                           {QJsonObject{{"id", 20}, {"name", "iPhone 15 Pro"}, {"brand_id", 5}}});
    setLists(shop);
    // A model chosen beforehand does not stop the run: the model is still looked for and posted.
    editor->setModel(99);
    awaitTask(matcher->matchOrCreateCatalog(phoneExam("iPhone16,1", "iPhone 15 Pro", "Ana")));

    // The counts are fatal checks because first() needs a request to return.
    ASSERT_EQ(server.requestCount("POST", "brand"), 1);
    EXPECT_EQ(server.requests("POST", "brand").first().json(), (QJsonObject{{"name", "Apple"}, {"use_for_repair", 1}}));
    EXPECT_EQ(server.requests("POST", "brand").first().bearerToken(), QStringLiteral("tok-catalogo"));
    ASSERT_EQ(server.requestCount("POST", "taxonomy"), 1);
    EXPECT_EQ(server.requests("POST", "taxonomy").first().json(),
              (QJsonObject{{"name", "iPhone"}, {"category_type", "device"}, {"type", "device"}}));
    // The model of another brand is no candidate: a model of this brand is made.
    ASSERT_EQ(server.requestCount("POST", "device-model"), 1);
    // The shop chooses the new ids, so they are read back from the editor. Positive values show
    // server entries, as local ones are negative.
    const qint64 brand = editor->brand();
    const qint64 device = editor->device();
    EXPECT_GT(brand, 0);
    EXPECT_GT(device, 0);
    // The model's body carries the ids of the brand and device type, so both must be settled
    // before the model is created.
    EXPECT_EQ(server.requests("POST", "device-model").first().json(),
              (QJsonObject{{"name", "iPhone 15 Pro"}, {"brand_id", brand}, {"device_id", device}}));
    // The existing model has id 20, so a larger id means that row was not reused.
    EXPECT_GT(editor->model(), 20);
    EXPECT_EQ(editor->brands().last().name, "Apple");
    EXPECT_EQ(editor->devices().size(), 2); // merged from the taxonomy, not appended twice
    // The taxonomy was read before matching and again after the device type was made.
    EXPECT_EQ(server.requestCount("GET", "taxonomy"), 2);

    // A second run finds everything and sends nothing.
    server.clearRequests();
    awaitTask(matcher->matchOrCreateCatalog(phoneExam("iPhone16,1", "iPhone 15 Pro", "Ana")));
    EXPECT_EQ(posts(), 0);
    EXPECT_EQ(editor->brand(), brand);
}

TEST_F(RepairCatalogMatcherTest, CreationRepliesGiveTheirIdInEveryForm)
{
    // The device type and the model already fit, which leaves the brand as the one entry to
    // create. The model has no "brand_id", so it stays a candidate whatever id the brand ends up
    // with.
    RepairCatalogShop shop(server, {}, {QJsonObject{{"id", 8}, {"name", "iPhone"}}},
                           {QJsonObject{{"id", 30}, {"name", "iPhone 15 Pro"}}});
    // The id may be a number or text, and "data" may be an object or a list. In the list case the
    // row is called "Otra", yet the option keeps the name that was asked for. A reply without an
    // id is treated like a refusal and gives a local option.
    const struct {
        const char* what;
        QJsonObject reply;
        qint64 id;
        const char* name;
    } cases[] = {
        {"data object", QJsonObject{{"data", QJsonObject{{"id", 12}, {"name", "Apple"}}}}, 12, "Apple"},
        {"top-level text id", QJsonObject{{"id", "12"}}, 12, "Apple"},
        {"data list", QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 12}, {"name", "Otra"}}}}}, 12, "Apple"},
        {"no id", QJsonObject{{"success", true}}, localId("Apple"), "Apple"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setLists(shop);
        // Replaces the shop's brand route with the reply under test. The shop's own rows stay
        // unchanged, so every case starts without a brand.
        server.on("POST", "brand", FakeBackend::Reply::json(c.reply));
        awaitTask(matcher->matchOrCreateCatalog(phoneExam("iPhone16,1", "iPhone 15 Pro")));
        EXPECT_EQ(editor->brand(), c.id);
        // One row shows that the created brand was appended once, in whichever form the reply
        // came.
        ASSERT_EQ(editor->brands().size(), 1);
        EXPECT_EQ(editor->brands().first().name, QString::fromUtf8(c.name));
        EXPECT_EQ(editor->device(), 8);
        EXPECT_EQ(editor->model(), 30);
    }
    // An id the list already holds appends nothing.
    setLists(shop);
    // "Manzana" does not match "Apple", so the brand is posted. The reply names id 12, which is
    // already listed: that row is selected and keeps its own name.
    editor->setBrands(options({{12, "Manzana"}}));
    server.on("POST", "brand", FakeBackend::Reply::json(QJsonObject{{"id", 12}}));
    awaitTask(matcher->matchOrCreateCatalog(phoneExam("iPhone16,1", "iPhone 15 Pro")));
    EXPECT_EQ(editor->brand(), 12);
    EXPECT_EQ(editor->brands().size(), 1);
    EXPECT_EQ(editor->brands().first().name, "Manzana");
}

TEST_F(RepairCatalogMatcherTest, OfflineAndRefusedEntriesBecomeLocalOnly)
{
    // From here the matcher treats the server as out of reach, although the fake server is still
    // listening.
    SyncEngine::shared().monitor()->deliver(false);
    // An empty exam still gives names to work with: the brand Apple, the type iPhone and, as the
    // last fallback, the model iPhone.
    awaitTask(matcher->matchOrCreateCatalog(phoneExam("", "")));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(editor->brand(), localId("Apple"));
    EXPECT_EQ(editor->device(), localId("iPhone"));
    // The model has the same id as the device type because the id depends on the name alone. They
    // do not clash, as each sits in its own list.
    EXPECT_EQ(editor->model(), localId("iPhone"));
    ASSERT_EQ(editor->models().size(), 1);
    // Local brand and device ids are not written into the model's row. It gets 0 instead, which
    // lets the model be offered under every brand.
    EXPECT_EQ(editor->models().first().raw.value("brand_id"), 0);
    EXPECT_EQ(editor->models().first().raw.value("device_id"), 0);
    EXPECT_EQ(editor->models().first().raw.value("local_only"), true);
    // Again: the local options are found by name, nothing is added.
    awaitTask(matcher->matchOrCreateCatalog(phoneExam("", "")));
    // One brand, one device type and one model: the second run added none.
    EXPECT_EQ(editor->brands().size() + editor->devices().size() + editor->models().size(), 3);

    // Server brand and device known, model missing: no request, ids in its row.
    editor->setBrands(options({{3, "Apple"}}));
    editor->setDevices(options({{8, "iPhone"}}));
    editor->setModels(options({{40, "Galaxy"}}));
    // Replaces the models with a single one of brand 5, so after the run two entries mean exactly
    // one was appended.
    editor->setModels({RepairOption{41, "Galaxy S21", QJsonObject{{"id", 41}, {"brand_id", 5}}}});
    awaitTask(matcher->matchOrCreateCatalog(phoneExam("iPhone16,1", "iPhone 15 Pro")));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(editor->brand(), 3);
    EXPECT_EQ(editor->device(), 8);
    ASSERT_EQ(editor->models().size(), 2);
    // Known server ids for brand and device type are not enough: offline, the new model still gets
    // a local, negative id.
    EXPECT_LT(editor->model(), 0);
    EXPECT_EQ(editor->models().last().raw.value("brand_id"), 3);
    EXPECT_EQ(editor->models().last().raw.value("device_id"), 8);

    // Online, but the server refuses: local options, one attempt each.
    SyncEngine::shared().monitor()->deliver(true);
    // Empties all three lists, so the local options from the offline runs cannot be matched again.
    editor->setBrands({});
    editor->setDevices({});
    editor->setModels({});
    server.on("POST", "brand", FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 500));
    server.on("POST", "taxonomy", FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 500));
    // Reading the taxonomy fails as well, so no device type can come in through a reread.
    server.on("GET", "taxonomy", FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 500));
    awaitTask(matcher->matchOrCreateCatalog(phoneExam("iPhone16,1", "iPhone 15 Pro")));
    // A refusal is not retried within the run: one request for the brand, one for the device type,
    // then the local option.
    EXPECT_EQ(server.requestCount("POST", "brand"), 1);
    EXPECT_EQ(server.requestCount("POST", "taxonomy"), 1);
    // A local brand or device means no model request.
    EXPECT_EQ(server.requestCount("POST", "device-model"), 0);
    EXPECT_LT(editor->brand(), 0);
    EXPECT_LT(editor->device(), 0);
    EXPECT_LT(editor->model(), 0);
}

TEST_F(RepairCatalogMatcherTest, ACatchAllDeviceTypeIsReplacedByTheExamsType)
{
    // The brand and the model fit from the start. Only the type is in question, as "Otro" is no
    // match for an iPhone.
    RepairCatalogShop shop(server, {QJsonObject{{"id", 1}, {"name", "Apple"}}}, {QJsonObject{{"id", 9}, {"name", "Otro"}}},
                           {QJsonObject{{"id", 30}, {"name", "iPhone 15 Pro"}}});
    setLists(shop);
    // The server answers the creation with its catch-all entry.
    server.on("POST", "taxonomy", FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 9}, {"name", "Otro"}}}}));
    awaitTask(matcher->matchOrCreateCatalog(phoneExam("iPhone16,1", "iPhone 15 Pro")));
    // The reply's id 9 is turned down because its name is the catch-all. The choice becomes a
    // local "iPhone" option, appended after "Otro".
    EXPECT_EQ(editor->device(), localId("iPhone"));
    EXPECT_EQ(editor->devices().last().name, "iPhone");
    // The local device type does not stop an existing model from being matched by name.
    EXPECT_EQ(editor->model(), 30);
}

TEST_F(RepairCatalogMatcherTest, ModelsOfferedForABrand)
{
    // One rule for the model select and the matcher's candidates: a model
    // whose "brand_id" is absent, unreadable or 0 belongs to every brand.
    const auto model = [](qint64 id, const QJsonValue& brandId) {
        QJsonObject raw{{"id", id}, {"name", QStringLiteral("Modelo %1").arg(id)}};
        if (!brandId.isUndefined())
            raw.insert("brand_id", brandId);
        return RepairOption{id, raw.value("name").toString(), raw};
    };
    // Models 1 and 2 name brand 5 as a number and as text, model 6 names brand 7, and the other
    // four name no usable brand.
    editor->setModels({model(1, 5), model(2, "5"), model(3, QJsonValue::Undefined), model(4, 0), model(5, "abc"),
                       model(6, 7), model(7, QJsonValue::Null)});
    // Asks the editor anew on each call, so the result follows the brand selected at that moment.
    const auto offered = [this] {
        QList<qint64> ids;
        for (const RepairOption& o : editor->modelsForBrand())
            ids.append(o.id);
        return ids;
    };
    editor->setBrand(5);
    // The text "5" counts as brand 5, and only model 6 is left out. The order is that of the full
    // list.
    EXPECT_EQ(offered(), (QList<qint64>{1, 2, 3, 4, 5, 7}));
    editor->setBrand(0);
    // With no brand chosen the models of a known brand disappear: 1, 2 and 6 are missing and only
    // those open to every brand remain.
    EXPECT_EQ(offered(), (QList<qint64>{3, 4, 5, 7}));
}
