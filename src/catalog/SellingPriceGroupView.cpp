/*
 * Shows the price groups as a table, with a loading page and an empty or error page in its place,
 * and opens a sheet to add a group. The widgets keep no state of their own: a click or keystroke
 * changes the controller, its changed() signal runs sync(), and sync() redraws the page from the
 * getters. The sheet follows the same path, since it is opened and discarded by comparing
 * showCreate() with m_editor. The first showEvent() starts the load.
 */
#include "SellingPriceGroupView.h"

#include "catalog/CatalogLook.h"
#include "catalog/HubControls.h"
#include "catalog/SellingPriceGroupController.h"
#include "ui/Icons.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

SellingPriceGroupView::SellingPriceGroupView(AuthSession& session, QWidget* parent)
    : QWidget(parent)
    , m_controller(new SellingPriceGroupController(session, this))
{
    setObjectName(QStringLiteral("priceGroupPage"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The rule
    // below selects by object name so that the children do not inherit it.
    setAttribute(Qt::WA_StyledBackground);
    const bool dark = CatalogLook::isDark(parent ? parent : this);
    setStyleSheet(QStringLiteral("#priceGroupPage{background:%1;}").arg(CatalogLook::css(Hub::pageColor(dark))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Grupos de precios de venta"), this);
    title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:600;"));
    auto* subtitle = new QLabel(QStringLiteral("Tarifas especiales para mayoristas, personal y grupos de clientes."), this);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    QPushButton* create = Hub::primaryButton(QStringLiteral("Nuevo grupo"), QStringLiteral("plus"), this);
    create->setObjectName(QStringLiteral("priceGroupNew"));
    header->addWidget(create);
    column->addLayout(header);
    m_note = CatalogLook::plainLabel(QString(), this);
    m_note->setObjectName(QStringLiteral("priceGroupNote"));
    m_note->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(CatalogLook::css(OrbelSurface::accent())));
    column->addWidget(m_note);

    // sync() picks the pages by number, so the order of the addWidget() calls matters: 0 is
    // loading, 1 is empty or failed, 2 is the table.
    m_stack = new QStackedWidget(this);
    auto* loading = new QWidget(m_stack);
    loading->setMinimumHeight(160);
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* spinner = new QProgressBar(loading);
    // An equal minimum and maximum makes the bar run without a percentage, as the duration is
    // unknown.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(180);
    loadingColumn->addStretch();
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addWidget(new QLabel(QStringLiteral("Cargando grupos…"), loading), 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    m_stack->addWidget(loading);
    auto* empty = new QWidget(m_stack);
    empty->setObjectName(QStringLiteral("priceGroupEmpty"));
    empty->setAttribute(Qt::WA_StyledBackground);
    empty->setMinimumHeight(180);
    empty->setStyleSheet(QStringLiteral("#priceGroupEmpty{background:%1;border:1px solid %2;border-radius:12px;}")
                             .arg(CatalogLook::css(Hub::fieldColor(dark)), CatalogLook::css(Hub::lineColor(dark))));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* people = new QLabel(empty);
    people->setPixmap(Icons::tinted(QStringLiteral("person.3"), 28, palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    emptyColumn->addWidget(people, 0, Qt::AlignHCenter);
    // Title and text stay blank here; sync() fills them, because the same page serves both an
    // empty list and a failed load.
    m_emptyTitle = CatalogLook::plainLabel(QString(), empty);
    m_emptyTitle->setObjectName(QStringLiteral("priceGroupEmptyTitle"));
    m_emptyTitle->setStyleSheet(QStringLiteral("font-weight:600;font-size:14px;"));
    emptyColumn->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    m_emptyText = CatalogLook::plainLabel(QString(), empty);
    m_emptyText->setForegroundRole(QPalette::PlaceholderText);
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch();
    m_stack->addWidget(empty);
    m_model = new QStandardItemModel(this);
    m_table = new QTreeView(m_stack);
    m_table->setObjectName(QStringLiteral("priceGroupTable"));
    m_table->setModel(m_model);
    m_table->setRootIsDecorated(false);
    m_table->setHeaderHidden(true);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setIconSize(QSize(22, 22));
    m_table->setStyleSheet(QStringLiteral("QTreeView{background:%1;border:1px solid %2;border-radius:12px;}"
                                          "QTreeView::item{padding:8px 4px;}")
                               .arg(CatalogLook::css(Hub::fieldColor(dark)), CatalogLook::css(Hub::lineColor(dark))));
    m_stack->addWidget(m_table);
    column->addWidget(m_stack, 1);

    connect(create, &QPushButton::clicked, m_controller, &SellingPriceGroupController::startCreate);
    connect(m_controller, &SellingPriceGroupController::changed, this, &SellingPriceGroupView::sync);
    // Nothing has been emitted yet, so the first state is drawn by hand; loading() starts out
    // true, which gives the loading page.
    sync();
}

SellingPriceGroupView::~SellingPriceGroupView()
{
    // Removes an open sheet while the view's members and the controller still exist, as the
    // sheet's callbacks use both. The QPointer is null if the sheet is already gone, and deleting
    // null does nothing.
    delete m_editor;
}

void SellingPriceGroupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it reappears; the flag limits the automatic load to the
    // first one.
    if (!m_loaded) {
        m_loaded = true;
        // The coroutine starts at once and runs on without its task being kept; its result arrives
        // through changed().
        m_controller->load();
    }
}

// Brings every part in line with the controller. It runs on each changed(), including one per
// keystroke in the form, so it must give the same result when repeated.
void SellingPriceGroupView::sync()
{
    const SellingPriceGroupController& c = *m_controller;
    m_note->setVisible(c.note().has_value());
    m_note->setText(c.note().value_or(QString()));
    if (c.loading()) {
        m_stack->setCurrentIndex(0);
    } else if (c.rows().isEmpty()) {
        // The error is shown only when there are no rows. A failed reload leaves the earlier rows
        // in the controller, and then the table stays up.
        if (c.loadError()) {
            m_emptyTitle->setText(QStringLiteral("No se pudieron cargar los grupos"));
            m_emptyText->setText(*c.loadError());
        } else {
            m_emptyTitle->setText(QStringLiteral("No hay grupos todavía"));
            m_emptyText->setText(QStringLiteral("Cree uno arriba. Luego asigne precios en cada producto."));
        }
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentIndex(2);
    }
    // clear() drops the columns along with the rows, so the count is set again before filling.
    m_model->clear();
    m_model->setColumnCount(2);
    const QIcon tile(Icons::tinted(QStringLiteral("person.3.fill"), 18, OrbelSurface::accent()));
    for (const CatalogRow& row : c.rows()) {
        auto* name = new QStandardItem(tile, row.name + QStringLiteral("\nLista de precios personalizada"));
        auto* id = new QStandardItem(QStringLiteral("ID ") + row.extra);
        id->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        id->setForeground(palette().color(QPalette::PlaceholderText));
        m_model->appendRow({name, id});
    }
    // Set after the columns are back, because section 0 has to exist and its mode does not outlast
    // the clear().
    m_table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Both conditions are needed: with the form open, later signals find showCreate() true and
    // m_editor set, and leave the sheet and its typed text alone.
    if (c.showCreate() && !m_editor) {
        m_editor = buildEditor();
        // open() returns immediately, unlike exec(), so sync() can finish while the sheet is up.
        m_editor->open();
    } else if (!c.showCreate() && m_editor) {
        // Deferred because this can run inside a signal sent by the sheet or one of its buttons.
        // The pointer is cleared now so that a new form can open before the old one is destroyed.
        m_editor->deleteLater();
        m_editor = nullptr;
    }
}

// Builds the sheet and wires it to the controller; the caller stores it in m_editor and opens it.
// Header button, Cancel, Escape and a successful create all end in closeCreate(), and sync() then
// discards the sheet.
QDialog* SellingPriceGroupView::buildEditor()
{
    auto* sheet = new QDialog(this);
    SheetPresenter::present(sheet);
    sheet->setObjectName(QStringLiteral("priceGroupEditor"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(520);
    const bool dark = CatalogLook::isDark(this);
    sheet->setStyleSheet(QStringLiteral("#priceGroupEditor{background:%1;}").arg(CatalogLook::css(Hub::panelColor(dark))));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 16);
    column->addWidget(Hub::sheetHeader(QStringLiteral("Nuevo grupo de precios"),
                                       QStringLiteral("Luego asigne precios especiales desde cada producto."),
                                       QStringLiteral("person.3.fill"), [this] { m_controller->closeCreate(); }, sheet));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 12, 20, 0);
    body->addWidget(new QLabel(QStringLiteral("NOMBRE"), sheet));
    auto* name = new QLineEdit(m_controller->name, sheet);
    name->setObjectName(QStringLiteral("priceGroupName"));
    name->setPlaceholderText(QStringLiteral("Ej. Mayoristas"));
    body->addWidget(name);
    column->addLayout(body);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 0);
    footer->addStretch();
    QPushButton* cancel = Hub::ghostButton(QStringLiteral("Cancelar"), sheet);
    footer->addWidget(cancel);
    QPushButton* save = Hub::primaryButton(QStringLiteral("Crear grupo"), QStringLiteral("plus.circle.fill"), sheet);
    save->setObjectName(QStringLiteral("priceGroupSave"));
    footer->addWidget(save);
    column->addLayout(footer);
    // textEdited fires for the user's typing only, not for text set by code. name is a plain
    // member, so the signal is emitted here to refresh the save button.
    connect(name, &QLineEdit::textEdited, m_controller, [this](const QString& text) {
        m_controller->name = text;
        Q_EMIT m_controller->changed();
    });
    connect(cancel, &QPushButton::clicked, m_controller, &SellingPriceGroupController::closeCreate);
    connect(save, &QPushButton::clicked, this, [this] {
        // The reply may come after the view is gone, so the callback holds a QPointer and not
        // this.
        const QPointer<SellingPriceGroupView> self(this);
        // The form closes only after a group was really created.
        m_controller->create().then([self](bool created) {
            if (self && created)
                self->m_controller->closeCreate();
        });
    });
    // save belongs to the sheet. The connection below uses the sheet as its context, so it ends
    // with the sheet and never reaches a deleted button.
    const auto refresh = [this, save] {
        save->setText(m_controller->busy() ? QStringLiteral("Guardando…") : QStringLiteral("Crear grupo"));
        save->setEnabled(m_controller->canCreate());
    };
    connect(m_controller, &SellingPriceGroupController::changed, sheet, refresh);
    // Escape hides the dialog without telling the controller. Without this link showCreate() would
    // stay true and m_editor set, and the next "Nuevo grupo" would open nothing.
    connect(sheet, &QDialog::rejected, m_controller, &SellingPriceGroupController::closeCreate);
    // A connection made while changed() is being emitted is not called for that emission, so the
    // button gets its first state here: disabled, as the name is empty.
    refresh();
    return sheet;
}
