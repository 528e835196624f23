// The screen atlas over a hostile shop: the server's texts carry markup and
// its data names local files, holds absurd amounts and spoofs names; every
// screen shows them as plain, harmless text.
#include "ScreenAtlasFixture.h"

#include "AppTestSupport.h"

#include "ui/AppNav.h"
#include "app/HelpOrbelView.h"
#include "app/MainShellController.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/OrbelSplashView.h"
#include "app/RootView.h"
#include "app/AboutOrbelView.h"
#include "backend/AppSection.h"
#include "backend/AuthService.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "platform/SecretStore.h"
#include "repair/OrbelRepairSelect.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairEditorView.h"
#include "repair/RepairListView.h"
#include "repair/RepairPopover.h"
#include "repair/RepairTagField.h"
#include "catalog/ProductHubRoute.h"
#include "catalog/ProductHubView.h"
#include "catalog/ProductsController.h"
#include "catalog/ProductsListView.h"
#include "pos/CartLineEditor.h"
#include "contacts/ContactEditorSheet.h"
#include "pos/CounterController.h"
#include "pos/MultiplePaySheet.h"
#include "pos/POSView.h"
#include "purchases/PurchaseCreateView.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/ReplyFilter.h"
#include "support/ScreenChecks.h"
#include "support/devserver/DevShop.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/DocumentFilterSheet.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "reports/ReportsController.h"
#include "reports/ReportsHubView.h"
#include "ui/OrbelSelect.h"
#include "ui/SheetPresenter.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QDialog>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>
#include <QElapsedTimer>
#include <QLayout>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <chrono>
#include <thread>
#include <atomic>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::ScreenFinding;
using orbel::test::awaitTask;
using namespace atlastest;

namespace {

// ---- texts from the server are never markup ------------------------------------

// The hostile part every name, note and reference of the shop ends with: bold
// markup and a picture of this computer.
const QString kHostile = QStringLiteral(R"( <b>Ω</b><img src="/usr/share/pixmaps/debian-logo.png">)");

// Every JSON reply's names, notes and references end with kHostile.
void makeTextsHostile(const FakeBackend::Request&, FakeBackend::Reply& reply)
{
    static const QSet<QString> keys = {
        QStringLiteral("name"), QStringLiteral("first_name"), QStringLiteral("last_name"),
        QStringLiteral("supplier_business_name"), QStringLiteral("business_name"), QStringLiteral("product_name"),
        QStringLiteral("ref_no"), QStringLiteral("invoice_no"), QStringLiteral("expense_title"),
        QStringLiteral("additional_notes"), QStringLiteral("staff_note"), QStringLiteral("sell_note"),
        QStringLiteral("note"), QStringLiteral("notes"), QStringLiteral("display_name"), QStringLiteral("title"),
        QStringLiteral("category_name"), QStringLiteral("location_name"), QStringLiteral("customer_name"),
        QStringLiteral("contact_name"), QStringLiteral("user_full_name"), QStringLiteral("job_sheet_no"),
        QStringLiteral("comment"), QStringLiteral("product_description"), QStringLiteral("method_label"),
    };
    orbel::test::changeEveryObject(reply, [](QJsonObject& record) {
        for (auto it = record.begin(); it != record.end(); ++it) {
            if (it.value().isString() && keys.contains(it.key()) && !it.value().toString().isEmpty())
                it.value() = it.value().toString() + kHostile;
        }
    });
}

// Labels and tooltips of `root` that would read kHostile as markup.
QStringList markupShown(QWidget* root)
{
    const auto rendersMarkup = [](const QLabel* label) {
        return label->textFormat() == Qt::RichText
               || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    };
    const QString bold = QStringLiteral("<b>Ω</b>");
    QStringList found;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && label->text().contains(bold) && rendersMarkup(label))
            found << QStringLiteral("label %1 (%2)").arg(label->objectName(), QString::fromLatin1(label->metaObject()->className()));
    }
    // The tooltip as the user sees it: a hover's help event, then Qt's own
    // tooltip label.
    const auto hover = [&](QWidget* widget, const QPoint& at, const QString& what) {
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* tip = qobject_cast<QLabel*>(top);
            if (tip && tip->isVisible() && tip->objectName() == QLatin1String("qtooltip_label")
                && tip->text().contains(bold) && rendersMarkup(tip))
                found << QStringLiteral("tooltip of %1").arg(what);
        }
        QToolTip::hideText();
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->isVisibleTo(root) && widget->toolTip().contains(bold))
            hover(widget, QPoint(2, 2), widget->objectName());
    }
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        if (!view->isVisibleTo(root) || !view->model())
            continue;
        for (int row = 0; row < std::min(view->model()->rowCount(), 5); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            if (index.data(Qt::ToolTipRole).toString().contains(bold))
                hover(view->viewport(), view->visualRect(index).center(), view->objectName());
        }
    }
    return found;
}

class ServerTextsTest : public ScreenAtlasTest
{
};

// Every screen of the shell over a shop whose every name, note and reference
// carries markup and a local picture: each shows them as written.
TEST_P(ServerTextsTest, NoScreenReadsAServerTextAsMarkup)
{
    orbel::test::setReplyFilter(*m_server, &makeTextsHostile);
    OrbelPosApp app;
    MainWindow& window = app.window();
    showDownloadedShop(window);
    if (HasFatalFailure())
        return;
    auto* shell = qobject_cast<MainShellView*>(window.rootView()->content());
    QStringList found;
    int hostileShown = 0;
    const auto walk = [&](const QString& screen) {
        settle();
        for (const QString& f : markupShown(&window))
            found << screen + QStringLiteral(": ") + f;
        for (const QLabel* label : window.findChildren<QLabel*>())
            hostileShown += label->isVisible() && label->text().contains(kHostile) ? 1 : 0;
    };
    for (const AppSection section : allAppSections()) {
        app.nav().setSection(section);
        QCoreApplication::processEvents();
        if (app.nav().section() == section)
            walk(QStringLiteral("section-") + rawValue(section));
    }
    app.nav().setSection(AppSection::pos);
    shell->controller()->setShowAccount(true);
    ORBEL_TRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    walk(QStringLiteral("popover-account"));
    for (const QString& f : markupShown(QApplication::activePopupWidget()))
        found << QStringLiteral("popover-account: ") + f;
    shell->controller()->setShowAccount(false);
    // The shop's hostile texts did reach the screens.
    EXPECT_GT(hostileShown, 0);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// ---- server data: no local file, no made-up figure, no spoofed name ----------

// What the hostile shop's server data points at: a named pipe (which blocks
// whoever opens it to read, and tells the test it was opened) and an SVG
// that names it.
struct LocalWitness {
    QString fifo;
    QString svg;
};

// Every name gets a right-to-left override and a NUL; descriptions load the
// pipe as a style sheet and a picture; picture references name it as a path,
// a file: address or through the SVG; every other amount is one no money can
// be ("1e308", NaN, null, words…).
void makeServerDataHostile(const LocalWitness& witness, const FakeBackend::Request& request, FakeBackend::Reply& reply)
{
    // The names of products, contacts and locations: the records' own, in
    // their lists and readings.
    const QString route = request.apiPath.section(QLatin1Char('/'), 0, 0);
    const bool namedRecords = route == QLatin1String("product") || route == QLatin1String("contactapi")
                              || route == QLatin1String("business-location");
    static const QSet<QString> names = {QStringLiteral("name"), QStringLiteral("supplier_business_name")};
    static const QSet<QString> pictures = {QStringLiteral("image_url"), QStringLiteral("media_url"),
                                           QStringLiteral("display_url"), QStringLiteral("image")};
    static const QSet<QString> amounts = {QStringLiteral("final_total"), QStringLiteral("total_before_tax"),
                                          QStringLiteral("tax_amount"),  QStringLiteral("amount"),
                                          QStringLiteral("sell_due"),    QStringLiteral("purchase_due"),
                                          QStringLiteral("total_paid"),  QStringLiteral("amount_paid"),
                                          QStringLiteral("line_total")};
    const QList<QJsonValue> hostileAmounts = {QStringLiteral("1e308"), QStringLiteral("-1e20"), QStringLiteral("NaN"),
                                              QJsonValue::Null,        QStringLiteral("Infinity"), QStringLiteral("doce")};
    const QStringList references = {witness.fifo, QUrl::fromLocalFile(witness.fifo).toString(), witness.svg};
    int amountTurn = 0;
    int pictureTurn = 0;
    // `depth` 0 is the reply, 1 its "data", 2 a record of a "data" list.
    const std::function<QJsonValue(const QJsonValue&, int)> walk = [&](const QJsonValue& value, int depth) -> QJsonValue {
        if (value.isArray()) {
            QJsonArray out;
            for (const QJsonValue& v : value.toArray())
                out.append(walk(v, depth + 1));
            return out;
        }
        if (!value.isObject())
            return value;
        QJsonObject out = value.toObject();
        const bool record = namedRecords && (depth == 1 || depth == 2);
        for (auto it = out.begin(); it != out.end(); ++it) {
            const QString key = it.key();
            if (record && it.value().isString() && names.contains(key) && !it.value().toString().isEmpty()) {
                it.value() = it.value().toString() + QChar(0x202E) + QStringLiteral("gpj.exe") + QChar(u'\0')
                             + QStringLiteral(" fin");
            } else if (key == QLatin1String("product_description")) {
                it.value() = QStringLiteral(R"(<link rel="stylesheet" href="%1"><p>Descripción</p><img src="%1">)")
                                 .arg(witness.fifo);
            } else if (pictures.contains(key) && it.value().isString()) {
                it.value() = references.at(pictureTurn++ % references.size());
            } else if (amounts.contains(key) && (it.value().isDouble() || it.value().isString())) {
                // Every other amount: the shop keeps figures to compare with.
                if (amountTurn++ % 2 == 0)
                    it.value() = hostileAmounts.at((amountTurn / 2) % hostileAmounts.size());
            } else if (it.value().isObject() || it.value().isArray()) {
                it.value() = walk(it.value(), key == QLatin1String("data") && depth == 0 ? 1 : depth + 2);
            }
        }
        return out;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError)
        return;
    const QJsonValue changed =
        walk(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), 0);
    reply.body = (changed.isArray() ? QJsonDocument(changed.toArray()) : QJsonDocument(changed.toObject()))
                     .toJson(QJsonDocument::Compact);
}

// Every screen over a shop whose server data is hostile: no file the data
// names is opened, a missing or absurd amount shows "—" (the sums that leave
// one out say so), and no name reorders or cuts what it is drawn with.
TEST_P(ServerTextsTest, NoScreenOpensALocalFileShowsAMadeUpFigureOrASpoofedName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LocalWitness witness{dir.filePath(QStringLiteral("witness.css")), dir.filePath(QStringLiteral("witness.svg"))};
    ASSERT_EQ(::mkfifo(QFile::encodeName(witness.fifo).constData(), 0600), 0);
    {
        QFile svg(witness.svg);
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write(QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                                 R"(width="10" height="10"><image xlink:href="%1" width="10" height="10"/></svg>)")
                      .arg(QUrl::fromLocalFile(witness.fifo).toString())
                      .toUtf8());
    }
    std::atomic<bool> stop = false;
    std::atomic<int> opened = 0;
    std::thread watcher([&, path = QFile::encodeName(witness.fifo)] {
        while (!stop) {
            // Succeeds only while someone has the pipe open to read.
            if (const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                ++opened;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto joinWatcher = qScopeGuard([&] {
        stop = true;
        watcher.join();
    });
    orbel::test::setReplyFilter(*m_server, [witness](const FakeBackend::Request& request, FakeBackend::Reply& reply) {
        makeServerDataHostile(witness, request, reply);
    });
    OrbelPosApp app;
    MainWindow& window = app.window();
    showDownloadedShop(window);
    if (HasFatalFailure())
        return;
    // A figure of more than fifteen digits before the cents is made up.
    const QRegularExpression madeUp(QStringLiteral(R"(\d[\d,]{19,}\.\d\d)"));
    QStringList found;
    int dashes = 0;
    int leftOut = 0;
    const auto walk = [&](const QString& screen) {
        settle();
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->isVisible())
                continue;
            const QString text = label->text();
            if (text.contains(QChar(0x202E)) || text.contains(QChar(u'\0')))
                found << screen + QStringLiteral(": bidi control or NUL in ") + label->objectName();
            if (madeUp.match(text).hasMatch())
                found << screen + QStringLiteral(": made-up figure ") + text + QStringLiteral(" in ") + label->objectName();
            dashes += text == QStringLiteral("\u2014") ? 1 : 0;
            leftOut += text.endsWith(QStringLiteral(" + \u2014")) ? 1 : 0;
        }
        for (const QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model())
                continue;
            for (int row = 0; row < std::min(view->model()->rowCount(), 40); ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                for (int role = Qt::DisplayRole; role <= Qt::UserRole + 40; role = role == Qt::DisplayRole ? Qt::UserRole : role + 1) {
                    const QString text = index.data(role).toString();
                    if (text.contains(QChar(0x202E)) || text.contains(QChar(u'\0')))
                        found << screen + QStringLiteral(": bidi control or NUL in a row of ") + view->objectName();
                    if (madeUp.match(text).hasMatch())
                        found << screen + QStringLiteral(": made-up figure ") + text + QStringLiteral(" in a row of ")
                                     + view->objectName();
                    dashes += text == QStringLiteral("\u2014") ? 1 : 0;
                }
            }
        }
    };
    for (const AppSection section : allAppSections()) {
        app.nav().setSection(section);
        QCoreApplication::processEvents();
        if (app.nav().section() == section)
            walk(QStringLiteral("section-") + rawValue(section));
    }
    // A product's detail, whose description names the pipe, open on its
    // first rows.
    app.nav().setSection(AppSection::products);
    QPointer<ProductsListView> products;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((products = shownChild<ProductsListView>(&window)) != nullptr
                                      && products->listView()->model()->rowCount() > 2,
                                  30000);
    for (int row = 0; row < 3; ++row) {
        QListView* rows = products->listView();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(row, 0)).center());
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(products && products->controller().detail() && !products->controller().detailLoading(),
                                      20000);
        walk(QStringLiteral("product-detail-") + QString::number(row));
    }
    // The names reached the screens, cleaned.
    int namesShown = 0;
    for (const QLabel* label : window.findChildren<QLabel*>())
        namesShown += label->isVisible() && label->text().contains(QStringLiteral("gpj.exe fin")) ? 1 : 0;
    EXPECT_GT(namesShown, 0);
    EXPECT_GT(dashes, 0);
    EXPECT_GT(leftOut, 0);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    EXPECT_EQ(opened.load(), 0) << "a file named by the server's data was opened";
}

INSTANTIATE_TEST_SUITE_P(OneLook, ServerTextsTest,
                         ::testing::Values(Look{"light-es-1440x900", AppThemeMode::light, AppLang::es, {1440, 900}}),
                         [](const ::testing::TestParamInfo<Look>&) { return std::string("light_es"); });

} // namespace
