#pragma once

#include "catalog/ProductDraft.h"
#include "catalog/ProductHubRoute.h"
#include "catalog/ProductNamed.h"
#include "catalog/PriceCalculator.h"
#include "store/CatalogItem.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AuthSession;
class QTimer;
class SyncClock;

// What follows a product save.
enum class ProductSaveAction { saveOnly, saveAndAddAnother, saveAndOpeningStock, saveAndGroupPrices };

// The state and operations of the products screen, without widgets: the
// local list and its remote search, the reference lists, the detail of the
// selected product, the delete flow and the product editor with its save.
// Everything runs on the main thread; server work runs as tasks that are
// never cancelled and write their results when they end.
class ProductsController : public QObject
{
    Q_OBJECT
public:
    ProductsController(AuthSession& session, bool launchCreate, QObject* parent = nullptr);
    ~ProductsController() override;

    // ---- seams ----
    void setOnNavigate(std::function<void(ProductHubRoute)> onNavigate) { m_onNavigate = std::move(onNavigate); }
    // The pause of the remote search goes through this clock.
    void setClock(std::shared_ptr<SyncClock> clock);
    // Whether an opening-stock editor can be shown (the view registers one).
    void setOpeningStockAvailable(bool available) { m_openingStockAvailable = available; }
    bool openingStockAvailable() const { return m_openingStockAvailable; }

    // ---- state ----
    bool launchCreate() const { return m_launchCreate; }
    const QString& query() const { return m_query; }
    int searchGeneration() const { return m_searchGeneration; }
    std::optional<qint64> stockFocusId() const { return m_stockFocusId; }
    const QList<CatalogItem>& items() const { return m_items; }
    // How many products the search finds in all (the list holds the first).
    // A search's count follows once typing pauses (totalChanged); until then
    // it is the list's length.
    qint64 total() const { return m_total; }
    const std::optional<CatalogItem>& selected() const { return m_selected; }
    bool showEditor() const { return m_showEditor; }
    bool showHistory() const { return m_showHistory; }
    const ProductDraft& draft() const { return m_draft; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& banner() const { return m_banner; }
    const QList<ProductNamed>& units() const { return m_units; }
    const QList<ProductNamed>& brands() const { return m_brands; }
    const QList<ProductNamed>& categories() const { return m_categories; }
    const QList<ProductNamed>& warranties() const { return m_warranties; }
    const QList<ProductNamed>& taxes() const { return m_taxes; }
    const QList<ProductNamed>& locations() const { return m_locations; }
    const QList<ProductVariationTemplate>& variationTemplates() const { return m_variationTemplates; }
    qint64 pendingTemplateId() const { return m_pendingTemplateId; }
    const std::optional<ProductDraft>& detail() const { return m_detail; }
    const std::optional<QString>& detailImage() const { return m_detailImage; }
    const QString& detailType() const { return m_detailType; }
    bool detailLoading() const { return m_detailLoading; }
    bool confirmDelete() const { return m_confirmDelete; }
    const std::optional<QString>& deleteBlocked() const { return m_deleteBlocked; }
    bool showOpeningStock() const { return m_showOpeningStock; }
    std::optional<qint64> openingStockProductId() const { return m_openingStockProductId; }

    // ---- permissions ----
    bool canCreate() const;
    bool canDelete() const;
    bool canUpdateProduct() const;

    // ---- list ----
    // The screen came on screen: reload, bootstrap, the catalogue sync while
    // the full download is missing, and (once) the new product of the hub's
    // "add" page.
    void appear();
    void setQuery(const QString& query);
    void reload();
    void select(const std::optional<CatalogItem>& item);
    void setStockFocusId(std::optional<qint64> id);
    void setShowHistory(bool show);
    // The reads below end when the controller goes (the screen is rebuilt on
    // every section switch): a list left mid-load stops waiting for the
    // server. Writes and their read-backs run to their end.
    QCoro::Task<> bootstrap();
    QCoro::Task<> searchRemote();
    QCoro::Task<QList<ProductNamed>> fetchNamed(QString path, QString token);
    QCoro::Task<QList<ProductNamed>> fetchCategories(QString token);
    QCoro::Task<> loadVariationTemplates();

    // ---- detail ----
    QCoro::Task<> loadDetail();
    QCoro::Task<> openEdit();
    // The rows of the detail's stock section.
    QList<LocationStock> focusedBranchStocks(const ProductDraft& product) const;

    // ---- delete ----
    void requestDelete();
    QCoro::Task<> performDelete();
    void setConfirmDelete(bool shown);
    void clearDeleteBlocked();

    // ---- editor ----
    void startNew();
    void cancelEditor();
    void setDraft(const ProductDraft& draft);
    // The product type select: a change to "variable" loads the templates again.
    void setProductType(const QString& type);
    double editorTaxRate() const;
    // The product's own prices (variantIndex < 0) or one variation row's.
    void recalculatePrices(PriceCalculator::Field changed, double value, int groupIndex = -1, int variantIndex = -1);
    QList<ProductVariationTemplate> unusedTemplates() const;
    void setPendingTemplateId(qint64 id);
    void applyVariationTemplate(const ProductVariationTemplate& tpl);
    void addCustomGroup();
    void removeGroup(int groupIndex);
    void addTemplateValue(int groupIndex, const ProductVariationTemplateValue& value);
    void addFreeVariant(int groupIndex);
    void removeVariant(int groupIndex, int variantIndex);
    // The template a group was made from, when it is loaded.
    std::optional<ProductVariationTemplate> templateOf(int groupIndex) const;
    QList<ProductVariationTemplateValue> availableValues(int groupIndex) const;
    // A picked picture file: its bytes as Base64 and its address. False
    // (nothing changed) when the file cannot be read.
    bool setImageFile(const QString& path, int groupIndex = -1, int variantIndex = -1);
    // The save rule of the header button and of the continuation buttons.
    bool canSaveFromHeader() const;
    bool canSaveAndContinue() const;
    QCoro::Task<> save(ProductSaveAction action);
    // The opening-stock editor is done.
    void openingStockDone();

    // The catalogue write of a saved product; sets the selection.
    void ingestSaved(const QJsonObject& product, const QString& name);
    // Products of a server list into the local catalogue.
    void ingestRemoteProducts(const QList<QJsonObject>& products);

    // A typed number that was not taken: the editor's banner says why.
    void refuseTypedNumber(const QString& reason) { setBanner(reason); }

Q_SIGNALS:
    void itemsChanged();
    void totalChanged();
    void selectedChanged();
    void detailChanged();
    void editorChanged();
    void bannerChanged();
    void referencesChanged();
    void deleteChanged();
    void openingStockChanged();
    void historyChanged();
    void focusChanged();
    // A catalogue sync was asked for, with its reason.
    void syncRequested(const QString& reason);

private:
    void requestSync(const QString& reason);
    void setBanner(const std::optional<QString>& banner);
    void setBusy(bool busy);
    void setShowEditor(bool show);
    void raiseCatalogTick();
    std::optional<QString> token() const;
    bool online() const;
    QList<ProductNamed> localNamed(const QString& sql) const;
    ProductVariantDraft newVariant() const;

    AuthSession& m_session;
    bool m_launchCreate = false;
    bool m_launched = false;
    bool m_openingStockAvailable = false;
    std::function<void(ProductHubRoute)> m_onNavigate;
    std::shared_ptr<SyncClock> m_clock;

    QString m_query;
    int m_searchGeneration = 0;
    std::optional<qint64> m_stockFocusId;
    qint64 m_total = 0;
    QTimer* m_countPause = nullptr;
    QList<CatalogItem> m_items;
    std::optional<CatalogItem> m_selected;
    bool m_showEditor = false;
    bool m_showHistory = false;
    ProductDraft m_draft;
    bool m_busy = false;
    std::optional<QString> m_banner;
    QList<ProductNamed> m_units;
    QList<ProductNamed> m_brands;
    QList<ProductNamed> m_categories;
    QList<ProductNamed> m_warranties;
    QList<ProductNamed> m_taxes;
    QList<ProductNamed> m_locations;
    QList<ProductVariationTemplate> m_variationTemplates;
    qint64 m_pendingTemplateId = 0;
    std::optional<ProductDraft> m_detail;
    std::optional<QString> m_detailImage;
    QString m_detailType = QStringLiteral("single");
    bool m_detailLoading = false;
    bool m_confirmDelete = false;
    std::optional<QString> m_deleteBlocked;
    bool m_showOpeningStock = false;
    std::optional<qint64> m_openingStockProductId;
};
