// The new job sheet wizard's widgets offscreen: the hub opens and closes it,
// "Siguiente" and the save show their messages and move between steps, the
// pages follow the choices, the secrets are hidden until revealed, and a
// save stores the sheet and closes the wizard.
#include "RepairFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "repair/OrbelRepairSelect.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairEditorView.h"
#include "repair/RepairListController.h"
#include "repair/RepairListView.h"
#include "repair/RepairPayButton.h"
#include "repair/RepairTagField.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "support/SignedInAccount.h"
#include "ui/AppAppearance.h"
#include "ui/L10n.h"
#include "ui/OrbelCalendarField.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace repairtest {

namespace {

template <typename T>
T* child(QWidget* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

void storeMetadata()
{
    const QJsonObject metadata{
        {"locations", QJsonArray{QJsonObject{{"id", 1}, {"name", "Tienda Central"}}}},
        {"statuses", QJsonArray{QJsonObject{{"id", 2}, {"name", "Recibido"}}}},
        {"models", QJsonArray{QJsonObject{{"id", 12}, {"name", "iPhone 13"}, {"repair_checklist", "Pantalla,Cámara"}}}}};
    AppDatabase::shared().setMeta(QStringLiteral("repair_metadata"),
                                  QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)));
}

} // namespace

using EditorViewTest = RepairFixture;

TEST_F(EditorViewTest, HubShowsTheWizardForNewAndCloseReturnsToTheList)
{
    orbel::test::grantAllRights();
    storeMany(2);
    AuthSession session;
    AppNav nav;
    RepairListView hub(*vm, session, nav);
    hub.resize(1280, 820);
    hub.show();
    auto* content = child<QStackedWidget>(&hub, "repairContent");
    QTest::mouseClick(child<QPushButton>(&hub, "newButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(qobject_cast<RepairEditorView*>(content->currentWidget()) != nullptr);
    auto* wizard = qobject_cast<RepairEditorView*>(content->currentWidget());
    EXPECT_EQ(child<QLabel>(wizard, "editorTitle")->text(), QStringLiteral("Nueva hoja de trabajo"));
    EXPECT_EQ(child<QLabel>(wizard, "editorSubtitle")->text(), QStringLiteral("Paso 1 de 4 · Cliente y servicio"));
    // Values typed, then "Cerrar": nothing stored, the list is back.
    wizard->controller()->setSerial(QStringLiteral("ABC"));
    QPointer<RepairEditorView> gone = wizard;
    QTest::mouseClick(child<QAbstractButton>(wizard, "editorCloseButton"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(gone.isNull());
    EXPECT_FALSE(hub.controller()->showEditor());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool")), 0);
}

TEST_F(EditorViewTest, StepsMessagesAndTheSaveInTheWidgets)
{
    storeMetadata();
    setOnline(false);
    AuthSession session;
    int done = 0;
    RepairEditorView view(session, [&done] { ++done; });
    view.resize(1180, 820);
    view.show();
    RepairEditorController& c = *view.controller();
    ORBEL_TRY_COMPARE(c.location(), 1);
    auto* banner = child<QWidget>(&view, "editorErrorBanner");
    auto* bannerText = child<QLabel>(&view, "editorErrorText");
    auto* next = child<QAbstractButton>(&view, "editorNextButton");
    auto* save = child<QAbstractButton>(&view, "editorSaveButton");
    auto* back = child<QAbstractButton>(&view, "editorBackButton");
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(save->isVisible());

    // No customer in the store: "Siguiente" names what is missing.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(bannerText->text(), QStringLiteral("Falta: Cliente, IMEI / número de serie."));
    EXPECT_EQ(c.step(), 0);
    QTest::mouseClick(child<QAbstractButton>(&view, "editorErrorClose"), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());

    // The last tab opens at once; the save there goes back to the first gap.
    QTest::mouseClick(child<QAbstractButton>(&view, "stepTab3"), Qt::LeftButton);
    EXPECT_EQ(child<QStackedWidget>(&view, "editorPages")->currentWidget()->objectName(), QStringLiteral("deliveryPage"));
    EXPECT_TRUE(save->isVisible());
    EXPECT_FALSE(next->isVisible());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(bannerText->text(), QStringLiteral("No se puede guardar. Complete: Cliente, IMEI / número de serie."));
    EXPECT_EQ(child<QStackedWidget>(&view, "editorPages")->currentWidget()->objectName(), QStringLiteral("customerPage"));

    // Service types: the address shows away from the workshop and keeps its text.
    auto* address = child<QWidget>(&view, "addressField");
    EXPECT_FALSE(address->isVisible());
    QTest::mouseClick(child<QAbstractButton>(&view, "serviceButton_on_site"), Qt::LeftButton);
    EXPECT_EQ(c.service(), QStringLiteral("on_site"));
    EXPECT_TRUE(address->isVisible());
    QTest::keyClicks(qobject_cast<QLineEdit*>(address), QStringLiteral("Calle 50"));
    QTest::mouseClick(child<QAbstractButton>(&view, "serviceButton_carry_in"), Qt::LeftButton);
    EXPECT_FALSE(address->isVisible());
    EXPECT_EQ(c.address(), QStringLiteral("Calle 50"));

    c.selectContact(POSCustomer{55, QStringLiteral("Eva Ríos"), {}, QStringLiteral("customer"), false});
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(child<QLabel>(&view, "editorSubtitle")->text(), QStringLiteral("Paso 2 de 4 · Equipo e inspección"));
    EXPECT_FALSE(banner->isVisible());
    // The device page: no checklist until a model with one is chosen.
    EXPECT_TRUE(child<QLabel>(&view, "checklistEmpty")->isVisible());
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(bannerText->text(), QStringLiteral("Conecte el iPhone o escriba el IMEI / número de serie."));
    QTest::keyClicks(child<QLineEdit>(&view, "serialField"), QStringLiteral("SN-778899"));
    EXPECT_EQ(c.serial(), QStringLiteral("SN-778899"));
    child<OrbelRepairSelect>(&view, "modelSelect")->choose(12);
    ORBEL_TRY_COMPARE(view.findChildren<QWidget*>(QStringLiteral("checklistItem")).size(), 2);
    auto* damaged = view.findChildren<QWidget*>(QStringLiteral("checklistItem")).first()
                        ->findChild<QAbstractButton*>(QStringLiteral("inspectionChoice_no"));
    QTest::mouseClick(damaged, Qt::LeftButton);
    EXPECT_EQ(c.checklist().value(QStringLiteral("Pantalla")), QStringLiteral("no"));
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(c.step(), 2);

    // The secrets are hidden until their eye is pressed.
    auto* password = child<QLineEdit>(&view, "passwordField");
    auto* pattern = child<QLineEdit>(&view, "patternField");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pattern->echoMode(), QLineEdit::Password);
    QTest::keyClicks(password, QStringLiteral("4321"));
    EXPECT_EQ(c.password(), QStringLiteral("4321"));
    password->findChild<QAction*>(QStringLiteral("passwordReveal"))->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(pattern->echoMode(), QLineEdit::Password);

    QTest::mouseClick(next, Qt::LeftButton);
    // A cost the amount reader refuses, or one below 0, stays as typed and
    // blocks the save with its reason; it is never saved as another cost.
    auto* cost = child<QLineEdit>(&view, "costField");
    for (const char* refused : {"1.500", "-5"}) {
        SCOPED_TRACE(refused);
        cost->clear();
        QTest::keyClicks(cost, QString::fromLatin1(refused));
        EXPECT_EQ(cost->text(), QString::fromLatin1(refused));
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_EQ(done, 0);
        EXPECT_EQ(bannerText->text(), QStringLiteral("El costo estimado no es un número válido."));
    }
    cost->clear();
    QTest::keyClicks(cost, QLocale().toString(12.5, 'f', 1));
    EXPECT_DOUBLE_EQ(c.cost(), 12.5);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_taller WHERE id < 0 AND job_no LIKE 'OFF-%'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='repair_create'")), 1);
}

} // namespace repairtest

namespace repairtest {

// A step carries its check once it has been left with its fields valid; a step
// opens at its top, whatever the page before was scrolled to; "Anterior" is
// teal like "Siguiente"; a note's placeholder starts where typed text does.
TEST_F(EditorViewTest, StepsOpenAtTheTopAndAreCheckedOnceLeftValid)
{
    storeMetadata();
    setOnline(false);
    AuthSession session;
    RepairEditorView view(session, [] {});
    view.resize(1100, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    RepairEditorController& c = *view.controller();
    ORBEL_TRY_VERIFY(c.location() == 1 && c.status() > 0);
    const auto ready = [&](int step) {
        return child<QAbstractButton>(&view, QStringLiteral("stepTab%1").arg(step).toLatin1().constData())
            ->property("stepReady")
            .toBool();
    };
    // On opening no step is done, the open one included however complete.
    for (int step = 0; step < 4; ++step)
        EXPECT_FALSE(ready(step)) << step;

    c.setContact(9);
    c.setStep(2);
    ORBEL_TRY_VERIFY(!ready(2) && ready(0));
    EXPECT_FALSE(ready(1)) << "never opened";
    EXPECT_FALSE(ready(3));
    auto* scroll = child<QScrollArea>(&view, "editorScroll");
    QApplication::processEvents();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page must scroll for this check";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    c.setStep(3);
    ORBEL_TRY_VERIFY(ready(2));
    EXPECT_FALSE(ready(3));
    QApplication::processEvents();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);

    auto* back = child<RepairPayButton>(&view, "editorBackButton");
    auto* next = child<RepairPayButton>(&view, "editorNextButton");
    EXPECT_EQ(back->color(), next->color());
}

// On the first step "Anterior" cannot be pressed and looks it: grey, not a
// dimmed teal that read as live on the dark page.
TEST_F(EditorViewTest, ADeadAnteriorIsGreyInEitherScheme)
{
    storeMetadata();
    setOnline(false);
    AppAppearance::installOnApplication();
    AuthSession session;
    RepairEditorView view(session, [] {});
    view.resize(1100, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* back = child<QWidget>(&view, "editorBackButton");
    ASSERT_FALSE(back->isEnabled());
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        EXPECT_TRUE(orbel::test::looksDisabled(back));
    }
    orbel::test::restoreAppearance();
}

// The step's number disc opens its tab and the "Siguiente" chevron follows its
// word, at the reading start and end of either direction.
TEST_F(EditorViewTest, StepDiscLeadsAndNextChevronTrailsInBothDirections)
{
    storeMetadata();
    setOnline(false);
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
        const bool rtl = direction == Qt::RightToLeft;
        AuthSession session;
        RepairEditorView view(session, [] {});
        view.setLayoutDirection(direction);
        view.resize(1100, 560);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();

        // The disc is a shade off the tab's fill, beside (not under) its digit.
        auto* tab = child<QAbstractButton>(&view, "stepTab2");
        const QImage tabPicture = tab->grab().toImage();
        const qreal ratio = tabPicture.devicePixelRatio();
        const auto at = [&](int x, int y) { return tabPicture.pixelColor(int(x * ratio), int(y * ratio)); };
        const int mid = tab->height() / 2;
        const int discSide = rtl ? tab->width() - 23 + 7 : 23 - 7;
        const int farSide = rtl ? 23 - 7 : tab->width() - 23 + 7;
        const QColor fill = at(tab->width() / 2, 4);
        EXPECT_NE(at(discSide, mid), fill);
        EXPECT_EQ(at(farSide, mid), fill);

        // The chevron's columns: where the button differs from itself with another symbol.
        auto* next = child<RepairPayButton>(&view, "editorNextButton");
        const QImage with = next->grab().toImage();
        next->setSymbol(QStringLiteral("checkmark"));
        const QImage without = next->grab().toImage();
        next->setSymbol(QStringLiteral("chevron.right"));
        int first = with.width(), last = -1;
        for (int x = 0; x < with.width(); ++x)
            for (int y = 0; y < with.height(); ++y)
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_GE(last, 0);
        if (rtl)
            EXPECT_LT(last, with.width() / 2);
        else
            EXPECT_GT(first, with.width() / 2);
    }
}

// The IMEI and the cost are the program's field, in the interface's font and
// as tall as the selects of their pages.
TEST_F(EditorViewTest, TypedFieldsAreAsTallAsTheSelectsBesideThem)
{
    storeMetadata();
    setOnline(false);
    AuthSession session;
    RepairEditorView view(session, [] {});
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const struct {
        int step;
        const char* field;
        const char* select;
    } pairs[] = {{1, "serialField", "brandSelect"}, {3, "costField", "statusSelect"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.field);
        view.controller()->setStep(pair.step);
        auto* field = child<QLineEdit>(&view, pair.field);
        auto* select = child<QWidget>(&view, pair.select);
        ORBEL_TRY_VERIFY(field->isVisible() && select->isVisible());
        EXPECT_TRUE(field->inherits("OrbelLineEdit"));
        EXPECT_EQ(field->height(), select->height());
        EXPECT_FALSE(QFontInfo(field->font()).fixedPitch());
    }
    // The delivery row is level: its four fields start and end on one line,
    // under captions on one line in one face.
    view.controller()->setStep(3);
    QList<QWidget*> row;
    for (const char* name : {"statusSelect", "deliveryField", "costField", "techSelect"})
        row << child<QWidget>(&view, name);
    ORBEL_TRY_VERIFY(row.first()->isVisible());
    QApplication::processEvents();
    const auto top = [&view](QWidget* w) { return w->mapTo(&view, QPoint(0, 0)).y(); };
    for (QWidget* w : row) {
        EXPECT_EQ(top(w), top(row.first())) << w->objectName().toStdString();
        EXPECT_EQ(w->height(), row.first()->height()) << w->objectName().toStdString();
    }
    const auto caption = [&view](const char* key) {
        for (QLabel* label : view.findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == L10n::t(QString::fromLatin1(key)))
                return label;
        }
        return static_cast<QLabel*>(nullptr);
    };
    // The date whole, never cut with "…".
    auto* delivery = qobject_cast<OrbelCalendarField*>(row.at(1));
    ASSERT_TRUE(delivery);
    EXPECT_FALSE(delivery->shownDateText().endsWith(QChar(0x2026))) << delivery->shownDateText().toStdString();
    QLabel* status = caption("rw.status");
    QLabel* deliveryCaption = caption("rw.deliveryDate");
    ASSERT_TRUE(status && deliveryCaption);
    EXPECT_EQ(top(deliveryCaption), top(status));
    EXPECT_EQ(deliveryCaption->font(), status->font());
}

// The technician's comment is a rounded box like the three diagnosis boxes,
// not a square stock one: corners, outline and fill drawn alike.
TEST_F(EditorViewTest, TheCommentBoxIsDrawnLikeTheDiagnosisBoxes)
{
    storeMetadata();
    setOnline(false);
    AppAppearance::installOnApplication();
    AuthSession session;
    RepairEditorView view(session, [] {});
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto picture = [&view](int step, const char* name) {
        view.controller()->setStep(step);
        auto* box = child<QWidget>(&view, name);
        if (!box)
            return QImage();
        EXPECT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }));
        QApplication::processEvents();
        return view.grab(QRect(box->mapTo(&view, QPoint(0, 0)), box->size())).toImage().convertToFormat(QImage::Format_RGB32);
    };
    for (const orbel::test::ScreenLook& look : {orbel::test::kScreenLooks[0], orbel::test::kScreenLooks[2]}) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        const QImage diagnosis = picture(2, "defectsField");
        const QImage comment = picture(3, "commentField");
        ASSERT_FALSE(diagnosis.isNull() || comment.isNull());
        const struct {
            const char* where;
            QPoint diagnosis;
            QPoint comment;
        } spots[] = {{"corner", {1, 1}, {1, 1}},
                     {"far corner", {diagnosis.width() - 2, diagnosis.height() - 2}, {comment.width() - 2, comment.height() - 2}},
                     {"edge", {diagnosis.width() / 2, 0}, {comment.width() / 2, 0}},
                     {"fill", {diagnosis.width() / 2, diagnosis.height() - 8}, {comment.width() / 2, comment.height() - 8}}};
        for (const auto& spot : spots)
            EXPECT_EQ(comment.pixelColor(spot.comment).name().toStdString(),
                      diagnosis.pixelColor(spot.diagnosis).name().toStdString())
                << spot.where;
    }
    orbel::test::restoreAppearance();
}

// The placeholder and the first typed letter start at the same x, in both
// reading directions.
TEST(RepairTagFieldLook, PlaceholderStartsWhereTypedTextStarts)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
        QWidget window;
        window.setLayoutDirection(direction);
        window.resize(420, 140);
        // Each direction with a text of its own script, as the program shows them.
        const QString words = direction == Qt::LeftToRight ? QStringLiteral("Escriba") : QStringLiteral("اكتب ملاحظة");
        auto* field = new RepairTagField(QString(), {}, words, 100, &window);
        field->setGeometry(10, 10, 400, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        const auto inkEdge = [&] {
            const QImage picture = field->grab().toImage();
            const QRgb ground = picture.pixel(picture.width() / 2, picture.height() - 12);
            int edge = -1;
            for (int x = 3; x < picture.width() - 3; ++x) {
                for (int y = 8; y < 34; ++y) {
                    if (qGray(picture.pixel(x, y)) + 40 < qGray(ground) || qGray(picture.pixel(x, y)) > qGray(ground) + 40) {
                        if (direction == Qt::LeftToRight && edge < 0)
                            edge = x;
                        if (direction == Qt::RightToLeft)
                            edge = x;
                        break;
                    }
                }
            }
            return edge;
        };
        const int placeholder = inkEdge();
        field->setText(words);
        QApplication::processEvents();
        const int typed = inkEdge();
        ASSERT_GE(placeholder, 0);
        EXPECT_EQ(field->layoutDirection(), direction);
        EXPECT_NEAR(placeholder, typed, 1);
    }
}

} // namespace repairtest

namespace repairtest {

// The customer step by the keyboard alone: a typed name that picked no one
// does not pass "Siguiente" under the customer chosen before it; Down and
// Return pick from the results as at the counter.
TEST_F(EditorViewTest, TheCustomerIsPickedByKeyboardAndATypedNameAloneIsNoCustomer)
{
    storeMetadata();
    setOnline(false);
    AppDatabase::shared().upsertContact(LocalContact{1, QStringLiteral("Cliente General"), QStringLiteral("customer"), {}, 0, 0, true},
                                        std::nullopt);
    AppDatabase::shared().upsertContact(LocalContact{3, QStringLiteral("Marta Ruiz"), QStringLiteral("customer"), {}, 0, 0, false},
                                        std::nullopt);
    AppDatabase::shared().upsertContact(LocalContact{4, QStringLiteral("Mario Pérez"), QStringLiteral("customer"), {}, 0, 0, false},
                                        std::nullopt);
    AuthSession session;
    RepairEditorView view(session, [] {});
    view.resize(1180, 820);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    RepairEditorController& c = *view.controller();
    ORBEL_TRY_COMPARE(c.location(), 1);
    ORBEL_TRY_COMPARE(c.contact(), 1);
    auto* field = child<QLineEdit>(&view, "customerField");
    auto* next = child<QAbstractButton>(&view, "editorNextButton");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Marta"));
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(c.step(), 0);
    EXPECT_TRUE(child<QLabel>(&view, "editorErrorText")->text().startsWith(QStringLiteral("Falta: Cliente")))
        << child<QLabel>(&view, "editorErrorText")->text().toStdString();

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(c.contact(), 3);
    EXPECT_EQ(field->text(), QStringLiteral("Marta Ruiz"));
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(c.step(), 1);
}

} // namespace repairtest
