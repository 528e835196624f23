#include "purchases/PurchaseCreateView.h"

#include "core/DisplayFormat.h"

#include "backend/AuthSession.h"
#include "contacts/ContactEditorSheet.h"
#include "photos/MobilePhotoBridge.h"
#include "photos/MobilePhotoUploadPanel.h"
#include "purchases/PurchaseEditorModel.h"
#include "purchases/PurchaseLineCards.h"
#include "purchases/PurchaseLinesModel.h"
#include "purchases/PurchaseLook.h"
#include "purchases/PurchaseText.h"
#include "sync/SyncEngine.h"
#include "ui/ChildConnections.h"
#include "ui/Icons.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

using PurchaseLook::label;

QLabel* secondary(const QString& text, QWidget* parent, double scale = 0.85)
{
    QLabel* l = label(text, parent, scale);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// A text field bound to a number: each edit that reads as a number in the
// user's locale is handed over at once; an unreadable text reverts when the
// field loses focus. `owner` is the object the getter and setter reach into:
// the connections end with it, so the focus leaving the field while the owner
// is torn down reverts nothing from a deleted model.
void bindNumber(QObject* owner, QLineEdit* field, std::function<double()> get, std::function<void(double)> set)
{
    QObject::connect(field, &QLineEdit::textEdited, owner, [set](const QString& text) {
        if (const std::optional<double> value = PurchaseLineDelegate::readNumber(text))
            set(*value);
    });
    QObject::connect(field, &QLineEdit::editingFinished, owner, [field, get] {
        if (!PurchaseLineDelegate::readNumber(field->text()))
            field->setText(PurchaseLineDelegate::showNumber(get()));
    });
}

void setNumberText(QLineEdit* field, double value)
{
    if (field->hasFocus())
        return;
    const std::optional<double> shown = PurchaseLineDelegate::readNumber(field->text());
    if (!shown || *shown != value)
        field->setText(PurchaseLineDelegate::showNumber(value));
}

QString inputStyle(bool dark)
{
    const QColor border = PurchaseLook::cardBorder(dark);
    return QStringLiteral("background:rgba(255,255,255,%1);border:1px solid rgba(%2,%3,%4,0.58);border-radius:9px;")
        .arg(dark ? 0.06 : 0.7)
        .arg(border.red())
        .arg(border.green())
        .arg(border.blue());
}

} // namespace

PurchaseCreateView::PurchaseCreateView(AuthSession& session, std::optional<QJsonObject> editingPurchase, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_model(std::make_unique<PurchaseEditorModel>(std::move(editingPurchase)))
{
    setObjectName(QStringLiteral("purchaseEditor"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, PurchaseLook::windowBackground(OrbelSurface::isDark(this)));
    setPalette(palette);
    m_model->setToken(session.accessToken());
    m_lines = new PurchaseLinesModel(*m_model, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("purchaseEditorScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("purchaseEditorContent"));
    m_column = new QVBoxLayout(content);
    m_error = label(QString(), content);
    m_error->setObjectName(QStringLiteral("purchaseEditorError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("QLabel{color:rgb(220,53,69);background:rgba(220,53,69,0.08);border-radius:10px;"
                                          "padding:12px;}"));
    m_column->addWidget(m_error);
    m_column->addWidget(buildSupplierCard(content));
    m_column->addWidget(buildProductsCard(content));
    m_pair = new QBoxLayout(QBoxLayout::LeftToRight);
    m_pair->addWidget(buildTotalsCard(content), 1, Qt::AlignTop);
    m_pair->addWidget(buildShippingCard(content), 1, Qt::AlignTop);
    m_column->addLayout(m_pair);
    m_column->addWidget(buildPaymentsCard(content));
    // Photos and PDFs sent from a phone, filed under this editor's session;
    // a save binds them to the purchase.
    m_photoPanel = new MobilePhotoUploadPanel(MobilePhotoBridge::shared(), m_model->attachmentSessionID(),
                                              QStringLiteral("purchase"), true, content);
    m_column->addWidget(m_photoPanel);
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    root->addWidget(m_scroll, 1);

    PurchaseEditorModel* model = m_model.get();
    connect(model, &PurchaseEditorModel::totalsChanged, this, &PurchaseCreateView::syncTotals);
    connect(model, &PurchaseEditorModel::fieldsChanged, this, &PurchaseCreateView::syncFields);
    connect(model, &PurchaseEditorModel::branchesChanged, this, &PurchaseCreateView::syncBranches);
    connect(model, &PurchaseEditorModel::supplierChanged, this, &PurchaseCreateView::syncSupplier);
    connect(model, &PurchaseEditorModel::suppliersChanged, this, &PurchaseCreateView::syncSuppliers);
    connect(model, &PurchaseEditorModel::catalogChanged, this, &PurchaseCreateView::syncCatalog);
    connect(model, &PurchaseEditorModel::paysChanged, this, &PurchaseCreateView::syncPays);
    connect(model, &PurchaseEditorModel::busyChanged, this, &PurchaseCreateView::syncHeader);
    connect(model, &PurchaseEditorModel::errorChanged, this, &PurchaseCreateView::syncHeader);
    connect(model, &PurchaseEditorModel::supplierSheetChanged, this, &PurchaseCreateView::syncSheet);
    connect(model, &PurchaseEditorModel::canvasWidthChanged, this, &PurchaseCreateView::applyWidth);
    connect(model, &PurchaseEditorModel::lineInserted, this, &PurchaseCreateView::syncLinesArea);
    connect(model, &PurchaseEditorModel::lineRemoved, this, &PurchaseCreateView::syncLinesArea);
    connect(model, &PurchaseEditorModel::linesReset, this, &PurchaseCreateView::syncLinesArea);
    connect(model, &PurchaseEditorModel::finished, this, &PurchaseCreateView::done);
    connect(&SyncEngine::shared(), &SyncEngine::inlineTaxEnabledChanged, this, &PurchaseCreateView::applyWidth);

    applyWidth();
    syncBranches();
    syncFields();
    syncSupplier();
    syncSuppliers();
    syncCatalog();
    syncLinesArea();
    syncPays();
    syncTotals();
    syncHeader();
}

PurchaseCreateView::~PurchaseCreateView()
{
    orbel::ui::dropChildConnections(this);
    // An open line card reads the model when its field loses focus: it goes
    // while the model is still there.
    delete m_cards;
    if (m_sheet)
        m_sheet->deleteLater();
}

ContactEditorSheet* PurchaseCreateView::supplierSheet() const
{
    return m_sheet;
}

void PurchaseCreateView::start()
{
    if (width() > 0)
        m_model->setCanvasWidth(width());
    m_model->bootstrap();
    m_model->seedEditingPurchaseIfNeeded();
}

// ---- building ---------------------------------------------------------------------

QWidget* PurchaseCreateView::buildHeader()
{
    auto* bar = new OrbelPopupHeader(this);
    bar->setObjectName(QStringLiteral("purchaseEditorHeader"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(14);
    auto* tile = new QLabel(bar);
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Icons::tinted(QStringLiteral("shippingbox.fill"), 18, Qt::white));
    tile->setStyleSheet(QStringLiteral("QLabel{background:rgba(255,255,255,0.18);border-radius:12px;}"));
    row->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    const bool editing = m_model->isEditing();
    m_title = label(editing ? QStringLiteral("Editar compra") : QStringLiteral("Nueva compra"), bar, 1.3, true);
    m_title->setObjectName(QStringLiteral("purchaseEditorTitle"));
    PurchaseLook::setTone(m_title, Qt::white);
    QLabel* subtitle = label(editing ? QStringLiteral("Actualice proveedor, productos, recepción y condiciones")
                                     : QStringLiteral("Registre proveedor, productos, recepción y pago"),
                             bar, 0.85);
    PurchaseLook::setTone(subtitle, QColor(255, 255, 255, 184));
    // A narrow editor wraps its titles rather than widening the window.
    subtitle->setWordWrap(true);
    m_title->setWordWrap(true);
    titles->addWidget(m_title);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);
    auto* badge = new QWidget(bar);
    badge->setObjectName(QStringLiteral("purchaseEditorBadge"));
    badge->setAttribute(Qt::WA_StyledBackground, true);
    badge->setStyleSheet(QStringLiteral("#purchaseEditorBadge{background:rgba(255,255,255,0.16);border-radius:18px;}"));
    badge->setFixedHeight(36);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(14, 0, 14, 0);
    badgeRow->setSpacing(8);
    m_total = label(QString(), badge, 1.25, true);
    m_total->setObjectName(QStringLiteral("purchaseEditorTotal"));
    PurchaseLook::setTone(m_total, Qt::white);
    m_paidWord = label(QString(), badge, 0.8, true);
    m_paidWord->setObjectName(QStringLiteral("purchaseEditorPaidWord"));
    m_paidWord->setStyleSheet(QStringLiteral("QLabel{color:white;background:rgba(255,255,255,0.2);border-radius:8px;"
                                             "padding:3px 8px;}"));
    badgeRow->addWidget(m_total);
    badgeRow->addWidget(m_paidWord);
    row->addWidget(badge);
    auto* close = new QPushButton(Icons::icon(QStringLiteral("xmark")), QStringLiteral("Cerrar"), bar);
    close->setObjectName(QStringLiteral("purchaseEditorClose"));
    close->setToolTip(QStringLiteral("Cerrar sin guardar"));
    close->setMinimumHeight(36);
    close->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:600;border:none;border-radius:18px;"
                                        "padding:0 16px;background:rgba(255,255,255,0.16);}"));
    connect(close, &QPushButton::clicked, this, &PurchaseCreateView::done);
    row->addWidget(close);
    m_save = new QPushButton(Icons::icon(QStringLiteral("checkmark.circle.fill")), QString(), bar);
    m_save->setObjectName(QStringLiteral("purchaseEditorSave"));
    m_save->setMinimumHeight(36);
    m_save->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:700;border:none;border-radius:18px;"
                                         "padding:0 16px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                         "stop:0 rgba(255,255,255,0.34),stop:1 rgba(255,255,255,0.18));}"
                                         "QPushButton:disabled{color:rgba(255,255,255,0.5);background:rgba(255,255,255,0.1);}"));
    connect(m_save, &QPushButton::clicked, this, &PurchaseCreateView::save);
    row->addWidget(m_save);
    return bar;
}

QWidget* PurchaseCreateView::sectionCard(const QString& num, const QString& title, const QString& subtitle,
                                         QWidget* parent, QVBoxLayout*& content)
{
    QWidget* card = PurchaseLook::card(QStringLiteral("purchaseCard") + num, parent, 13);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(14);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    QLabel* badge = label(num, card, 1.0, true);
    badge->setFixedSize(27, 27);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("QLabel{color:white;background:%1;border-radius:7px;border:none;}")
                             .arg(OrbelSurface::accent().name()));
    head->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel* t = label(title, card, 1.0, true);
    t->setObjectName(QStringLiteral("purchaseCardTitle") + num);
    QLabel* s = secondary(subtitle, card);
    s->setObjectName(QStringLiteral("purchaseCardSubtitle") + num);
    titles->addWidget(t);
    titles->addWidget(s);
    head->addLayout(titles, 1);
    v->addLayout(head);
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    v->addWidget(line);
    content = new QVBoxLayout;
    content->setSpacing(10);
    v->addLayout(content);
    return card;
}

QWidget* PurchaseCreateView::labeled(const QString& text, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(secondary(text, box));
    field->setParent(box);
    v->addWidget(field);
    return box;
}

QWidget* PurchaseCreateView::buildSupplierCard(QWidget* parent)
{
    QVBoxLayout* content = nullptr;
    QWidget* card = sectionCard(QStringLiteral("1"), QStringLiteral("Proveedor y recepción"),
                                QStringLiteral("Quién vende, dónde llega y cuándo se recibe"), parent, content);
    const bool dark = OrbelSurface::isDark(parent);
    content->setSpacing(14);

    // Supplier picker.
    auto* picker = new QWidget(card);
    auto* pv = new QVBoxLayout(picker);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(8);
    pv->addWidget(secondary(QStringLiteral("Proveedor *"), picker));
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    auto* box = new QWidget(picker);
    box->setObjectName(QStringLiteral("purchaseSupplierBox"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(QStringLiteral("#purchaseSupplierBox{") + inputStyle(dark) + QStringLiteral("}"));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(11, 8, 11, 8);
    boxRow->setSpacing(8);
    auto* icon = new QLabel(box);
    icon->setPixmap(Icons::tinted(QStringLiteral("building.2"), 15, OrbelSurface::accent()));
    boxRow->addWidget(icon);
    m_supplierField = new QLineEdit(box);
    m_supplierField->setObjectName(QStringLiteral("purchaseSupplierSearch"));
    m_supplierField->setFrame(false);
    m_supplierField->setPlaceholderText(QStringLiteral("Buscar proveedor o empresa"));
    connect(m_supplierField, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setSupplierQuery(text); });
    connect(m_supplierField, &QLineEdit::returnPressed, this,
            [this] { QCoro::connect(m_model->searchSuppliers(), this, [] {}); });
    boxRow->addWidget(m_supplierField, 1);
    searchRow->addWidget(box, 1);
    auto* create = new QPushButton(Icons::icon(QStringLiteral("person.badge.plus")), QStringLiteral("Nuevo proveedor"), picker);
    create->setObjectName(QStringLiteral("purchaseNewSupplier"));
    create->setMinimumHeight(36);
    create->setStyleSheet(PurchaseLook::primaryButtonStyle());
    connect(create, &QPushButton::clicked, this, [this] { m_model->openSupplierEditor(false); });
    searchRow->addWidget(create);
    pv->addLayout(searchRow);

    m_chosen = new QWidget(picker);
    m_chosen->setObjectName(QStringLiteral("purchaseChosenSupplier"));
    m_chosen->setAttribute(Qt::WA_StyledBackground, true);
    m_chosen->setStyleSheet(QStringLiteral("#purchaseChosenSupplier{background:rgba(18,120,122,0.14);border-radius:10px;}"));
    auto* chosenRow = new QHBoxLayout(m_chosen);
    chosenRow->setContentsMargins(10, 10, 10, 10);
    auto* check = new QLabel(m_chosen);
    check->setPixmap(Icons::tinted(QStringLiteral("checkmark"), 16, OrbelSurface::accent()));
    chosenRow->addWidget(check);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    m_chosenName = label(QString(), m_chosen, 0.95, true);
    m_chosenName->setObjectName(QStringLiteral("purchaseChosenName"));
    m_chosenMobile = secondary(QString(), m_chosen);
    names->addWidget(m_chosenName);
    names->addWidget(m_chosenMobile);
    chosenRow->addLayout(names, 1);
    auto* change = new QPushButton(QStringLiteral("Cambiar"), m_chosen);
    change->setObjectName(QStringLiteral("purchaseChangeSupplier"));
    change->setFlat(true);
    connect(change, &QPushButton::clicked, this, [this] { m_model->clearSupplier(); });
    chosenRow->addWidget(change);
    pv->addWidget(m_chosen);

    m_results = new QWidget(picker);
    m_results->setObjectName(QStringLiteral("purchaseSupplierResults"));
    m_results->setAttribute(Qt::WA_StyledBackground, true);
    m_results->setStyleSheet(QStringLiteral("#purchaseSupplierResults{background:%1;border:1px solid rgba(140,156,176,0.6);"
                                            "border-radius:12px;}")
                                 .arg(PurchaseLook::cardFill(dark).name()));
    m_resultRows = new QVBoxLayout(m_results);
    m_resultRows->setContentsMargins(6, 6, 6, 6);
    m_resultRows->setSpacing(2);
    pv->addWidget(m_results);
    content->addWidget(picker);

    // Reception status.
    auto* statusBox = new QWidget(card);
    auto* sv = new QVBoxLayout(statusBox);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(6);
    sv->addWidget(secondary(QStringLiteral("Estado de recepción"), statusBox));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    struct Chip {
        const char* code;
        const char* title;
        const char* symbol;
        const char* hint;
    } list[] = {{"received", "Recibido", "shippingbox.fill", "Ingresa al inventario"},
                {"pending", "Pendiente", "clock", "Por recibir"},
                {"ordered", "Solicitado", "cart", "Orden emitida"}};
    for (const Chip& c : list) {
        const QString code = QString::fromUtf8(c.code);
        auto* chip = new QPushButton(Icons::icon(QString::fromUtf8(c.symbol)),
                                     QString::fromUtf8(c.title) + QLatin1Char('\n') + QString::fromUtf8(c.hint), statusBox);
        chip->setObjectName(QStringLiteral("purchaseStatusChip_") + code);
        chip->setProperty("code", code);
        connect(chip, &QPushButton::clicked, this, [this, code] { m_model->setStatus(code); });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    sv->addLayout(chips);
    content->addWidget(statusBox);

    // The grid of location, date, reference, rate and term.
    m_branch = new OrbelSelect(QStringLiteral("Seleccione sucursal"), {}, QStringLiteral("building.2"), card);
    m_branch->setObjectName(QStringLiteral("purchaseBranch"));
    connect(m_branch, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& value) { m_model->setBranchID(value.toLongLong()); });
    m_date = new OrbelCalendarField(QStringLiteral("Fecha de recepción"), m_model->transactionDate(), true, card);
    m_date->setObjectName(QStringLiteral("purchaseDate"));
    connect(m_date, &OrbelCalendarField::dateChanged, this, [this](const QDateTime& when) { m_model->setTransactionDate(when); });
    m_ref = new QLineEdit(card);
    m_ref->setObjectName(QStringLiteral("purchaseRefNo"));
    m_ref->setPlaceholderText(QStringLiteral("Automático si se deja vacío"));
    connect(m_ref, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setRefNo(text); });
    m_rate = new QLineEdit(card);
    m_rate->setObjectName(QStringLiteral("purchaseExchangeRate"));
    m_rate->setPlaceholderText(QStringLiteral("1.000"));
    bindNumber(this, m_rate, [this] { return m_model->exchangeRate(); }, [this](double v) { m_model->setExchangeRate(v); });
    auto* termBox = new QWidget(card);
    auto* termRow = new QHBoxLayout(termBox);
    termRow->setContentsMargins(0, 0, 0, 0);
    termRow->setSpacing(6);
    m_term = new QLineEdit(termBox);
    m_term->setObjectName(QStringLiteral("purchasePayTerm"));
    m_term->setPlaceholderText(QStringLiteral("0"));
    connect(m_term, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setPayTermNumber(text); });
    m_termType = new OrbelSelect(QStringLiteral("Unidad"),
                                 {OrbelSelectChoice{QStringLiteral("days"), QStringLiteral("Días"), std::nullopt},
                                  OrbelSelectChoice{QStringLiteral("months"), QStringLiteral("Meses"), std::nullopt}},
                                 QStringLiteral("calendar"), termBox);
    m_termType->setObjectName(QStringLiteral("purchasePayTermType"));
    m_termType->setMinimumWidth(148);
    connect(m_termType, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& value) { m_model->setPayTermType(value.toString()); });
    termRow->addWidget(m_term, 1);
    termRow->addWidget(m_termType);
    m_gridCells = {labeled(QStringLiteral("Sucursal *"), m_branch, card), m_date,
                   labeled(QStringLiteral("Nº referencia"), m_ref, card),
                   labeled(QStringLiteral("Tasa de cambio"), m_rate, card),
                   labeled(QStringLiteral("Plazo de pago"), termBox, card)};
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    content->addLayout(m_grid);
    return card;
}

QWidget* PurchaseCreateView::buildProductsCard(QWidget* parent)
{
    QVBoxLayout* content = nullptr;
    QWidget* card = sectionCard(QStringLiteral("2"), QStringLiteral("Productos"),
                                QStringLiteral("Costo, descuento, impuesto y lote — se adapta al ancho"), parent, content);
    const bool dark = OrbelSurface::isDark(parent);
    auto* box = new QWidget(card);
    box->setObjectName(QStringLiteral("purchaseProductBox"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(QStringLiteral("#purchaseProductBox{") + inputStyle(dark) + QStringLiteral("}"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    auto* icon = new QLabel(box);
    icon->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, OrbelSurface::secondaryText(dark)));
    row->addWidget(icon);
    m_productField = new QLineEdit(box);
    m_productField->setObjectName(QStringLiteral("purchaseProductSearch"));
    m_productField->setFrame(false);
    m_productField->setPlaceholderText(QStringLiteral("Buscar producto por nombre o SKU"));
    connect(m_productField, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setProductQuery(text); });
    connect(m_productField, &QLineEdit::returnPressed, this, [this] { m_model->searchProducts(); });
    row->addWidget(m_productField, 1);
    content->addWidget(box);

    m_hits = new QWidget(card);
    m_hits->setObjectName(QStringLiteral("purchaseProductHits"));
    m_hits->setAttribute(Qt::WA_StyledBackground, true);
    m_hits->setStyleSheet(QStringLiteral("#purchaseProductHits{border:1px solid rgba(18,120,122,0.45);border-radius:12px;}"));
    m_hitRows = new QVBoxLayout(m_hits);
    m_hitRows->setContentsMargins(0, 0, 0, 0);
    m_hitRows->setSpacing(0);
    content->addWidget(m_hits);

    m_table = new QTableView(card);
    m_table->setObjectName(QStringLiteral("purchaseLinesTable"));
    m_table->setModel(m_lines);
    m_table->setItemDelegate(new PurchaseLineDelegate(*m_model, m_table));
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(true);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(40);
    QHeaderView* h = m_table->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setSectionResizeMode(PurchaseLinesModel::Product, QHeaderView::Stretch);
    const int widths[] = {22, 140, 62, 78, 62, 78, 110, 72, 78, 28};
    for (int c = 0; c < PurchaseLinesModel::ColumnCount; ++c)
        m_table->setColumnWidth(c, widths[c]);
    h->setMinimumSectionSize(22);
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == PurchaseLinesModel::Remove && index.row() < m_model->lines().size())
            m_model->removeLine(m_model->lines().at(index.row()).id);
    });
    content->addWidget(m_table);

    m_cards = new QListView(card);
    m_cards->setObjectName(QStringLiteral("purchaseLinesCards"));
    // The cards take the lines only while they are shown (switchLines):
    // hidden, they would lay out every card again at each added line.
    m_cards->setItemDelegate(new PurchaseLineCardDelegate(*m_model, m_cards));
    m_cards->setFrameShape(QFrame::NoFrame);
    m_cards->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    m_cards->setSelectionMode(QAbstractItemView::SingleSelection);
    m_cards->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_cards->setAutoFillBackground(false);
    m_cards->viewport()->setAutoFillBackground(false);
    m_cards->hide();
    content->addWidget(m_cards);
    m_hint = secondary(QStringLiteral("Agregue productos. El costo es el precio de compra (antes de impuesto)."), card);
    m_hint->setObjectName(QStringLiteral("purchaseLinesHint"));
    content->addWidget(m_hint);
    m_summary = new QWidget(card);
    auto* summary = new QHBoxLayout(m_summary);
    summary->setContentsMargins(0, 4, 0, 0);
    m_items = secondary(QString(), m_summary, 0.95);
    m_items->setObjectName(QStringLiteral("purchaseItemsQty"));
    summary->addWidget(m_items);
    summary->addStretch(1);
    summary->addWidget(secondary(QStringLiteral("Neto líneas"), m_summary, 0.95));
    m_net = label(QString(), m_summary, 1.05, true);
    m_net->setObjectName(QStringLiteral("purchaseLinesNet"));
    PurchaseLook::setTone(m_net, OrbelSurface::accent());
    summary->addWidget(m_net);
    content->addWidget(m_summary);
    return card;
}

QWidget* PurchaseCreateView::buildTotalsCard(QWidget* parent)
{
    QVBoxLayout* content = nullptr;
    QWidget* card = sectionCard(QStringLiteral("3"), QStringLiteral("Descuento e impuesto"),
                                QStringLiteral("Sobre el total de la compra"), parent, content);
    m_discountType = new OrbelSelect(QStringLiteral("Tipo de descuento"),
                                     {OrbelSelectChoice{QString(), QStringLiteral("Ninguno"), std::nullopt},
                                      OrbelSelectChoice{QStringLiteral("fixed"), QStringLiteral("Fijo"), std::nullopt},
                                      OrbelSelectChoice{QStringLiteral("percentage"), QStringLiteral("Porcentaje"), std::nullopt}},
                                     QStringLiteral("tag"), card);
    m_discountType->setObjectName(QStringLiteral("purchaseDiscountType"));
    connect(m_discountType, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& value) { m_model->setDiscountType(value.toString()); });
    content->addWidget(labeled(QStringLiteral("Tipo de descuento"), m_discountType, card));
    m_discountAmount = new QLineEdit(card);
    m_discountAmount->setObjectName(QStringLiteral("purchaseDiscountAmount"));
    m_discountAmount->setPlaceholderText(QStringLiteral("0"));
    bindNumber(this, m_discountAmount, [this] { return m_model->discountAmount(); },
               [this](double v) { m_model->setDiscountAmount(v); });
    content->addWidget(labeled(QStringLiteral("Monto descuento"), m_discountAmount, card));
    m_orderTax = new OrbelSelect(QStringLiteral("Impuesto de compra"), {}, QStringLiteral("percent"), card);
    m_orderTax->setObjectName(QStringLiteral("purchaseOrderTax"));
    connect(m_orderTax, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& value) { m_model->setTaxId(value.toLongLong()); });
    content->addWidget(labeled(QStringLiteral("Impuesto de compra"), m_orderTax, card));
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    content->addWidget(line);
    const auto totRow = [card, content](const QString& title, const QString& name, bool bold) {
        auto* row = new QHBoxLayout;
        QLabel* t = bold ? label(title, card, 1.0, true) : secondary(title, card, 0.95);
        QLabel* amount = label(QString(), card, bold ? 1.1 : 1.0, bold);
        amount->setObjectName(name);
        row->addWidget(t);
        row->addStretch(1);
        row->addWidget(amount);
        content->addLayout(row);
        return amount;
    };
    m_subtotal = totRow(QStringLiteral("Subtotal"), QStringLiteral("purchaseSubtotal"), false);
    m_discountLine = totRow(QStringLiteral("Descuento (\u2212)"), QStringLiteral("purchaseDiscountLine"), false);
    m_taxLine = totRow(QStringLiteral("Impuesto (+)"), QStringLiteral("purchaseTaxLine"), false);
    m_shippingLine = totRow(QStringLiteral("Envío (+)"), QStringLiteral("purchaseShippingLine"), false);
    m_grandTotal = totRow(QStringLiteral("Total"), QStringLiteral("purchaseGrandTotal"), true);
    return card;
}

QWidget* PurchaseCreateView::buildShippingCard(QWidget* parent)
{
    QVBoxLayout* content = nullptr;
    QWidget* card = sectionCard(QStringLiteral("4"), QStringLiteral("Envío y notas"),
                                QStringLiteral("Cargos adicionales y observaciones"), parent, content);
    m_shippingDetails = new QLineEdit(card);
    m_shippingDetails->setObjectName(QStringLiteral("purchaseShippingDetails"));
    m_shippingDetails->setPlaceholderText(QStringLiteral("Transportista, guía…"));
    connect(m_shippingDetails, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setShippingDetails(text); });
    content->addWidget(labeled(QStringLiteral("Detalles de envío"), m_shippingDetails, card));
    m_shippingCharges = new QLineEdit(card);
    m_shippingCharges->setObjectName(QStringLiteral("purchaseShippingCharges"));
    m_shippingCharges->setPlaceholderText(QStringLiteral("0.00"));
    bindNumber(this, m_shippingCharges, [this] { return m_model->shippingCharges(); },
               [this](double v) { m_model->setShippingCharges(v); });
    content->addWidget(labeled(QStringLiteral("Cargos de envío"), m_shippingCharges, card));
    m_notes = new QPlainTextEdit(card);
    m_notes->setObjectName(QStringLiteral("purchaseNotes"));
    m_notes->setMinimumHeight(88);
    m_notes->setMaximumHeight(120);
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] { m_model->setNotes(m_notes->toPlainText()); });
    content->addWidget(labeled(QStringLiteral("Notas adicionales"), m_notes, card));
    return card;
}

QWidget* PurchaseCreateView::buildPaymentsCard(QWidget* parent)
{
    QVBoxLayout* content = nullptr;
    if (m_model->isEditing()) {
        QWidget* card = sectionCard(QStringLiteral("5"), QStringLiteral("Pagos"),
                                    QStringLiteral("Los pagos existentes se administran desde el detalle de la compra"),
                                    parent, content);
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(card);
        icon->setPixmap(Icons::tinted(QStringLiteral("creditcard"), 16, OrbelSurface::secondaryText(OrbelSurface::isDark(parent))));
        row->addWidget(icon);
        QLabel* notice = secondary(QStringLiteral("Guarde los cambios y use «Registrar pago» para agregar, editar o eliminar "
                                                  "pagos sin duplicarlos."),
                                   card, 0.95);
        notice->setObjectName(QStringLiteral("purchasePaymentsNotice"));
        notice->setWordWrap(true);
        row->addWidget(notice, 1);
        content->addLayout(row);
        return card;
    }
    QWidget* card = sectionCard(QStringLiteral("5"), QStringLiteral("Pago"),
                                QStringLiteral("Fecha de cada pago · puede dejar saldo"), parent, content);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(Icons::icon(QStringLiteral("plus.circle.fill")), QStringLiteral("Agregar pago"), card);
    add->setObjectName(QStringLiteral("purchaseAddPayment"));
    add->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:600;border:none;border-radius:8px;"
                                      "padding:6px 12px;background:%1;}")
                           .arg(OrbelSurface::accent().name()));
    connect(add, &QPushButton::clicked, this, [this] { m_model->addPayment(); });
    buttons->addWidget(add);
    buttons->addStretch(1);
    m_payAll = new QPushButton(Icons::icon(QStringLiteral("checkmark.circle")), QStringLiteral("Pagar total"), card);
    m_payAll->setObjectName(QStringLiteral("purchasePayAll"));
    connect(m_payAll, &QPushButton::clicked, this, [this] { m_model->payTotal(); });
    buttons->addWidget(m_payAll);
    content->addLayout(buttons);
    m_noPays = secondary(QStringLiteral("Sin pagos. La compra quedará pendiente (igual que en el sistema)."), card);
    m_noPays->setObjectName(QStringLiteral("purchaseNoPays"));
    content->addWidget(m_noPays);
    m_payRows = new QWidget(card);
    m_payRowsLayout = new QVBoxLayout(m_payRows);
    m_payRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_payRowsLayout->setSpacing(8);
    content->addWidget(m_payRows);
    auto* footer = new QHBoxLayout;
    m_paidLabel = secondary(QString(), card, 0.95);
    m_paidLabel->setObjectName(QStringLiteral("purchasePaidTotal"));
    m_dueLabel = label(QString(), card, 1.05, true);
    m_dueLabel->setObjectName(QStringLiteral("purchaseDueTotal"));
    footer->addWidget(m_paidLabel);
    footer->addStretch(1);
    footer->addWidget(m_dueLabel);
    content->addLayout(footer);
    return card;
}

// ---- width ------------------------------------------------------------------------

bool PurchaseCreateView::pairSideBySide() const
{
    return m_pair->direction() == QBoxLayout::LeftToRight;
}

void PurchaseCreateView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_model->setCanvasWidth(width());
}

void PurchaseCreateView::applyWidth()
{
    const double w = m_model->canvasWidth();
    const bool narrow = isNarrow(w);
    const bool wide = isWide(w);
    m_column->setSpacing(narrow ? 12 : 16);
    const int margin = narrow ? 12 : 20;
    m_column->setContentsMargins(margin, margin, margin, margin);

    const int columns = narrow ? 1 : wide ? 3 : 2;
    if (columns != m_gridColumns || m_grid->count() == 0) {
        m_gridColumns = columns;
        for (QWidget* cell : std::as_const(m_gridCells))
            m_grid->removeWidget(cell);
        for (int c = 0; c < 3; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
        for (int i = 0; i < m_gridCells.size(); ++i)
            m_grid->addWidget(m_gridCells[i], i / columns, i % columns, Qt::AlignTop);
    }
    m_pair->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_pair->setSpacing(wide ? 14 : 12);
    // The tax column follows the inline-tax setting.
    m_table->setColumnHidden(PurchaseLinesModel::Tax, !SyncEngine::shared().inlineTaxEnabled());
    if (wide != m_linesWide)
        switchLines(wide);
    const bool payWide = !narrow;
    if (payWide != m_payRowsWide) {
        m_payRowsWide = payWide;
        syncPays();
    }
}

// ---- sync from the model ------------------------------------------------------------

void PurchaseCreateView::syncHeader()
{
    m_save->setEnabled(m_model->canSave() && !m_model->busy());
    m_save->setText(m_model->busy()      ? QStringLiteral("Guardando")
                    : m_model->isEditing() ? QStringLiteral("Guardar cambios")
                                           : QStringLiteral("Guardar compra"));
    m_error->setText(m_model->error().value_or(QString()));
    m_error->setVisible(m_model->error().has_value());
}

void PurchaseCreateView::syncTotals()
{
    const double total = m_model->purchaseTotal();
    m_total->setText(PurchaseText::money(total));
    m_paidWord->setText(m_model->dueTotal() < 0.005 ? QStringLiteral("Pagada") : QStringLiteral("Pendiente"));
    // Nothing to pay yet is not "Pagada".
    m_paidWord->setVisible(total >= 0.005);
    m_items->setText(DisplayFormat::quantity(m_model->itemsQty()) + QStringLiteral(" ítems"));
    m_net->setText(PurchaseText::money(m_model->linesNet()));
    m_subtotal->setText(PurchaseText::money(m_model->linesNet()));
    m_discountLine->setText(PurchaseText::money(-m_model->invoiceDiscount()));
    m_taxLine->setText(PurchaseText::money(m_model->invoiceTax()));
    m_shippingLine->setText(PurchaseText::money(m_model->shippingCharges()));
    m_grandTotal->setText(PurchaseText::money(total));
    if (m_payAll) {
        m_payAll->setEnabled(total > 0);
        m_paidLabel->setText(QStringLiteral("Pagado ") + PurchaseText::money(m_model->paidTotal()));
        const double due = m_model->dueTotal();
        m_dueLabel->setText(QStringLiteral("Saldo ") + PurchaseText::money(due));
        PurchaseLook::setTone(m_dueLabel, due < 0.005 ? PurchaseLook::green() : PurchaseLook::orange());
    }
    syncHeader();
}

void PurchaseCreateView::syncFields()
{
    for (QPushButton* chip : std::as_const(m_chips)) {
        const bool on = chip->property("code").toString() == m_model->status();
        chip->setProperty("selectedOption", on);
        chip->setStyleSheet(on ? QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:9px;"
                                                "padding:9px 12px;font-weight:600;text-align:left;}")
                                     .arg(OrbelSurface::accent().name())
                               : QStringLiteral("QPushButton{border:1px solid rgba(140,156,176,0.6);border-radius:9px;"
                                                "padding:9px 12px;font-weight:600;text-align:left;}"));
    }
    if (m_branch->selection() != QVariant(m_model->branchID()))
        m_branch->setSelection(m_model->branchID());
    if (m_date->date() != m_model->transactionDate())
        m_date->setDate(m_model->transactionDate());
    if (m_ref->text() != m_model->refNo())
        m_ref->setText(m_model->refNo());
    setNumberText(m_rate, m_model->exchangeRate());
    if (m_term->text() != m_model->payTermNumber())
        m_term->setText(m_model->payTermNumber());
    if (m_termType->selection().toString() != m_model->payTermType())
        m_termType->setSelection(m_model->payTermType());
    if (m_discountType->selection().toString() != m_model->discountType() || !m_discountType->selection().isValid())
        m_discountType->setSelection(m_model->discountType());
    setNumberText(m_discountAmount, m_model->discountAmount());
    m_discountAmount->setEnabled(!m_model->discountType().isEmpty());
    if (m_orderTax->selection() != QVariant(m_model->taxId()))
        m_orderTax->setSelection(m_model->taxId());
    if (m_shippingDetails->text() != m_model->shippingDetails())
        m_shippingDetails->setText(m_model->shippingDetails());
    setNumberText(m_shippingCharges, m_model->shippingCharges());
    if (m_notes->toPlainText() != m_model->notes())
        m_notes->setPlainText(m_model->notes());
    syncHeader();
}

void PurchaseCreateView::syncBranches()
{
    OrbelSelectChoices choices;
    for (const POSBranch& branch : m_model->branches())
        choices.append(OrbelSelectChoice{branch.id, branch.name, std::nullopt});
    m_branch->setChoices(choices);
    m_branch->setSearchable(choices.size() > 6);
    m_branch->setSelection(m_model->branchID());
    OrbelSelectChoices taxes{OrbelSelectChoice{qint64(0), QStringLiteral("Ninguno"), std::nullopt}};
    for (const LocalTaxRate& rate : m_model->taxes()) {
        const QString title = rate.amount == 0 ? rate.name
                                               : QStringLiteral("%1 (%2)").arg(rate.name, DisplayFormat::percent(rate.amount));
        taxes.append(OrbelSelectChoice{rate.id, title, std::nullopt});
    }
    m_orderTax->setChoices(taxes);
    m_orderTax->setSelection(m_model->taxId());
    syncPays();
}

void PurchaseCreateView::syncSupplier()
{
    const std::optional<POSCustomer>& supplier = m_model->supplier();
    if (m_supplierField->text() != m_model->supplierQuery())
        m_supplierField->setText(m_model->supplierQuery());
    m_chosen->setVisible(supplier.has_value());
    if (supplier) {
        m_chosenName->setText(supplier->name);
        m_chosenMobile->setText(supplier->mobile);
        m_chosenMobile->setVisible(!supplier->mobile.isEmpty());
    }
    m_results->setVisible(!supplier && !m_model->supplierQuery().isEmpty());
    syncHeader();
}

void PurchaseCreateView::syncSuppliers()
{
    while (QLayoutItem* item = m_resultRows->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QList<POSCustomer>& list = m_model->suppliers();
    if (list.isEmpty()) {
        QLabel* none = secondary(QStringLiteral("No está en el sistema."), m_results);
        none->setObjectName(QStringLiteral("purchaseSupplierNone"));
        m_resultRows->addWidget(none);
        auto* create = new QPushButton(QStringLiteral("Crear proveedor"), m_results);
        create->setObjectName(QStringLiteral("purchaseCreateSupplier"));
        create->setFlat(true);
        connect(create, &QPushButton::clicked, this, [this] { m_model->openSupplierEditor(true); });
        m_resultRows->addWidget(create, 0, Qt::AlignLeft);
    }
    for (int i = 0; i < list.size() && i < 8; ++i) {
        const POSCustomer supplier = list.at(i);
        auto* row = new QPushButton(Icons::icon(QStringLiteral("building.2")),
                                    supplier.name + (supplier.mobile.isEmpty() ? QString() : QStringLiteral("   ·   ") + supplier.mobile),
                                    m_results);
        row->setObjectName(QStringLiteral("purchaseSupplierHit"));
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:9px 10px;}"));
        connect(row, &QPushButton::clicked, this, [this, supplier] { m_model->pickSupplier(supplier); });
        m_resultRows->addWidget(row);
    }
    syncSupplier();
}

void PurchaseCreateView::syncCatalog()
{
    if (m_productField->text() != m_model->productQuery())
        m_productField->setText(m_model->productQuery());
    while (QLayoutItem* item = m_hitRows->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_hits->setVisible(!m_model->productQuery().isEmpty());
    if (m_model->productQuery().isEmpty())
        return;
    const QList<POSProductItem>& hits = m_model->catalog();
    if (hits.isEmpty()) {
        QLabel* none = secondary(QStringLiteral("No se encontraron productos"), m_hits);
        none->setObjectName(QStringLiteral("purchaseNoProducts"));
        none->setContentsMargins(14, 14, 14, 14);
        m_hitRows->addWidget(none);
        return;
    }
    for (int i = 0; i < hits.size() && i < 10; ++i) {
        const POSProductItem hit = hits.at(i);
        const QString text = QStringLiteral("%1%2      Stock %3      %4")
                                 .arg(hit.name(), hit.sku().isEmpty() ? QString() : QStringLiteral("  ·  ") + hit.sku(),
                                      DisplayFormat::quantity(hit.stock().value_or(0)), PurchaseText::money(hit.price()));
        auto* row = new QPushButton(Icons::icon(QStringLiteral("plus.circle.fill")), text, m_hits);
        row->setObjectName(QStringLiteral("purchaseProductHit"));
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:9px 12px;}"));
        connect(row, &QPushButton::clicked, this, [this, hit] { m_model->add(hit); });
        m_hitRows->addWidget(row);
    }
}

void PurchaseCreateView::syncLinesArea()
{
    const int rows = int(m_model->lines().size());
    m_table->setVisible(rows > 0 && m_linesWide);
    m_cards->setVisible(rows > 0 && !m_linesWide);
    m_summary->setVisible(rows > 0);
    m_hint->setVisible(rows == 0);
    // Table and cards scroll on their own past fourteen rows or three
    // cards, so a long purchase does not re-lay the whole editor on every
    // added line.
    const int visible = std::min(rows, 14);
    const int height = m_table->horizontalHeader()->height() + visible * m_table->verticalHeader()->defaultSectionSize()
                       + 2 * m_table->frameWidth() + 2;
    if (m_table->height() != height)
        m_table->setFixedHeight(height);
    int cardsHeight = 0;
    for (int row = 0; row < std::min(rows, 3); ++row)
        cardsHeight += PurchaseLineCardDelegate::cardHeight(m_cards->font(), !m_model->lines().at(row).sku.isEmpty())
                       + PurchaseLineCardDelegate::cardGap;
    if (m_cards->height() != cardsHeight)
        m_cards->setFixedHeight(cardsHeight);
}

void PurchaseCreateView::switchLines(bool wide)
{
    // The field being typed in, if any: its line, column, text and cursor.
    QAbstractItemView* from = wide ? static_cast<QAbstractItemView*>(m_cards) : m_table;
    auto* typing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    int row = -1;
    int column = -1;
    QString text;
    int cursor = 0;
    if (typing && from->isAncestorOf(typing) && from->currentIndex().isValid()) {
        row = from->currentIndex().row();
        if (wide) {
            for (int c : {PurchaseLinesModel::Quantity, PurchaseLinesModel::Cost, PurchaseLinesModel::Discount,
                          PurchaseLinesModel::Lot}) {
                auto* card = qobject_cast<PurchaseLineCard*>(m_cards->indexWidget(m_cards->currentIndex()));
                if (card && card->field(c) == typing)
                    column = c;
            }
        } else {
            column = from->currentIndex().column();
        }
        text = typing->text();
        cursor = typing->cursorPosition();
        // What reads as a number is in the line already; the open editor
        // closes here so that it can never write an old text back later.
        if (QWidget* open = from->indexWidget(from->currentIndex())) {
            Q_EMIT from->itemDelegate()->commitData(open);
            Q_EMIT from->itemDelegate()->closeEditor(open, QAbstractItemDelegate::NoHint);
        }
    }
    m_linesWide = wide;
    QItemSelectionModel* oldSelection = m_cards->selectionModel();
    m_cards->setModel(wide ? nullptr : m_lines);
    // An editable column, so that a card opens for editing.
    m_cards->setModelColumn(PurchaseLinesModel::Quantity);
    delete oldSelection;
    syncLinesArea();
    if (row < 0 || column < 0 || row >= m_model->lines().size())
        return;
    QLineEdit* target = nullptr;
    if (wide) {
        const QModelIndex index = m_lines->index(row, column);
        m_table->setCurrentIndex(index);
        m_table->edit(index);
        target = qobject_cast<QLineEdit*>(m_table->indexWidget(index));
    } else {
        const QModelIndex index = m_lines->index(row, m_cards->modelColumn());
        m_cards->setCurrentIndex(index);
        m_cards->edit(index);
        m_cards->scrollTo(index);
        if (auto* card = qobject_cast<PurchaseLineCard*>(m_cards->indexWidget(index)))
            target = card->field(column);
    }
    if (!target)
        return;
    target->setText(text);
    target->setModified(true);
    target->setCursorPosition(cursor);
    target->setFocus(Qt::OtherFocusReason);
}

void PurchaseCreateView::syncPays()
{
    if (!m_payRowsLayout)
        return;
    while (QLayoutItem* item = m_payRowsLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QList<PurchasePayDraft>& pays = m_model->pays();
    m_noPays->setVisible(pays.isEmpty());
    const QList<POSPaymentMethod> methods = m_model->paymentMethods();
    OrbelSelectChoices choices;
    for (const POSPaymentMethod& method : methods)
        choices.append(OrbelSelectChoice{method.code, method.label, std::nullopt});
    const bool dark = OrbelSurface::isDark(this);
    for (int i = 0; i < pays.size(); ++i) {
        const PurchasePayDraft& pay = pays.at(i);
        auto* row = new QWidget(m_payRows);
        row->setObjectName(QStringLiteral("purchasePayRow"));
        row->setAttribute(Qt::WA_StyledBackground, true);
        row->setStyleSheet(QStringLiteral("#purchasePayRow{background:%1;border:1px solid rgba(140,156,176,0.6);"
                                          "border-radius:10px;}")
                               .arg(m_payRowsWide ? (dark ? QStringLiteral("rgba(0,0,0,0.2)") : QStringLiteral("rgba(255,255,255,0.72)"))
                                                  : PurchaseLook::cardFill(dark).name()));
        auto* method = new OrbelSelect(QStringLiteral("Método"), choices, QStringLiteral("creditcard"), row);
        method->setObjectName(QStringLiteral("purchasePayRowMethod"));
        method->setSelection(pay.method);
        connect(method, &OrbelSelect::selectionChanged, this,
                [this, i](const QVariant& value) { m_model->setPaymentMethod(i, value.toString()); });
        auto* amount = new QLineEdit(PurchaseLineDelegate::showNumber(pay.amount), row);
        amount->setObjectName(QStringLiteral("purchasePayRowAmount"));
        amount->setPlaceholderText(QStringLiteral("Monto"));
        bindNumber(this, amount, [this, i] { return i < m_model->pays().size() ? m_model->pays().at(i).amount : 0.0; },
                   [this, i](double v) { m_model->setPaymentAmount(i, v); });
        auto* date = new OrbelCalendarField(QStringLiteral("Fecha de pago"), pay.paidOn, true, row);
        connect(date, &OrbelCalendarField::dateChanged, this,
                [this, i](const QDateTime& when) { m_model->setPaymentDate(i, when); });
        auto* note = new QLineEdit(pay.note, row);
        note->setPlaceholderText(QStringLiteral("Nota"));
        connect(note, &QLineEdit::textEdited, this, [this, i](const QString& text) { m_model->setPaymentNote(i, text); });
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("purchasePayRowDelete"));
        remove->setIcon(Icons::icon(QStringLiteral("trash")));
        remove->setAutoRaise(true);
        const QUuid id = pay.id;
        connect(remove, &QToolButton::clicked, this, [this, id] { m_model->removePayment(id); });
        if (m_payRowsWide) {
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(10, 10, 10, 10);
            h->setSpacing(10);
            method->setFixedWidth(160);
            amount->setFixedWidth(110);
            date->setMinimumWidth(200);
            h->addWidget(method, 0, Qt::AlignBottom);
            h->addWidget(amount, 0, Qt::AlignBottom);
            h->addWidget(date, 0, Qt::AlignBottom);
            h->addWidget(note, 1, Qt::AlignBottom);
            h->addWidget(remove, 0, Qt::AlignBottom);
        } else {
            auto* v = new QVBoxLayout(row);
            v->setContentsMargins(10, 10, 10, 10);
            v->setSpacing(8);
            auto* top = new QHBoxLayout;
            top->addWidget(method);
            top->addStretch(1);
            top->addWidget(remove);
            v->addLayout(top);
            v->addWidget(amount);
            v->addWidget(date);
            v->addWidget(note);
        }
        m_payRowsLayout->addWidget(row);
    }
    syncTotals();
}

void PurchaseCreateView::syncSheet()
{
    if (m_model->showSupplierEditor() && !m_sheet) {
        auto* sheet = new ContactEditorSheet(m_model->supplierDraft(), this);
        sheet->setObjectName(QStringLiteral("purchaseSupplierSheet"));
        sheet->setEntityNoun(QStringLiteral("proveedor"));
        sheet->setCompanyOnly(true);
        connect(sheet, &ContactEditorSheet::draftChanged, this,
                [this](const ContactDraft& draft) { m_model->setSupplierDraft(draft); });
        connect(sheet, &ContactEditorSheet::saveRequested, this,
                [this] { QCoro::connect(m_model->saveSupplier(), this, [] {}); });
        connect(sheet, &ContactEditorSheet::cancelRequested, this, [this] { m_model->cancelSupplierEditor(); });
        m_model->setSupplierDraft(sheet->draft());
        m_sheet = sheet;
        sheet->open();
    }
    if (!m_sheet)
        return;
    if (!m_model->showSupplierEditor()) {
        m_sheet->close();
        m_sheet->deleteLater();
        m_sheet = nullptr;
        return;
    }
    m_sheet->setBusy(m_model->supplierBusy());
    m_sheet->setAlertText(m_model->supplierAlert());
}

void PurchaseCreateView::save()
{
    if (!m_model->canSave())
        return;
    m_model->setToken(m_session.accessToken());
    QCoro::connect(m_model->save(), this, [] {});
}

void PurchaseCreateView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT done();
        return;
    }
    // Return saves unless a field has it (a search field's Return searches).
    const bool inField = qobject_cast<QLineEdit*>(focusWidget()) || qobject_cast<QPlainTextEdit*>(focusWidget());
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !inField) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}
