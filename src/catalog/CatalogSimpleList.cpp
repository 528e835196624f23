/*
 * Shows one catalogue list as a table, with a window-modal sheet for creating and editing entries.
 * The controller holds the state: the rows, the selected entry, the values being edited and
 * whether the editor is wanted. Clicks go to the controller, its changed signal runs sync(), and
 * sync() brings the note, the table or empty page, and the sheet into line with it. The sheet's
 * inputs are filled from the controller's fields once, when it is built, and write back to them as
 * the user edits.
 */
#include "CatalogSimpleList.h"

#include "catalog/CatalogLook.h"
#include "catalog/CatalogSimpleListController.h"
#include "catalog/HubControls.h"
#include "catalog/OrbelRichTextEditor.h"
#include "ui/Icons.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The id is stored on the item in column 0 only, so readers must go to that column first.
constexpr int kRowIdRole = Qt::UserRole + 1;

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size:11px;font-weight:600;"));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Adding the control to the layout moves it into the box, whatever parent it was created with.
QWidget* labelled(const QString& title, QWidget* control, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(caption(title, box));
    column->addWidget(control);
    return box;
}

} // namespace

// Builds the header and both pages, connects the controller, then syncs once. The controller is a
// child of this widget and exists before anything that refers to it.
CatalogSimpleList::CatalogSimpleList(AuthSession& session, CatalogKind kind, QWidget* parent)
    : QWidget(parent)
    , m_controller(new CatalogSimpleListController(session, kind, this))
{
    setObjectName(QStringLiteral("catalogSimpleList"));
    // A QWidget subclass does not paint a style sheet background by itself; without this the page
    // colour set below would not show.
    setAttribute(Qt::WA_StyledBackground);
    // Read once: the colours written into the style sheets here stay as they are for the life of
    // the page.
    const bool dark = CatalogLook::isDark(parent ? parent : this);
    setStyleSheet(QStringLiteral("#catalogSimpleList{background:%1;}").arg(CatalogLook::css(Hub::pageColor(dark))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(CatalogSimpleListController::title(kind), this);
    title->setObjectName(QStringLiteral("catalogTitle"));
    title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:600;"));
    auto* subtitle = new QLabel(CatalogSimpleListController::subtitle(kind), this);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    m_note = CatalogLook::plainLabel(QString(), this);
    m_note->setObjectName(QStringLiteral("catalogNote"));
    m_note->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(CatalogLook::css(OrbelSurface::accent())));
    header->addWidget(m_note);
    QPushButton* create = Hub::primaryButton(
        // Unidad, categoría, marca, garantía: all feminine.
        QStringLiteral("Nueva ") + CatalogSimpleListController::singular(kind).toLower(), QStringLiteral("plus"), this);
    create->setObjectName(QStringLiteral("catalogNew"));
    header->addWidget(create);
    column->addLayout(header);

    // The order of the pages matters: sync() picks them by number, 0 for the empty page and 1 for
    // the table.
    m_stack = new QStackedWidget(this);
    auto* empty = new QWidget(m_stack);
    empty->setObjectName(QStringLiteral("catalogEmpty"));
    empty->setAttribute(Qt::WA_StyledBackground);
    empty->setMinimumHeight(180);
    empty->setStyleSheet(QStringLiteral("#catalogEmpty{background:%1;border:1px solid %2;border-radius:14px;}")
                             .arg(CatalogLook::css(Hub::fieldColor(dark)), CatalogLook::css(Hub::lineColor(dark))));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* tray = new QLabel(empty);
    tray->setObjectName(QStringLiteral("catalogEmptyIcon"));
    emptyColumn->addWidget(tray, 0, Qt::AlignHCenter);
    m_emptyTitle = CatalogLook::plainLabel(QString(), empty);
    m_emptyTitle->setObjectName(QStringLiteral("catalogEmptyTitle"));
    m_emptyTitle->setStyleSheet(QStringLiteral("font-weight:600;font-size:14px;"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    emptyColumn->addWidget(m_emptyTitle);
    m_emptyText = CatalogLook::plainLabel(QString(), empty);
    m_emptyText->setObjectName(QStringLiteral("catalogEmptyText"));
    m_emptyText->setForegroundRole(QPalette::PlaceholderText);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch();
    m_stack->addWidget(empty);

    m_model = new QStandardItemModel(this);
    m_table = new QTreeView(m_stack);
    m_table->setObjectName(QStringLiteral("catalogTable"));
    m_table->setModel(m_model);
    // Only categories are built with a second level, so the other lists need neither arrows nor
    // expanding.
    m_table->setRootIsDecorated(kind == CatalogKind::categories);
    m_table->setItemsExpandable(kind == CatalogKind::categories);
    // Changes go through the sheet; a click on a row opens it instead of editing the cell.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setAlternatingRowColors(false);
    m_table->setWordWrap(true);
    m_table->setStyleSheet(QStringLiteral("QTreeView{background:%1;border:1px solid %2;border-radius:14px;}")
                               .arg(CatalogLook::css(Hub::fieldColor(dark)), CatalogLook::css(Hub::lineColor(dark))));
    m_stack->addWidget(m_table);
    column->addWidget(m_stack, 1);

    connect(create, &QPushButton::clicked, m_controller, &CatalogSimpleListController::startNew);
    // The click may land in any column, so the id is fetched from column 0 of the same row, which
    // works for nested categories too. The entry itself comes from the controller's rows.
    // Returning right after open() keeps the loop from going on over a list that the call may have
    // changed.
    connect(m_table, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const qint64 id = index.siblingAtColumn(0).data(kRowIdRole).toLongLong();
        for (const CatalogRow& row : m_controller->rows()) {
            if (row.id == id) {
                m_controller->open(row);
                return;
            }
        }
    });
    // Toggles only when the controller disagrees with the tree. setExpanded() in rebuildRows()
    // raises this signal as well, and without the test, restoring an expanded category would flip
    // it back to collapsed in the controller.
    connect(m_table, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        const qint64 id = index.data(kRowIdRole).toLongLong();
        if (!m_controller->expandedCategoryIds().contains(id))
            m_controller->toggleExpanded(id);
    });
    // The mirror case: the id is toggled only if the controller still counts it as expanded.
    connect(m_table, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        const qint64 id = index.data(kRowIdRole).toLongLong();
        if (m_controller->expandedCategoryIds().contains(id))
            m_controller->toggleExpanded(id);
    });
    connect(m_controller, &CatalogSimpleListController::changed, this, &CatalogSimpleList::sync);
    tray->setPixmap(Icons::tinted(QStringLiteral("tray"), 28, palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    // Nothing has been loaded by this page yet; this gives the empty page its texts and sets the
    // note before the first change arrives.
    sync();
}

// The sheet's widgets call into the controller, so the sheet goes first, while m_controller is
// still alive. Both are children of this widget, and leaving the sheet to the base destructor
// would give up that order.
CatalogSimpleList::~CatalogSimpleList()
{
    delete m_editor;
}

// Loading waits until the page is first shown, so a page nobody opens makes no load. The flag is
// set before load(), and later shows do not load again.
void CatalogSimpleList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        m_controller->load();
    }
}

// Runs on every changed signal, which includes each keystroke in the sheet's name field, so it has
// to be cheap and harmless to repeat.
void CatalogSimpleList::sync()
{
    const CatalogSimpleListController& c = *m_controller;
    m_note->setText(c.note().value_or(QString()));
    m_note->setVisible(c.note().has_value());
    if (c.rows().isEmpty()) {
        // An empty list can mean a failed load or simply no entries, and the texts tell the two
        // apart. With rows present, a load error does not replace the table.
        if (c.loadError()) {
            m_emptyTitle->setText(QStringLiteral("No se pudo cargar la lista."));
            m_emptyText->setText(*c.loadError());
        } else {
            m_emptyTitle->setText(QStringLiteral("No hay ") + CatalogSimpleListController::title(c.kind()).toLower()
                                  + QStringLiteral(" todavía."));
            m_emptyText->setText(QStringLiteral("Use el formulario de arriba para crear el primero."));
        }
        m_stack->setCurrentIndex(0);
    } else {
        m_stack->setCurrentIndex(1);
    }
    // Rebuilding resets the model and with it the selection, so it happens only when the rows
    // differ from those last shown. The comparison covers every field of CatalogRow, so an edited
    // comment is enough to trigger it.
    if (m_shownRows != c.rows())
        rebuildRows();
    // The selected row stays highlighted until the next new entry or row tap.
    const qint64 selectedId = c.selected() ? c.selected()->id : -1;
    // Searches depth first, so child categories are found as well as top-level ones. The lambda is
    // handed to itself as `self` because it cannot use its own name while its type is still being
    // deduced. No match gives an invalid index.
    const auto findSelected = [&](const QModelIndex& parent, auto&& self) -> QModelIndex {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex index = m_model->index(r, 0, parent);
            if (index.data(kRowIdRole).toLongLong() == selectedId)
                return index;
            const QModelIndex inner = self(index, self);
            if (inner.isValid())
                return inner;
        }
        return {};
    };
    // Must come after rebuildRows(), since indexes taken before the model is cleared no longer
    // count.
    const QModelIndex selected = findSelected({}, findSelected);
    if (selected.isValid())
        m_table->setCurrentIndex(selected);
    else
        m_table->clearSelection();
    // Last, so that a sheet opens over a page that is already up to date.
    syncEditor();
}

// Fills the model again from the controller's rows, then restores the column widths and the
// expanded categories, which the reset throws away.
void CatalogSimpleList::rebuildRows()
{
    const CatalogSimpleListController& c = *m_controller;
    // Remembered for the comparison in sync(); without it every change would rebuild the table.
    m_shownRows = c.rows();
    // Clears the headers too, which is why the labels are set again right after it and the widths
    // further down.
    m_model->clear();
    // Units have no comment column. The same flag steers the headers and makeRow(), so each row
    // has as many cells as there are headers: two for units, three otherwise.
    const bool units = c.kind() == CatalogKind::units;
    QStringList headers{QStringLiteral("Nombre"), QStringLiteral("Detalle")};
    if (!units)
        headers << QStringLiteral("Comentario");
    m_model->setHorizontalHeaderLabels(headers);
    const QColor accent = OrbelSurface::accent();
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // The items returned have no owner until appendRow() takes them, so each result must be
    // appended.
    const auto makeRow = [&](const CatalogRow& row) {
        QList<QStandardItem*> items;
        auto* name = new QStandardItem(CatalogSimpleListController::displayName(row.name));
        name->setData(row.id, kRowIdRole);
        if (c.kind() == CatalogKind::categories) {
            // A parentId of 0 marks a main category and gets the folder; any other value gets the
            // arrow of a subcategory.
            name->setIcon(row.parentId == 0 ? QIcon(Icons::tinted(QStringLiteral("folder.fill"), 14, accent))
                                            : QIcon(Icons::tinted(QStringLiteral("arrow.turn.down.right"), 14, secondary)));
        }
        items << name << new QStandardItem(c.detailText(row));
        if (!units)
            items << new QStandardItem(CatalogSimpleListController::commentText(row.description));
        return items;
    };
    if (c.kind() == CatalogKind::categories) {
        for (const CatalogRow& root : c.rootCategories()) {
            QList<QStandardItem*> parentRow = makeRow(root);
            // Children hang from the first item because a tree view shows the branches of column
            // 0. Two levels are built: the children of a child are not looked up.
            for (const CatalogRow& child : c.children(root.id))
                parentRow.first()->appendRow(makeRow(child));
            m_model->appendRow(parentRow);
        }
    } else {
        for (const CatalogRow& row : c.rows())
            m_model->appendRow(makeRow(row));
    }
    m_table->header()->setStretchLastSection(true);
    m_table->setColumnWidth(0, 260);
    m_table->setColumnWidth(1, 140);
    // Only top-level rows can have children here, so one pass over them is enough. It has to wait
    // until the rows are in the model.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QModelIndex index = m_model->index(r, 0);
        m_table->setExpanded(index, c.expandedCategoryIds().contains(index.data(kRowIdRole).toLongLong()));
    }
}

// Makes the sheet match showEditor(). While one is open it is left alone, so what the user has
// typed is not disturbed by further changes.
void CatalogSimpleList::syncEditor()
{
    const bool show = m_controller->showEditor();
    if (show && !m_editor) {
        m_editor = buildEditor();
        // Returns at once, unlike exec(), so sync() is not held up while the sheet is on screen.
        m_editor->open();
    } else if (!show && m_editor) {
        // The close request may come from a button of this very sheet, whose signal is still
        // running, so deletion waits for the event loop. Clearing the pointer at once lets the
        // next sync() build a new sheet.
        m_editor->deleteLater();
        m_editor = nullptr;
    }
}

// Builds the sheet for the controller's kind and current values without opening it; syncEditor()
// does that. Inputs are filled first and connected afterwards, so filling them does not write back
// into the controller.
QDialog* CatalogSimpleList::buildEditor()
{
    CatalogSimpleListController& c = *m_controller;
    const CatalogKind kind = c.kind();
    auto* sheet = new QDialog(this);
    SheetPresenter::present(sheet);
    sheet->setObjectName(QStringLiteral("catalogEditor"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(640);
    const bool dark = CatalogLook::isDark(this);
    sheet->setStyleSheet(QStringLiteral("#catalogEditor{background:%1;}").arg(CatalogLook::css(Hub::panelColor(dark))));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 16);
    const QString singular = CatalogSimpleListController::singular(kind).toLower();
    // Decides between the two forms of the sheet. With an id, the titles and save button speak of
    // editing and a delete button appears; without one it creates an entry.
    const bool editing = c.editingId().has_value();
    column->addWidget(Hub::sheetHeader((editing ? QStringLiteral("Editar ") : QStringLiteral("Nueva ")) + singular,
                                       CatalogSimpleListController::subtitle(kind),
                                       CatalogSimpleListController::sheetIcon(kind),
                                       [this] { m_controller->closeEditor(); }, sheet));

    auto* form = new QWidget(sheet);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(20, 12, 20, 0);
    auto* heading = new QLabel(editing ? QStringLiteral("Editando #") + QString::number(*c.editingId())
                                       : QStringLiteral("Nuevo"),
                               form);
    heading->setStyleSheet(QStringLiteral("font-weight:600;"));
    formColumn->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(10);
    grid->setHorizontalSpacing(12);
    int cell = 0;
    // Fills two columns from left to right. For units, the name is cell 0 and the short name cell
    // 1, both in row 0; the decimals box is cell 2 and starts row 1.
    const auto place = [&](QWidget* w) {
        grid->addWidget(w, cell / 2, cell % 2);
        ++cell;
    };
    auto* name = new QLineEdit(c.name, form);
    name->setObjectName(QStringLiteral("catalogName"));
    name->setPlaceholderText(kind == CatalogKind::warranties ? QStringLiteral("Ej. iPhone, pantalla")
                                                              : QStringLiteral("Nombre"));
    // Emitting changed makes enable() below ask canSave() again on each keystroke. It also runs
    // sync(), which leaves the table alone because the rows are the same. textEdited fires for
    // user input only, not for text set by code.
    connect(name, &QLineEdit::textEdited, &c, [&c](const QString& text) {
        c.name = text;
        Q_EMIT c.changed();
    });
    place(labelled(QStringLiteral("Nombre *"), name, form));
    if (kind == CatalogKind::units) {
        auto* shortName = new QLineEdit(c.shortName, form);
        shortName->setObjectName(QStringLiteral("catalogShortName"));
        shortName->setPlaceholderText(QStringLiteral("Ud, Kg, Pza"));
        connect(shortName, &QLineEdit::textEdited, &c, [&c](const QString& text) { c.shortName = text; });
        place(labelled(QStringLiteral("Nombre corto *"), shortName, form));
        auto* decimals = new QCheckBox(QStringLiteral("Aceptar cantidades decimales"), form);
        decimals->setObjectName(QStringLiteral("catalogDecimals"));
        decimals->setChecked(c.allowDecimal);
        connect(decimals, &QCheckBox::toggled, &c, [&c](bool on) { c.allowDecimal = on; });
        place(decimals);
    } else if (kind == CatalogKind::categories) {
        auto* code = new QLineEdit(c.shortCode, form);
        code->setObjectName(QStringLiteral("catalogShortCode"));
        code->setPlaceholderText(QStringLiteral("Opcional"));
        connect(code, &QLineEdit::textEdited, &c, [&c](const QString& text) { c.shortCode = text; });
        place(labelled(QStringLiteral("Código corto"), code, form));
        // The value 0 means no parent, the same convention by which rebuildRows() recognises a
        // main category.
        OrbelSelectChoices choices{{qint64(0), QStringLiteral("Ninguna (principal)"), std::nullopt}};
        for (const CatalogRow& row : c.parentChoices())
            choices.append({row.id, row.name, std::nullopt});
        auto* parentPick = new OrbelSelect(QStringLiteral("Ninguna (principal)"), choices, QStringLiteral("folder"), true, form);
        parentPick->setObjectName(QStringLiteral("catalogParent"));
        parentPick->setSelection(c.parentId);
        // A value that holds no number converts to 0, so an empty choice also ends up as a main
        // category.
        connect(parentPick, &OrbelSelect::selectionChanged, &c,
                [&c](const QVariant& value) { c.parentId = value.toLongLong(); });
        place(labelled(QStringLiteral("Categoría padre"), parentPick, form));
    } else if (kind == CatalogKind::warranties) {
        auto* box = new QWidget(form);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        auto* duration = new QSpinBox(box);
        duration->setObjectName(QStringLiteral("catalogDuration"));
        // The range has to come before the value: a spin box starts with a maximum of 99, so a
        // stored duration of 365 would be cut to 99.
        duration->setRange(0, 100000);
        duration->setValue(c.duration);
        duration->setFixedWidth(80);
        connect(duration, &QSpinBox::valueChanged, &c, [&c](int value) { c.duration = value; });
        // The first string of each choice is what is stored in durationType and must keep its
        // spelling; only the second is shown.
        auto* unit = new OrbelSelect(QStringLiteral("Unidad"),
                                     {{QStringLiteral("days"), QStringLiteral("Días"), std::nullopt},
                                      {QStringLiteral("months"), QStringLiteral("Meses"), std::nullopt},
                                      {QStringLiteral("years"), QStringLiteral("Años"), std::nullopt}},
                                     QStringLiteral("calendar"), false, box);
        unit->setObjectName(QStringLiteral("catalogDurationType"));
        unit->setMinimumWidth(160);
        unit->setSelection(c.durationType);
        connect(unit, &OrbelSelect::selectionChanged, &c, [&c](const QVariant& value) { c.durationType = value.toString(); });
        row->addWidget(duration);
        row->addWidget(unit, 1);
        place(labelled(QStringLiteral("Duración *"), box, form));
    }
    formColumn->addLayout(grid);
    // Units get no description field, just as their table has no comment column.
    if (kind != CatalogKind::units) {
        const QString label = kind == CatalogKind::warranties ? QStringLiteral("Comentario / términos")
                                                              : QStringLiteral("Descripción");
        // Warranty terms are stored as HTML and need the rich editor. The other descriptions are
        // plain text, so markup typed there stays as typed.
        if (kind == CatalogKind::warranties) {
            auto* rich = new OrbelRichTextEditor(form);
            rich->setObjectName(QStringLiteral("catalogDescription"));
            rich->setMinimumHeight(180);
            rich->setHtml(c.description);
            connect(rich, &OrbelRichTextEditor::htmlChanged, &c, [&c](const QString& html) { c.description = html; });
            formColumn->addWidget(labelled(label, rich, form));
            auto* hint = new QLabel(
                QStringLiteral("Este texto se puede mostrar en la factura junto a la garantía del producto."), form);
            hint->setForegroundRole(QPalette::PlaceholderText);
            formColumn->addWidget(hint);
        } else {
            auto* plain = new QPlainTextEdit(c.description, form);
            plain->setObjectName(QStringLiteral("catalogDescription"));
            plain->setMinimumHeight(56);
            plain->setMaximumHeight(90);
            // textChanged carries no text, so the widget is captured and read. It is the sender,
            // so it exists whenever this runs.
            connect(plain, &QPlainTextEdit::textChanged, &c, [&c, plain] { c.description = plain->toPlainText(); });
            formColumn->addWidget(labelled(label, plain, form));
        }
    }
    column->addWidget(form);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 0);
    // Stays null for a new entry, which has nothing to delete; enable() checks for that.
    QPushButton* remove = nullptr;
    if (editing) {
        remove = Hub::dangerButton(QStringLiteral("Eliminar"), sheet);
        remove->setObjectName(QStringLiteral("catalogDelete"));
        footer->addWidget(remove);
        connect(remove, &QPushButton::clicked, &c, [this] {
            // The removal may finish after the page is gone. The guarded pointer turns null in
            // that case, where a captured `this` would be left dangling.
            const QPointer<CatalogSimpleList> self(this);
            auto task = m_controller->remove();
            // The sheet closes whatever the outcome.
            task.then([self] {
                if (self)
                    self->m_controller->closeEditor();
            });
        });
    }
    footer->addStretch();
    QPushButton* cancel = Hub::ghostButton(QStringLiteral("Cancelar"), sheet);
    cancel->setObjectName(QStringLiteral("catalogCancel"));
    footer->addWidget(cancel);
    QPushButton* save = Hub::primaryButton(editing ? QStringLiteral("Guardar cambios") : QStringLiteral("Crear"),
                                           editing ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("plus.circle.fill"),
                                           sheet);
    save->setObjectName(QStringLiteral("catalogSave"));
    footer->addWidget(save);
    column->addLayout(footer);
    // Does not close the sheet itself: the controller is told, and syncEditor() takes the sheet
    // down once showEditor() is false. The header's close action takes the same path.
    connect(cancel, &QPushButton::clicked, &c, &CatalogSimpleListController::closeEditor);
    connect(save, &QPushButton::clicked, &c, [&c] { c.save(); });
    // Holds copies of the button pointers, since it runs long after this method has returned.
    // Deleting needs a selected entry and a controller that is not busy.
    const auto enable = [&c, save, remove] {
        save->setEnabled(c.canSave());
        if (remove)
            remove->setEnabled(c.selected().has_value() && !c.busy());
    };
    // The save button is the context object, so the connection ends with the sheet. Tied to the
    // controller it would live on, and enable() would touch deleted buttons.
    connect(&c, &CatalogSimpleListController::changed, save, enable);
    // Sets the first state by hand, as no change has been signalled since the connection was made.
    enable();
    // Escape makes a dialog reject and hide itself. Without this the controller would still want
    // the editor and m_editor would still be set, so syncEditor() would do nothing and no sheet
    // could be opened again.
    connect(sheet, &QDialog::rejected, &c, &CatalogSimpleListController::closeEditor);
    return sheet;
}
