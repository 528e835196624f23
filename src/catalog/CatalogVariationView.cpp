/*
 * Shows the variation templates as a two-column table and opens one sheet to create, change or
 * delete a template. State stays in the controller: clicks and keystrokes go to it, it emits
 * changed, and sync() redraws the table and opens or drops the sheet to match. While a sheet
 * exists, its own refresh step listens to the same signal and redraws the option chips and button
 * states. The list is fetched on the first show, not on construction.
 */
#include "CatalogVariationView.h"

#include "catalog/CatalogLook.h"
#include "catalog/CatalogVariationController.h"
#include "catalog/HubControls.h"
#include "ui/Icons.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Set on the items of column 0 only, so readers must go to that column first.
constexpr int kRowIdRole = Qt::UserRole + 1;

} // namespace

CatalogVariationView::CatalogVariationView(AuthSession& session, QWidget* parent)
    : QWidget(parent)
    , m_controller(new CatalogVariationController(session, this))
{
    // The style sheet below selects the page by this object name; renaming one without the other
    // loses the background.
    setObjectName(QStringLiteral("variationPage"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Read once here: the colours go into style sheet text, so a later theme change does not reach
    // them by itself.
    const bool dark = CatalogLook::isDark(parent ? parent : this);
    setStyleSheet(QStringLiteral("#variationPage{background:%1;}").arg(CatalogLook::css(Hub::pageColor(dark))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Variaciones"), this);
    title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:600;"));
    auto* subtitle = new QLabel(QStringLiteral("Plantillas reutilizables de opciones, como color, talla o material."), this);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    QPushButton* create = Hub::primaryButton(QStringLiteral("Nueva variación"), QStringLiteral("plus"), this);
    create->setObjectName(QStringLiteral("variationNew"));
    header->addWidget(create);
    column->addLayout(header);
    m_note = CatalogLook::plainLabel(QString(), this);
    m_note->setObjectName(QStringLiteral("variationNote"));
    column->addWidget(m_note);
    m_error = CatalogLook::plainLabel(QString(), this);
    m_error->setObjectName(QStringLiteral("variationLoadError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color:#c0392b;"));
    column->addWidget(m_error);
    m_model = new QStandardItemModel(this);
    m_table = new QTreeView(this);
    m_table->setObjectName(QStringLiteral("variationTable"));
    m_table->setModel(m_model);
    m_table->setRootIsDecorated(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setStyleSheet(QStringLiteral("QTreeView{background:%1;border:1px solid %2;border-radius:14px;}")
                               .arg(CatalogLook::css(Hub::fieldColor(dark)), CatalogLook::css(Hub::lineColor(dark))));
    column->addWidget(m_table, 1);
    connect(create, &QPushButton::clicked, m_controller, &CatalogVariationController::startNew);
    // A click in either column works, because the id is fetched from column 0 of the clicked row.
    // The id is then looked up in the controller's current rows, so select() gets the full row and
    // not the shortened text on screen.
    connect(m_table, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const qint64 id = index.siblingAtColumn(0).data(kRowIdRole).toLongLong();
        for (const CatalogRow& row : m_controller->rows()) {
            if (row.id == id)
                m_controller->select(row);
        }
    });
    connect(m_controller, &CatalogVariationController::changed, this, &CatalogVariationView::sync);
    // The first pass hides the empty note and error labels and sets the column headings before the
    // list has been loaded.
    sync();
}

CatalogVariationView::~CatalogVariationView()
{
    // The sheet is a child widget and would also go with the base class, but only after m_editor
    // and the other members had been destroyed. Deleting it here keeps them whole meanwhile; if it
    // is already gone, the QPointer is null and nothing happens.
    delete m_editor;
}

void CatalogVariationView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_loaded) {
        // Set before the call, so showing the page again never starts a second load from here, not
        // even while the first is still waiting or after it has failed. The coroutine starts at
        // once, and dropping its task does not cancel it.
        m_loaded = true;
        m_controller->load();
    }
}

// Redraws everything from the controller's state. It runs on every changed, including each
// keystroke in the sheet, so it must stay repeatable and must not write to the controller.
void CatalogVariationView::sync()
{
    const CatalogVariationController& c = *m_controller;
    m_note->setVisible(c.note().has_value());
    m_note->setText(c.note().value_or(QString()));
    m_error->setVisible(c.loadError().has_value());
    m_error->setText(QStringLiteral("No se pudo cargar la lista: ") + c.loadError().value_or(QString()));
    // Clearing drops the headings, the columns and the view's own selection too. That is why the
    // headings are set again here, the width is set again after the loop, and the selected row is
    // marked through its item colours.
    m_model->clear();
    m_model->setHorizontalHeaderLabels({QStringLiteral("Plantilla"), QStringLiteral("Valores")});
    const QColor accent = OrbelSurface::accent();
    for (const CatalogRow& row : c.rows()) {
        const bool selected = c.selected() && c.selected()->id == row.id;
        auto* name = new QStandardItem(row.name);
        name->setData(row.id, kRowIdRole);
        name->setIcon(QIcon(Icons::tinted(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("square.stack.3d.up"),
                                          16, selected ? accent : palette().color(QPalette::PlaceholderText))));
        // At most five values are shown and the rest are counted: seven values give the first five
        // followed by "+2", exactly five give no counter.
        const QStringList values = CatalogVariationController::valueParts(row.extra);
        QString shown = values.mid(0, 5).join(QStringLiteral("  ·  "));
        if (values.size() > 5)
            shown += QStringLiteral("  +") + QString::number(values.size() - 5);
        auto* valuesItem = new QStandardItem(shown);
        if (selected) {
            name->setBackground(OrbelSurface::withOpacity(accent, 0.16));
            valuesItem->setBackground(OrbelSurface::withOpacity(accent, 0.16));
        }
        m_model->appendRow({name, valuesItem});
    }
    m_table->setColumnWidth(0, 260);
    // The QPointer tells whether a sheet is already up, so repeated changed signals do not stack a
    // second one. open() returns at once, unlike exec(), which lets this signal handler finish.
    if (c.showEditor() && !m_editor) {
        m_editor = buildEditor();
        m_editor->open();
    } else if (!c.showEditor() && m_editor) {
        // Closing often starts from a button inside the sheet, whose click handler is still
        // running at this point, so the sheet is deleted later. The pointer is cleared right away
        // so that the next request can build a new sheet.
        m_editor->deleteLater();
        m_editor = nullptr;
    }
}

// Builds the sheet for the controller's present state. Whether it edits or creates, and the
// starting name, are read once here; only the chips, the draft text and the enabled states follow
// later changes.
QDialog* CatalogVariationView::buildEditor()
{
    CatalogVariationController& c = *m_controller;
    const bool editing = c.editingId().has_value();
    auto* sheet = new QDialog(this);
    SheetPresenter::present(sheet);
    sheet->setObjectName(QStringLiteral("variationEditor"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(560);
    const bool dark = CatalogLook::isDark(this);
    sheet->setStyleSheet(QStringLiteral("#variationEditor{background:%1;}").arg(CatalogLook::css(Hub::panelColor(dark))));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 16);
    // The header's close button only tells the controller; sync() then removes the sheet, as it
    // does for every other way of closing.
    column->addWidget(Hub::sheetHeader(editing ? QStringLiteral("Editar variación") : QStringLiteral("Nueva variación"),
                                       QStringLiteral("Una plantilla, varias opciones. Ejemplo: Color → Rojo, Azul."),
                                       QStringLiteral("square.stack.3d.up.fill"), [this] { m_controller->closeEditor(); },
                                       sheet));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 12, 20, 0);
    body->addWidget(new QLabel(QStringLiteral("NOMBRE"), sheet));
    auto* name = new QLineEdit(c.name, sheet);
    name->setObjectName(QStringLiteral("variationName"));
    name->setPlaceholderText(QStringLiteral("Color, talla, material…"));
    body->addWidget(name);
    body->addWidget(new QLabel(QStringLiteral("OPCIONES"), sheet));
    auto* draftRow = new QHBoxLayout;
    auto* draft = new QLineEdit(sheet);
    draft->setObjectName(QStringLiteral("variationDraft"));
    draft->setPlaceholderText(QStringLiteral("Escriba una opción y pulse Intro"));
    auto* add = new QPushButton(Icons::icon(QStringLiteral("plus")), QStringLiteral("Agregar"), sheet);
    add->setObjectName(QStringLiteral("variationAdd"));
    draftRow->addWidget(draft, 1);
    draftRow->addWidget(add);
    body->addLayout(draftRow);
    auto* chips = new QWidget(sheet);
    chips->setObjectName(QStringLiteral("variationChips"));
    auto* chipGrid = new QGridLayout(chips);
    chipGrid->setContentsMargins(0, 0, 0, 0);
    body->addWidget(chips);
    column->addLayout(body);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 0);
    if (editing) {
        QPushButton* remove = Hub::dangerButton(QStringLiteral("Eliminar"), sheet);
        remove->setObjectName(QStringLiteral("variationDelete"));
        connect(remove, &QPushButton::clicked, this, [this] {
            // The request may outlive the page. The guard is checked when it ends, so a destroyed
            // view is not touched.
            const QPointer<CatalogVariationView> self(this);
            m_controller->remove().then([self] {
                if (self)
                    self->m_controller->closeEditor();
            });
        });
        footer->addWidget(remove);
    }
    footer->addStretch();
    QPushButton* cancel = Hub::ghostButton(QStringLiteral("Cancelar"), sheet);
    connect(cancel, &QPushButton::clicked, m_controller, &CatalogVariationController::closeEditor);
    footer->addWidget(cancel);
    QPushButton* save = Hub::primaryButton(editing ? QStringLiteral("Guardar cambios") : QStringLiteral("Crear plantilla"),
                                           editing ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("plus.circle.fill"),
                                           sheet);
    save->setObjectName(QStringLiteral("variationSave"));
    connect(save, &QPushButton::clicked, this, [this] {
        // Same guard as for deleting: the view can be gone by the time the reply arrives.
        const QPointer<CatalogVariationView> self(this);
        m_controller->save().then([self] {
            if (self)
                self->m_controller->closeEditor();
        });
    });
    footer->addWidget(save);
    column->addLayout(footer);

    // Brings the sheet in line with the controller. The captured widgets belong to the sheet, and
    // the connection below uses the sheet as its context, so the step stops being called once they
    // are destroyed.
    const auto refresh = [this, chips, chipGrid, save, add, draft] {
        CatalogVariationController& c = *m_controller;
        // takeAt() hands over the layout item but not its widget, so both are released separately.
        // It returns null on an empty grid, which ends the loop.
        while (QLayoutItem* item = chipGrid->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        const QStringList values = CatalogVariationController::valueParts(c.values);
        if (values.isEmpty()) {
            auto* none = new QLabel(QStringLiteral("Aún no hay opciones. Agregue al menos una para crear la plantilla."), chips);
            none->setWordWrap(true);
            none->setForegroundRole(QPalette::PlaceholderText);
            chipGrid->addWidget(none, 0, 0);
        }
        for (int i = 0; i < values.size(); ++i) {
            auto* chip = new QPushButton(values.at(i) + QStringLiteral("  ✕"), chips);
            chip->setObjectName(QStringLiteral("valueChip"));
            chip->setToolTip(QStringLiteral("Quitar"));
            const QString value = values.at(i);
            // The value is captured by copy, not by its index, since the list may have changed
            // before the click is handled.
            connect(chip, &QPushButton::clicked, m_controller, [this, value] {
                // Removing a value makes the grid discard its chips, including the one being
                // clicked. Queuing the call lets the click finish first.
                QMetaObject::invokeMethod(m_controller, [this, value] { m_controller->removeValue(value); }, Qt::QueuedConnection);
            });
            // Four chips to a row: the sixth value, i = 5, lands in row 1, column 1.
            chipGrid->addWidget(chip, i / 4, i % 4);
        }
        save->setEnabled(c.canSave());
        add->setEnabled(c.canAddDraft());
        // While the user types, both texts are equal and the field is left alone, which keeps the
        // cursor in place. They differ when the controller itself has changed the draft.
        if (draft->text() != c.draftValue)
            draft->setText(c.draftValue);
    };
    // textEdited fires for typing only, not for setText(), so the refresh step cannot feed its own
    // text back in a loop.
    connect(name, &QLineEdit::textEdited, m_controller, [this](const QString& text) {
        m_controller->name = text;
        Q_EMIT m_controller->changed();
    });
    connect(draft, &QLineEdit::textEdited, m_controller, [this](const QString& text) {
        m_controller->draftValue = text;
        Q_EMIT m_controller->changed();
    });
    connect(draft, &QLineEdit::returnPressed, m_controller, &CatalogVariationController::addDraftValue);
    connect(add, &QPushButton::clicked, m_controller, &CatalogVariationController::addDraftValue);
    // With the sheet as context the connection ends when the sheet is deleted. Until a pending
    // deleteLater() is carried out it may still run, on widgets that still exist.
    connect(m_controller, &CatalogVariationController::changed, sheet, refresh);
    // Covers Escape and the window's own close, so the controller does not go on believing that
    // the editor is open.
    connect(sheet, &QDialog::rejected, m_controller, &CatalogVariationController::closeEditor);
    // The sheet is built in answer to a change that has already happened, so it needs a first fill
    // of its own.
    refresh();
    return sheet;
}
