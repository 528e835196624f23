// The purchase editor's layout: its header and section cards, built once.
#include "purchases/PurchaseCreateView.h"
#include "ui/L10n.h"
#include "purchases/PurchaseCreateView_p.h"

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
#include "ui/AppAppearance.h"
#include "ui/ChildConnections.h"
#include "ui/Icons.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"
#include "ui/ToneColours.h"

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
using purchase_create_view::bindNumber;
using purchase_create_view::secondary;
using purchase_create_view::inputStyle;

} // namespace

// ---- building ---------------------------------------------------------------------

QWidget* PurchaseCreateView::buildHeader()
{
    // The mode is read from the model once, while the header is built, so the title and subtitle
    // do not follow a later change of mode. The total, the paid word and the save button start
    // without text and show nothing useful until a refresh fills them in.
    auto* bar = new OrbelPopupHeader(this);
    bar->setObjectName(QStringLiteral("purchaseEditorHeader"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(14);
    auto* tile = new QLabel(bar);
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Icons::tinted(QStringLiteral("shippingbox.fill"), 18, Qt::white));
    // White at 0.18 opacity lets the header's own fill show through the tile, so the tile needs no
    // colour of its own for each theme.
    tile->setStyleSheet(QStringLiteral("QLabel{background:rgba(255,255,255,0.18);border-radius:12px;}"));
    row->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    const bool editing = m_model->isEditing();
    m_title = label(editing ? L10n::t(QStringLiteral("buy.editTitle")) : L10n::t(QStringLiteral("buy.newTitle")), bar, 1.3, true);
    m_title->setObjectName(QStringLiteral("purchaseEditorTitle"));
    PurchaseLook::setTone(m_title, Qt::white);
    QLabel* subtitle = label(editing ? L10n::t(QStringLiteral("buy.editSubtitle"))
                                     : L10n::t(QStringLiteral("buy.newSubtitle")),
                             bar, 0.85);
    // An alpha of 184 out of 255 is about 72 % opacity, which keeps the subtitle quieter than the
    // fully white title.
    PurchaseLook::setTone(subtitle, QColor(255, 255, 255, 184));
    // A narrow editor wraps its titles rather than widening the window.
    subtitle->setWordWrap(true);
    m_title->setWordWrap(true);
    titles->addWidget(m_title);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    // The stretch takes the spare width, which keeps the titles at the left and pushes the badge
    // and both buttons to the right edge.
    row->addStretch(1);
    auto* badge = new QWidget(bar);
    badge->setObjectName(QStringLiteral("purchaseEditorBadge"));
    // Asks Qt to paint this plain widget's background from its style sheet. The rule below selects
    // by object name, so the fill stays off the two labels inside; renaming the widget without the
    // selector would lose the pill.
    badge->setAttribute(Qt::WA_StyledBackground, true);
    badge->setStyleSheet(QStringLiteral("#purchaseEditorBadge{background:rgba(255,255,255,0.16);border-radius:18px;}"));
    // The height is twice the 18 px corner radius, which gives the badge fully round ends. Change
    // one and the other has to follow; the same pairing holds for the two buttons, with their
    // minimum height of 36.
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
    auto* close = new QPushButton(Icons::icon(QStringLiteral("xmark")), L10n::t(QStringLiteral("common.close")), bar);
    close->setObjectName(QStringLiteral("purchaseEditorClose"));
    close->setToolTip(L10n::t(QStringLiteral("buy.closeUnsaved")));
    close->setMinimumHeight(36);
    close->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:600;border:none;border-radius:18px;"
                                        "padding:0 16px;background:rgba(255,255,255,0.16);}"));
    // Closing goes straight to done: nothing on this path saves the model or asks the user first.
    connect(close, &QPushButton::clicked, this, &PurchaseCreateView::done);
    row->addWidget(close);
    // Built with an icon and an empty caption; the wording has to be set before the button makes
    // sense to the user.
    m_save = new QPushButton(Icons::icon(QStringLiteral("checkmark.circle.fill")), QString(), bar);
    m_save->setObjectName(QStringLiteral("purchaseEditorSave"));
    m_save->setMinimumHeight(36);
    // The disabled rule is appended last because, in Qt style sheets, the later of two equally
    // specific rules wins. The theme is read at this moment, so after a switch between light and
    // dark the sheet has to be set again.
    m_save->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:700;border:none;border-radius:18px;"
                                         "padding:0 16px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                         "stop:0 rgba(255,255,255,0.34),stop:1 rgba(255,255,255,0.18));}")
                          + disabledButtonRule(AppAppearance::shared().effectiveDark()));
    connect(m_save, &QPushButton::clicked, this, &PurchaseCreateView::save);
    row->addWidget(m_save);
    return bar;
}

// Builds the numbered frame shared by the section cards: badge, title, subtitle, a rule and an
// empty column below. The card is returned, while the column comes back through content, which
// overwrites whatever pointer the caller passed. The number also goes into the object names, so
// "3" gives purchaseCardTitle3 and purchaseCardSubtitle3, and two cards with the same number in
// one editor would share names.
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
    // The accent colour is written into the sheet as text, so the badge keeps the colour that was
    // current when it was built.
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
    // The stretch factor gives the titles all the width the fixed 27 px badge leaves over.
    head->addLayout(titles, 1);
    v->addLayout(head);
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    v->addWidget(line);
    // Created without a parent; addLayout() below hands it to the card's layout, which then owns
    // it. Callers may keep using the pointer to add rows as long as the card lives, and may
    // replace the spacing of 10, as the supplier card does.
    content = new QVBoxLayout;
    content->setSpacing(10);
    v->addLayout(content);
    return card;
}

// Puts a caption above a field and returns the wrapper that holds both. The field leaves its
// former parent, so from here on the wrapper owns it, and hiding or deleting the wrapper takes the
// field along. Callers must place the wrapper in their layout, not the field, or the field would
// be pulled away from its caption.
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

// Builds card 1: the supplier search with its result list and chosen strip, the reception chips,
// and the cells for branch, date, reference, rate and term. User input goes to the model through
// the connections made here. The widgets do not update one another, so what they show has to be
// brought back from the model by a refresh.
QWidget* PurchaseCreateView::buildSupplierCard(QWidget* parent)
{
    QVBoxLayout* content = nullptr;
    QWidget* card = sectionCard(QStringLiteral("1"), L10n::t(QStringLiteral("buy.supplierCard")),
                                L10n::t(QStringLiteral("buy.supplierCardHint")), parent, content);
    // Taken from the parent once and used for the tinted pixmaps and style sheets below, which are
    // fixed at build time and do not follow a theme change by themselves.
    const bool dark = OrbelSurface::isDark(parent);
    content->setSpacing(14);

    // Supplier picker.
    auto* picker = new QWidget(card);
    auto* pv = new QVBoxLayout(picker);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(8);
    pv->addWidget(secondary(L10n::t(QStringLiteral("buy.supplierRequired")), picker));
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    auto* box = new QWidget(picker);
    box->setObjectName(QStringLiteral("purchaseSupplierBox"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    // inputStyle() is placed between the braces, so it has to supply bare declarations without a
    // selector of its own. The object name in front confines them to the box and keeps them from
    // its icon and field.
    box->setStyleSheet(QStringLiteral("#purchaseSupplierBox{") + inputStyle(dark) + QStringLiteral("}"));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(11, 8, 11, 8);
    boxRow->setSpacing(8);
    auto* icon = new QLabel(box);
    icon->setPixmap(Icons::tinted(QStringLiteral("building.2"), 15, ToneColours::accentText(dark)));
    boxRow->addWidget(icon);
    m_supplierField = new QLineEdit(box);
    m_supplierField->setObjectName(QStringLiteral("purchaseSupplierSearch"));
    // The surrounding box draws the border; with the line edit's own frame off, icon and text read
    // as one input.
    m_supplierField->setFrame(false);
    m_supplierField->setPlaceholderText(L10n::t(QStringLiteral("buy.supplierSearch")));
    // textEdited fires for the user's typing and not for setText(), so a refresh can write the
    // model's query back into the field without calling setSupplierQuery() again.
    connect(m_supplierField, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setSupplierQuery(text); });
    // searchSuppliers() gives a QCoro task, which is attached to this view as its context. The
    // callback is empty because the outcome is not taken from the task here; if the view goes
    // first, the callback is simply not run.
    connect(m_supplierField, &QLineEdit::returnPressed, this,
            [this] { QCoro::connect(m_model->searchSuppliers(), this, [] {}); });
    boxRow->addWidget(m_supplierField, 1);
    searchRow->addWidget(box, 1);
    // The pixmap is drawn for the screen's pixel ratio at build time, so that the icon stays sharp
    // on a high-density display.
    auto* create = new QPushButton(QIcon(Icons::tinted(QStringLiteral("person.badge.plus"), 16, Qt::white, devicePixelRatioF())),
                                   L10n::t(QStringLiteral("buy.newSupplier")), picker);
    create->setObjectName(QStringLiteral("purchaseNewSupplier"));
    create->setMinimumHeight(36);
    create->setStyleSheet(PurchaseLook::primaryButtonStyle(OrbelSurface::isDark(picker)));
    connect(create, &QPushButton::clicked, this, [this] { m_model->openSupplierEditor(false); });
    searchRow->addWidget(create);
    pv->addLayout(searchRow);

    // The strip for the chosen supplier and the result list below are built side by side, both
    // without content. Nothing here hides either of them, so the refresh has to settle which one
    // is seen.
    m_chosen = new QWidget(picker);
    m_chosen->setObjectName(QStringLiteral("purchaseChosenSupplier"));
    m_chosen->setAttribute(Qt::WA_StyledBackground, true);
    m_chosen->setStyleSheet(QStringLiteral("#purchaseChosenSupplier{background:rgba(18,120,122,0.14);border-radius:10px;}"));
    auto* chosenRow = new QHBoxLayout(m_chosen);
    chosenRow->setContentsMargins(10, 10, 10, 10);
    auto* check = new QLabel(m_chosen);
    check->setPixmap(Icons::tinted(QStringLiteral("checkmark"), 16, ToneColours::accentText(OrbelSurface::isDark(picker))));
    chosenRow->addWidget(check);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    m_chosenName = label(QString(), m_chosen, 0.95, true);
    m_chosenName->setObjectName(QStringLiteral("purchaseChosenName"));
    m_chosenMobile = secondary(QString(), m_chosen);
    names->addWidget(m_chosenName);
    names->addWidget(m_chosenMobile);
    chosenRow->addLayout(names, 1);
    auto* change = new QPushButton(L10n::t(QStringLiteral("buy.change")), m_chosen);
    change->setObjectName(QStringLiteral("purchaseChangeSupplier"));
    change->setFlat(true);
    // The button changes the model alone; the strip's name and mobile labels keep their text until
    // they are refreshed.
    connect(change, &QPushButton::clicked, this, [this] { m_model->clearSupplier(); });
    chosenRow->addWidget(change);
    pv->addWidget(m_chosen);

    m_results = new QWidget(picker);
    m_results->setObjectName(QStringLiteral("purchaseSupplierResults"));
    m_results->setAttribute(Qt::WA_StyledBackground, true);
    // QColor::name() yields #rrggbb without alpha, so the list gets an opaque fill even if the
    // card colour carried transparency.
    m_results->setStyleSheet(QStringLiteral("#purchaseSupplierResults{background:%1;border:1px solid rgba(140,156,176,0.6);"
                                            "border-radius:12px;}")
                                 .arg(PurchaseLook::cardFill(dark).name()));
    // Kept as a member because the result rows are added later, one set for each search. Rows
    // placed here become children of m_results.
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
    sv->addWidget(secondary(L10n::t(QStringLiteral("buy.receiptStatus")), statusBox));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Each row holds the status code for the model, then the translation keys and the icon name.
    // The keys are looked up in the loop below, so the table itself stays plain literals. The
    // codes go to setStatus() unchanged and must not be translated or reworded.
    struct Chip {
        const char* code;
        const char* title;
        const char* symbol;
        const char* hint;
    } list[] = {{"received", "buy.st.received", "shippingbox.fill", "buy.st.receivedHint"},
                {"pending", "buy.st.pending", "clock", "buy.st.pendingHint"},
                {"ordered", "buy.st.ordered", "cart", "buy.st.orderedHint"}};
    for (const Chip& c : list) {
        // A QString copy is made for the lambda to capture by value. The table is local to this
        // function, so a captured reference to its row would dangle by the time the chip is
        // clicked.
        const QString code = QString::fromUtf8(c.code);
        auto* chip = new QPushButton(Icons::icon(QString::fromUtf8(c.symbol)),
                                     L10n::t(QString::fromUtf8(c.title)) + QLatin1Char('\n') + L10n::t(QString::fromUtf8(c.hint)), statusBox);
        chip->setObjectName(QStringLiteral("purchaseStatusChip_") + code);
        // The code travels with the button, so a refresh can go through m_chips and compare each
        // property with the model's status. The "pending" chip, for instance, is named
        // purchaseStatusChip_pending and carries "pending".
        chip->setProperty("code", code);
        connect(chip, &QPushButton::clicked, this, [this, code] { m_model->setStatus(code); });
        chips->addWidget(chip);
        // The list is appended to and not cleared first, so a second run of this function for the
        // same view would leave the old chips in it too.
        m_chips.append(chip);
    }
    chips->addStretch(1);
    sv->addLayout(chips);
    content->addWidget(statusBox);

    // The grid of location, date, reference, rate and term.
    m_branch = new OrbelSelect(L10n::t(QStringLiteral("buy.pickBranch")), {}, QStringLiteral("building.2"), card);
    m_branch->setObjectName(QStringLiteral("purchaseBranch"));
    connect(m_branch, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& value) { m_model->setBranchID(value.toLongLong()); });
    // Captioned like the other fields and as tall, so its row stays level.
    m_date = new OrbelCalendarField(QString(), m_model->transactionDate(), true, card);
    m_date->setObjectName(QStringLiteral("purchaseDate"));
    m_date->setCompact(true);
    connect(m_date, &OrbelCalendarField::dateChanged, this, [this](const QDateTime& when) { m_model->setTransactionDate(when); });
    // The program's field: as tall as the selects and the date in this grid.
    m_ref = new OrbelLineEdit(card);
    m_ref->setObjectName(QStringLiteral("purchaseRefNo"));
    m_ref->setPlaceholderText(L10n::t(QStringLiteral("buy.refAuto")));
    connect(m_ref, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setRefNo(text); });
    m_rate = new OrbelLineEdit(card);
    m_rate->setObjectName(QStringLiteral("purchaseExchangeRate"));
    // A placeholder, not a value: it shows while the field is empty and sets no rate in the model.
    m_rate->setPlaceholderText(QStringLiteral("1.000"));
    // The getter is a lambda rather than a number, so the binding can ask the model for its
    // present rate instead of holding on to the one from build time.
    bindNumber(this, m_rate, [this] { return m_model->exchangeRate(); }, [this](double v) { m_model->setExchangeRate(v); });
    auto* termBox = new QWidget(card);
    auto* termRow = new QHBoxLayout(termBox);
    termRow->setContentsMargins(0, 0, 0, 0);
    termRow->setSpacing(6);
    m_term = new OrbelLineEdit(termBox);
    m_term->setObjectName(QStringLiteral("purchasePayTerm"));
    m_term->setPlaceholderText(QStringLiteral("0"));
    // Unlike the rate, the term reaches the model as the text typed, so an emptied field arrives
    // as an empty string and not as zero.
    connect(m_term, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setPayTermNumber(text); });
    // The first part of each choice is the code handed to setPayTermType(), the second is the
    // translated wording. Wording may change freely; "days" and "months" may not without the
    // model.
    m_termType = new OrbelSelect(L10n::t(QStringLiteral("buy.termUnit")),
                                 {OrbelSelectChoice{QStringLiteral("days"), L10n::t(QStringLiteral("pe.days")), std::nullopt},
                                  OrbelSelectChoice{QStringLiteral("months"), L10n::t(QStringLiteral("pe.months")), std::nullopt}},
                                 QStringLiteral("calendar"), termBox);
    m_termType->setObjectName(QStringLiteral("purchasePayTermType"));
    // The unit keeps at least 148 px, and the number field beside it, with its stretch of 1, takes
    // the rest of the cell.
    m_termType->setMinimumWidth(148);
    connect(m_termType, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& value) { m_model->setPayTermType(value.toString()); });
    termRow->addWidget(m_term, 1);
    termRow->addWidget(m_termType);
    // The cells are wrapped and captioned here but not yet put into the grid. Their order counts
    // for whoever places them: index 0 is the branch and index 4 the term, whose number and unit
    // share one cell through termBox.
    m_gridCells = {labeled(L10n::t(QStringLiteral("buy.branchRequired")), m_branch, card),
                   labeled(L10n::t(QStringLiteral("buy.receiptDate")), m_date, card),
                   labeled(L10n::t(QStringLiteral("buy.refNo")), m_ref, card),
                   labeled(L10n::t(QStringLiteral("buy.exchangeRate")), m_rate, card),
                   labeled(L10n::t(QStringLiteral("buy.payTerm")), termBox, card)};
    // Left empty on purpose of the split above: the number of columns is not fixed here, so the
    // cells can be arranged to suit the width. Until they are placed they belong to the card but
    // have no position in it.
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    content->addLayout(m_grid);
    return card;
}

// Builds card 2: the product search, the space for its hits, and two views of the purchase lines,
// a table and a list of cards. The table is given m_lines here, so that model must exist before
// this function runs; the cards start hidden and without a model.
QWidget* PurchaseCreateView::buildProductsCard(QWidget* parent)
{
    QVBoxLayout* content = nullptr;
    QWidget* card = sectionCard(QStringLiteral("2"), L10n::t(QStringLiteral("prd.title")),
                                L10n::t(QStringLiteral("buy.productsCardHint")), parent, content);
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
    m_productField->setPlaceholderText(L10n::t(QStringLiteral("buy.productSearch")));
    connect(m_productField, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setProductQuery(text); });
    // Return searches for whatever query the model holds, which the textEdited connection above
    // has kept in step with the typing.
    connect(m_productField, &QLineEdit::returnPressed, this, [this] { m_model->searchProducts(); });
    row->addWidget(m_productField, 1);
    content->addWidget(box);

    m_hits = new QWidget(card);
    m_hits->setObjectName(QStringLiteral("purchaseProductHits"));
    m_hits->setAttribute(Qt::WA_StyledBackground, true);
    m_hits->setStyleSheet(QStringLiteral("#purchaseProductHits{border:1px solid rgba(18,120,122,0.45);border-radius:12px;}"));
    m_hitRows = new QVBoxLayout(m_hits);
    // No margins and no spacing, so that the hit rows reach the border and touch one another,
    // unlike the supplier results with their 6 px inset.
    m_hitRows->setContentsMargins(0, 0, 0, 0);
    m_hitRows->setSpacing(0);
    content->addWidget(m_hits);

    m_table = new QTableView(card);
    m_table->setObjectName(QStringLiteral("purchaseLinesTable"));
    // Has to come before the column setup below: the header has no sections until a model supplies
    // columns, and a resize mode or width can only be given to a section that exists. The view
    // does not take ownership of the model.
    m_table->setModel(m_lines);
    // A view does not own its delegate, so the table is passed as the parent to have the delegate
    // deleted with it.
    m_table->setItemDelegate(new PurchaseLineDelegate(*m_model, m_table));
    m_table->verticalHeader()->hide();
    // Every trigger is on, so a single click or merely moving to an editable cell opens its editor
    // and a line can be filled in without double clicks.
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(true);
    // Rows stay at 40 px whatever they contain. Wrapped text has to fit that height, as the row
    // does not grow with it.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(40);
    QHeaderView* h = m_table->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Fixed);
    // The product column overrides the fixed mode set for the whole header and absorbs the width
    // left by the others; the width it gets from the list below therefore does not last.
    h->setSectionResizeMode(PurchaseLinesModel::Product, QHeaderView::Stretch);
    // One width for each model column, in column order. The loop runs to ColumnCount, so a new
    // column needs an entry at its place in this list; without it the loop would read past the end
    // and later columns would get their neighbour's width.
    const int widths[] = {22, 140, 62, 78, 62, 78, 110, 72, 78, 28};
    for (int c = 0; c < PurchaseLinesModel::ColumnCount; ++c)
        m_table->setColumnWidth(c, widths[c]);
    // Equal to the smallest width in the list, so that the header's lower limit does not stand
    // above any column set here.
    h->setMinimumSectionSize(22);
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // A click counts as a removal in the Remove column alone. The row is checked against the
        // model's current lines before at() is called, as at() requires a valid index: with three
        // lines, row 2 passes and row 3 is ignored. The line is then removed by its id, not by its
        // position.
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
    // Moving to a card opens its editor, and a click on the card already selected opens it again
    // after it was closed.
    m_cards->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    m_cards->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cards are tall compared with table rows; scrolling by item would jump a whole card at each
    // step.
    m_cards->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The list and its viewport each paint a background, so both are switched off to let the
    // section card show between the line cards.
    m_cards->setAutoFillBackground(false);
    m_cards->viewport()->setAutoFillBackground(false);
    // The table is the view shown at first, which fits the cards having no lines yet.
    m_cards->hide();
    content->addWidget(m_cards);
    m_hint = secondary(L10n::t(QStringLiteral("buy.linesHint")), card);
    m_hint->setObjectName(QStringLiteral("purchaseLinesHint"));
    content->addWidget(m_hint);
    // A widget around the row, not a bare layout, so quantity and net amount can be shown or
    // hidden together with one call.
    m_summary = new QWidget(card);
    auto* summary = new QHBoxLayout(m_summary);
    summary->setContentsMargins(0, 4, 0, 0);
    m_items = secondary(QString(), m_summary, 0.95);
    m_items->setObjectName(QStringLiteral("purchaseItemsQty"));
    summary->addWidget(m_items);
    summary->addStretch(1);
    summary->addWidget(secondary(L10n::t(QStringLiteral("buy.linesNet")), m_summary, 0.95));
    m_net = label(QString(), m_summary, 1.05, true);
    m_net->setObjectName(QStringLiteral("purchaseLinesNet"));
    PurchaseLook::setTone(m_net, OrbelSurface::accent());
    summary->addWidget(m_net);
    content->addWidget(m_summary);
    return card;
}

// Builds card 3: the discount and order tax inputs above a rule, and the amounts below it. The
// inputs write to the model and do not touch the amount labels, which stay empty until a refresh
// sets them from the model's figures.
QWidget* PurchaseCreateView::buildTotalsCard(QWidget* parent)
{
    QVBoxLayout* content = nullptr;
    QWidget* card = sectionCard(QStringLiteral("3"), L10n::t(QStringLiteral("buy.discountCard")),
                                L10n::t(QStringLiteral("buy.discountCardHint")), parent, content);
    m_discountType = new OrbelSelect(L10n::t(QStringLiteral("buy.discountType")),
                                     {OrbelSelectChoice{QString(), L10n::t(QStringLiteral("buy.discountNone")), std::nullopt},
                                      OrbelSelectChoice{QStringLiteral("fixed"), L10n::t(QStringLiteral("buy.discountFixed")), std::nullopt},
                                      OrbelSelectChoice{QStringLiteral("percentage"), L10n::t(QStringLiteral("buy.discountPercent")), std::nullopt}},
                                     QStringLiteral("tag"), card);
    m_discountType->setObjectName(QStringLiteral("purchaseDiscountType"));
    connect(m_discountType, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& value) { m_model->setDiscountType(value.toString()); });
    content->addWidget(labeled(L10n::t(QStringLiteral("buy.discountType")), m_discountType, card));
    m_discountAmount = new QLineEdit(card);
    m_discountAmount->setObjectName(QStringLiteral("purchaseDiscountAmount"));
    m_discountAmount->setPlaceholderText(QStringLiteral("0"));
    // One field serves both kinds of discount. An entry of 10 goes to setDiscountAmount() as 10
    // under "fixed" and "percentage" alike; the separately stored type is what tells the two
    // apart.
    bindNumber(this, m_discountAmount, [this] { return m_model->discountAmount(); },
               [this](double v) { m_model->setDiscountAmount(v); });
    content->addWidget(labeled(L10n::t(QStringLiteral("buy.discountAmount")), m_discountAmount, card));
    // The taxes are supplied later, like the branches, and their values are read as 64-bit ids; a
    // value that is no number reaches setTaxId() as 0.
    m_orderTax = new OrbelSelect(L10n::t(QStringLiteral("buy.orderTax")), {}, QStringLiteral("percent"), card);
    m_orderTax->setObjectName(QStringLiteral("purchaseOrderTax"));
    connect(m_orderTax, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& value) { m_model->setTaxId(value.toLongLong()); });
    content->addWidget(labeled(L10n::t(QStringLiteral("buy.orderTax")), m_orderTax, card));
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    content->addWidget(line);
    // Adds one caption and amount row to the card and returns the amount label for the caller to
    // keep. The pointers are captured by value, and content already points to the column made by
    // sectionCard(). The bold flag picks both weight and size: 1.1 for the amount when set,
    // otherwise 1.0.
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
    // Rows appear in the order of these calls, so the sum reads downwards from the subtotal to the
    // bold total. Moving a call moves its row.
    m_subtotal = totRow(L10n::t(QStringLiteral("buy.subtotal")), QStringLiteral("purchaseSubtotal"), false);
    m_discountLine = totRow(L10n::t(QStringLiteral("buy.discountLine")), QStringLiteral("purchaseDiscountLine"), false);
    m_taxLine = totRow(L10n::t(QStringLiteral("buy.taxLine")), QStringLiteral("purchaseTaxLine"), false);
    m_shippingLine = totRow(L10n::t(QStringLiteral("buy.shippingLine")), QStringLiteral("purchaseShippingLine"), false);
    m_grandTotal = totRow(L10n::t(QStringLiteral("buy.total")), QStringLiteral("purchaseGrandTotal"), true);
    return card;
}

// Builds card 4, with the shipping text, its cost and the notes. The cost also has a line on the
// totals card, but nothing here updates that label; the charge goes to the model and the line must
// be refreshed from there.
QWidget* PurchaseCreateView::buildShippingCard(QWidget* parent)
{
    QVBoxLayout* content = nullptr;
    QWidget* card = sectionCard(QStringLiteral("4"), L10n::t(QStringLiteral("buy.shippingCard")),
                                L10n::t(QStringLiteral("buy.shippingCardHint")), parent, content);
    m_shippingDetails = new QLineEdit(card);
    m_shippingDetails->setObjectName(QStringLiteral("purchaseShippingDetails"));
    m_shippingDetails->setPlaceholderText(L10n::t(QStringLiteral("buy.carrierHint")));
    connect(m_shippingDetails, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setShippingDetails(text); });
    content->addWidget(labeled(L10n::t(QStringLiteral("buy.shippingDetails")), m_shippingDetails, card));
    m_shippingCharges = new QLineEdit(card);
    m_shippingCharges->setObjectName(QStringLiteral("purchaseShippingCharges"));
    m_shippingCharges->setPlaceholderText(QStringLiteral("0.00"));
    bindNumber(this, m_shippingCharges, [this] { return m_model->shippingCharges(); },
               [this](double v) { m_model->setShippingCharges(v); });
    content->addWidget(labeled(L10n::t(QStringLiteral("buy.shippingCharges")), m_shippingCharges, card));
    m_notes = new QPlainTextEdit(card);
    m_notes->setObjectName(QStringLiteral("purchaseNotes"));
    // The field may grow from 88 to 120 px with the room available; longer notes scroll inside it
    // instead of stretching the card.
    m_notes->setMinimumHeight(88);
    m_notes->setMaximumHeight(120);
    // QPlainTextEdit has no signal for user edits alone. textChanged also fires when code sets the
    // text, so filling the field from the model calls setNotes() in turn. A refresh should
    // therefore write only when the text differs, which also spares the user's cursor.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] { m_model->setNotes(m_notes->toPlainText()); });
    content->addWidget(labeled(L10n::t(QStringLiteral("buy.notes")), m_notes, card));
    return card;
}

// Builds card 5 in one of two forms. An existing purchase gets a notice and no payment controls; a
// new one gets the buttons, the payment rows and the paid and due amounts.
QWidget* PurchaseCreateView::buildPaymentsCard(QWidget* parent)
{
    QVBoxLayout* content = nullptr;
    // This branch returns before m_payAll, m_noPays, m_payRows, m_payRowsLayout, m_paidLabel and
    // m_dueLabel are assigned. Code that refreshes payments must check for the editing mode, or
    // for null members, before using them.
    if (m_model->isEditing()) {
        QWidget* card = sectionCard(QStringLiteral("5"), L10n::t(QStringLiteral("buy.paymentsCard")),
                                    L10n::t(QStringLiteral("buy.paymentsCardHint")),
                                    parent, content);
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(card);
        icon->setPixmap(Icons::tinted(QStringLiteral("creditcard"), 16, OrbelSurface::secondaryText(OrbelSurface::isDark(parent))));
        row->addWidget(icon);
        QLabel* notice = secondary(L10n::t(QStringLiteral("buy.paymentsNotice")),
                                   card, 0.95);
        notice->setObjectName(QStringLiteral("purchasePaymentsNotice"));
        // The notice wraps within the width its stretch factor gives it beside the icon, so a long
        // translation adds lines rather than widening the editor.
        notice->setWordWrap(true);
        row->addWidget(notice, 1);
        content->addLayout(row);
        return card;
    }
    QWidget* card = sectionCard(QStringLiteral("5"), L10n::t(QStringLiteral("buy.paymentCard")),
                                L10n::t(QStringLiteral("buy.paymentCardHint")), parent, content);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(Icons::icon(QStringLiteral("plus.circle.fill")), L10n::t(QStringLiteral("buy.addPayment")), card);
    add->setObjectName(QStringLiteral("purchaseAddPayment"));
    add->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:600;border:none;border-radius:8px;"
                                      "padding:6px 12px;background:%1;}")
                           .arg(OrbelSurface::accent().name()));
    // The click only adds a payment to the model. Its row does not appear until the payment rows
    // are rebuilt from the model.
    connect(add, &QPushButton::clicked, this, [this] { m_model->addPayment(); });
    buttons->addWidget(add);
    buttons->addStretch(1);
    m_payAll = new QPushButton(Icons::icon(QStringLiteral("checkmark.circle")), L10n::t(QStringLiteral("buy.payAll")), card);
    m_payAll->setObjectName(QStringLiteral("purchasePayAll"));
    // At a zero total it cannot pay: grey like every dead button.
    m_payAll->setStyleSheet(disabledButtonRule(OrbelSurface::isDark(card)));
    // The amount is left to the model, so the button needs no figure of its own. Its enabled state
    // is not set here either and has to follow the total.
    connect(m_payAll, &QPushButton::clicked, this, [this] { m_model->payTotal(); });
    buttons->addWidget(m_payAll);
    content->addLayout(buttons);
    // This text and the row container below are both added to the card, and neither is hidden
    // here; the refresh has to show the one that fits the number of payments.
    m_noPays = secondary(L10n::t(QStringLiteral("buy.noPayments")), card);
    m_noPays->setObjectName(QStringLiteral("purchaseNoPays"));
    content->addWidget(m_noPays);
    m_payRows = new QWidget(card);
    // Held as a member so that payment rows can be added and taken out later. The container owns
    // them, which keeps them apart from the buttons above and the footer below.
    m_payRowsLayout = new QVBoxLayout(m_payRows);
    m_payRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_payRowsLayout->setSpacing(8);
    content->addWidget(m_payRows);
    auto* footer = new QHBoxLayout;
    // The paid amount sits at the left and the amount due at the right, larger and bold. Both
    // labels are empty until they are filled from the model.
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
