// Every write the program makes reads its answer through the REST client's
// one reader (WriteOutcome): no file reads a reply's "success" itself, and
// every file that writes is in the table below with the tests that answer
// its writes with refusals and with replies that may not have arrived. A
// file that starts to write without being added here fails.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QString kSources = QStringLiteral(ORBEL_PROJECT_DIR "/src/");
const QString kTests = QStringLiteral(ORBEL_PROJECT_DIR "/tests/");

// File that writes -> the tests that answer its writes with a refusal
// (inside a 200 or as a 4xx) and, where the write is not repeated blindly,
// with a reply that may not have arrived.
const QHash<QString, QStringList>& writeTable()
{
    static const QHash<QString, QStringList> table{
        {"catalog/SellingPriceGroupController.cpp", {"catalog/TestCatalogHub.cpp"}},
        {"catalog/ProductPriceUpdateController.cpp", {"catalog/TestCatalogPages.cpp"}},
        {"catalog/CatalogSimpleListController.cpp", {"catalog/TestCatalogHub.cpp"}},
        {"catalog/CatalogVariationController.cpp", {"catalog/TestCatalogHub.cpp"}},
        {"catalog/OpeningStockController.cpp", {"catalog/TestProductStock.cpp"}},
        {"catalog/ProductsController.cpp", {"catalog/TestProductsServer.cpp"}},
        {"sales/InvoiceSendView.cpp", {"sales/TestInvoiceDelivery.cpp"}},
        {"purchases/PurchasesController.cpp", {"purchases/TestPurchasesController.cpp"}},
        {"purchases/PurchaseEditorModel.cpp", {"purchases/TestPurchaseEditorModel.cpp"}},
        {"fiscal/FiscalIssuer.cpp", {"fiscal/TestFiscalIssuer.cpp"}},
        {"repair/RepairPanicController.cpp", {"repair/TestRepairPanicCard.cpp"}},
        {"repair/RepairJobEditController.cpp", {"repair/TestRepairJobEdit.cpp"}},
        {"repair/RepairCatalogMatcher.cpp", {"repair/TestRepairCatalogMatcher.cpp"}},
        {"repair/RepairWizardExam.cpp", {"repair/TestRepairWizardExam.cpp"}},
        {"repair/RepairSignatureController.cpp", {"photos/TestRepairSignature.cpp"}},
        {"repair/RepairMediaController.cpp", {"repair/TestRepairMediaCard.cpp"}},
        {"repair/RepairJobDetailController.cpp", {"repair/TestRepairJobDetail.cpp"}},
        {"contacts/ContactsEditing.cpp", {"contacts/TestContactsSave.cpp"}},
        {"contacts/ContactWrite.cpp", {"contacts/TestContactsSave.cpp", "pos/TestCounterCustomers.cpp"}},
        {"sync/OutboxPusher.cpp", {"sync/TestOutboxPush.cpp", "sync/TestPushReplies.cpp", "sync/TestSyncChaos.cpp"}},
        {"sync/PhotoUploader.cpp", {"sync/TestSyncFaults.cpp"}},
        {"device/PanicAnalyzerController.cpp", {"device/TestPanicAnalyzer.cpp"}},
        {"pos/CounterCustomers.cpp", {"pos/TestCounterCustomers.cpp"}},
        {"backend/APIClient.cpp", {"backend/TestAPIClient.cpp"}},
    };
    return table;
}

// The files that read "success" for another reason than a write's answer.
const QHash<QString, const char*>& successReaders()
{
    static const QHash<QString, const char*> readers{
        {"backend/WriteOutcome.cpp", "the one reader"},
        {"backend/AuthService.cpp", "pairing and sign-in, sent by the session itself"},
        {"repair/RepairPanicController.cpp", "a GET of the job sheet's analyses"},
        {"reports/ReportParsing.cpp", "report GETs"},
        {"device/ToolFallbacks.cpp", "a device tool's text output"},
        {"pos/POSViewPanes.cpp", "a banner's tone name"},
        {"sync/PushReplies.cpp", "a comment"},
    };
    return readers;
}

QString readSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(WriteReaders, EveryWritingFileIsInTheTableAndNoneReadsSuccessItself)
{
    static const QRegularExpression write(
        QStringLiteral(R"(APIClient::shared\(\)\s*\.\s*(postJSON|putJSON|deleteJSON|uploadAttachment|post|put|remove|upload)\s*\(|\bapi\.(postJSON|putJSON|deleteJSON|post|put|remove)\s*\()"));
    QSet<QString> writers;
    QStringList handReaders;
    QDirIterator it(kSources, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(kSources.size());
        const QString text = readSource(path);
        if (relative != QLatin1String("backend/APIClient.cpp") && write.match(text).hasMatch())
            writers.insert(relative);
        if (text.contains(QStringLiteral("\"success\"")) && !successReaders().contains(relative))
            handReaders << relative;
    }
    ASSERT_FALSE(writers.isEmpty());
    for (const QString& file : std::as_const(writers)) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(writeTable().contains(file)) << "a file that writes is missing from the table";
    }
    for (auto entry = writeTable().cbegin(); entry != writeTable().cend(); ++entry) {
        SCOPED_TRACE(entry.key().toStdString());
        EXPECT_TRUE(QFileInfo::exists(kSources + entry.key()));
        for (const QString& test : entry.value())
            EXPECT_TRUE(QFileInfo::exists(kTests + test)) << test.toStdString();
    }
    EXPECT_TRUE(handReaders.isEmpty()) << "read \"success\" themselves: " << handReaders.join(u' ').toStdString();
}
