// The counter screen's panes, bars and overlays (the frame's logic is in
// POSView.cpp).
#include "POSView.h"

#include "backend/AuthSession.h"
#include "sync/SyncEngine.h"
#include "backend/POSAccess.h"
#include "pos/CounterController.h"
#include "pos/MultiplePaySheet.h"
#include "pos/POSCartArea.h"
#include "pos/POSCatalogModel.h"
#include "ui/POSChrome.h"
#include "store/AppDatabase.h"
#include "pos/POSRepairDesk.h"
#include "pos/POSUSBStrip.h"
#include "ui/ElidedLabel.h"
#include "ui/ElidedLineEdit.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"
#include "ui/SystemCustomer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <cmath>
#include <functional>

namespace {

// A rounded panel drawn with the counter's fill, hairline and shadow.
class Panel : public QWidget
{
public:
    Panel(int radius, QWidget* parent, bool tileFill = false)
        : QWidget(parent)
        , m_radius(radius)
        , m_tile(tileFill)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = POSChrome::isDark();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5), m_radius, m_radius);
        p.fillPath(shape, m_tile ? POSChrome::tileFill(dark) : POSChrome::lightPanel(dark));
        p.setPen(QPen(POSChrome::panelBorder(dark), 1));
        p.drawPath(shape);
    }

private:
    int m_radius;
    bool m_tile;
};

// The dimmed backdrop of the clear-cart card: a click outside the card closes it.
QScrollArea* chipRow(QWidget* parent, QHBoxLayout** layout, const QString& objectName)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(30);
    auto* host = new QWidget(scroll);
    host->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    *layout = new QHBoxLayout(host);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(6);
    scroll->setWidget(host);
    return scroll;
}

QPushButton* categoryChip(const QString& title, bool selected, QWidget* parent)
{
    auto* chip = new QPushButton(title, parent);
    chip->setObjectName(QStringLiteral("categoryChip"));
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    const bool dark = POSChrome::isDark();
    chip->setStyleSheet(
        selected ? QStringLiteral("QPushButton{color:white;background:%1;border:1px solid transparent;border-radius:11px;"
                                  "padding:4px 10px;font-size:11px;font-weight:600;}")
                       .arg(POSChrome::css(OrbelSurface::accent()))
                 : QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:11px;"
                                  "padding:4px 10px;font-size:11px;font-weight:600;}")
                       .arg(POSChrome::css(POSChrome::strongText(dark)), POSChrome::css(POSChrome::tileFill(dark)),
                            POSChrome::css(POSChrome::panelBorder(dark))));
    return chip;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

OrbelSelectChoices refChoices(const QString& placeholder, const QList<NamedRef>& list)
{
    OrbelSelectChoices choices;
    choices.append(OrbelSelectChoice{QVariant::fromValue<qint64>(0), placeholder, {}});
    for (const NamedRef& ref : list)
        choices.append(OrbelSelectChoice{QVariant::fromValue<qint64>(ref.id), ref.name, {}});
    return choices;
}

void syncPicker(OrbelSelect* picker, const QString& placeholder, const QList<NamedRef>& list, qint64 selected)
{
    picker->setVisible(!list.isEmpty());
    picker->setPlaceholder(placeholder);
    const OrbelSelectChoices choices = refChoices(placeholder, list);
    bool same = choices.size() == picker->choices().size();
    for (int i = 0; same && i < choices.size(); ++i)
        same = choices[i].value == picker->choices()[i].value && choices[i].title == picker->choices()[i].title;
    if (!same)
        picker->setChoices(choices);
    picker->setSelection(QVariant::fromValue<qint64>(selected));
}

} // namespace

// ---- construction -------------------------------------------------------------

void POSView::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_working = new QWidget(this);
    m_working->setObjectName(QStringLiteral("posWorking"));
    m_workingLayout = new QHBoxLayout(m_working);
    m_workingLayout->setSpacing(12);
    m_workingLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_leftPane = buildLeftPane();
    m_catalogPane = buildCatalogPane();
    m_workingLayout->addWidget(m_leftPane);
    m_workingLayout->addWidget(m_catalogPane);
    m_working->installEventFilter(this);
    column->addWidget(m_working, 1);
    m_bottomBar = buildBottomBar();
    column->addWidget(m_bottomBar);
    buildOverlays();

    auto* cash = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    cash->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cash, &QShortcut::activated, this, &POSView::cashPressed);
    auto* cashEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    cashEnter->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cashEnter, &QShortcut::activated, this, &POSView::cashPressed);
}

QWidget* POSView::buildLeftPane()
{
    auto* pane = new Panel(20, m_working);
    pane->setObjectName(QStringLiteral("leftPane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    m_customerField = buildCustomerField();
    header->addWidget(m_customerField);
    m_productFrame = buildProductField();
    header->addWidget(m_productFrame, 1);
    column->addLayout(header);
    m_pickersRow = buildPickersRow();
    m_pickersRow->installEventFilter(this);
    column->addWidget(m_pickersRow);

    m_workScroll = new QScrollArea(pane);
    m_workScroll->setObjectName(QStringLiteral("workColumn"));
    m_workScroll->setFrameShape(QFrame::NoFrame);
    m_workScroll->setWidgetResizable(true);
    m_workScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_workScroll->viewport()->setAutoFillBackground(false);
    auto* work = new QWidget(m_workScroll);
    work->setAutoFillBackground(false);
    auto* wl = new QVBoxLayout(work);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(10);
    m_usbStrip = new POSUSBStrip(*m_pos, work);
    wl->addWidget(m_usbStrip);
    m_repairDesk = new POSRepairDesk(*m_pos, work);
    wl->addWidget(m_repairDesk);
    auto* cartHead = new QHBoxLayout;
    cartHead->addStretch();
    m_heldButton = new QPushButton(L10n::t(QStringLiteral("pos.held")), work);
    m_heldButton->setObjectName(QStringLiteral("heldButton"));
    m_heldButton->setIcon(QIcon(Icons::tinted(QStringLiteral("pause.fill"), 12, POSChrome::foreground(POSChrome::warn()), 2.0)));
    m_heldButton->setToolTip(L10n::t(QStringLiteral("pos.heldTitle")));
    m_heldButton->setFlat(true);
    m_heldButton->setCursor(Qt::PointingHandCursor);
    connect(m_heldButton, &QPushButton::clicked, this, [this] { setShowParked(true); });
    cartHead->addWidget(m_heldButton);
    wl->addLayout(cartHead);
    m_cartArea = new POSCartArea(*m_pos, work);
    wl->addWidget(m_cartArea, 1);
    m_workScroll->setWidget(work);
    column->addWidget(m_workScroll, 1);
    return pane;
}

QWidget* POSView::buildCustomerField()
{
    auto* field = new Panel(12, m_working, true);
    field->setObjectName(QStringLiteral("customerField"));
    field->setFixedHeight(44);
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    auto* icon = new QLabel(field);
    icon->setPixmap(Icons::tinted(QStringLiteral("person.fill"), 14, POSChrome::foreground(POSChrome::teal()), 2.0));
    row->addWidget(icon);
    // The chosen customer's name ends in "…" when it does not fit, and
    // shows whole again while being edited.
    m_customerEdit = new ElidedLineEdit(field);
    m_customerEdit->setObjectName(QStringLiteral("customerSearch"));
    m_customerEdit->setPlaceholderText(L10n::t(QStringLiteral("pos.customer")));
    m_customerEdit->setFrame(false);
    m_customerEdit->setText(m_pos->customerQuery());
    m_customerEdit->setProperty("lastQuery", m_pos->customerQuery());
    connect(m_customerEdit, &QLineEdit::textEdited, this, [this](const QString& text) { m_pos->setCustomerQuery(text); });
    connect(m_customerEdit, &QLineEdit::returnPressed, this, [this] {
        const std::optional<QString> token = m_session.accessToken();
        QPointer<CounterController> pos = m_pos;
        [](QPointer<CounterController> pos, std::optional<QString> token) -> QCoro::Task<> {
            if (pos)
                co_await pos->searchCustomers(token);
        }(pos, token);
    });
    row->addWidget(m_customerEdit, 1);
    m_customerEdit->installEventFilter(this);
    const auto button = [&](const QString& objectName, const QString& key, const QString& icon, const QColor& fill) {
        auto* b = new QPushButton(L10n::t(key), field);
        b->setObjectName(objectName);
        b->setIcon(QIcon(Icons::tinted(icon, 11, Qt::white, 2.0)));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border-radius:8px;padding:5px 10px;"
                                        "font-size:12px;font-weight:600;border:none;}")
                             .arg(POSChrome::css(fill)));
        row->addWidget(b);
        return b;
    };
    m_newCustomer = button(QStringLiteral("newCustomer"), QStringLiteral("pos.newCustomer"), QStringLiteral("plus"), POSChrome::teal());
    m_newCustomer->setToolTip(L10n::t(QStringLiteral("pos.createCustomer")));
    connect(m_newCustomer, &QPushButton::clicked, this, &POSView::openNewContact);
    m_editCustomer = button(QStringLiteral("editCustomer"), QStringLiteral("pos.editCustomer"), QStringLiteral("pencil"),
                            POSChrome::indigo());
    connect(m_editCustomer, &QPushButton::clicked, this, &POSView::openEditContact);

    // The result list floats over the panes as a child of the screen, so the
    // text field keeps the keyboard focus while it is open.
    m_customerDropdown = new QFrame(this);
    m_customerDropdown->setObjectName(QStringLiteral("customerDropdown"));
    auto* dl = new QVBoxLayout(m_customerDropdown);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(12, 9, 12, 9);
    head->setSpacing(8);
    auto* people = new QLabel(m_customerDropdown);
    people->setPixmap(Icons::tinted(QStringLiteral("person.2.fill"), 13, POSChrome::foreground(POSChrome::teal()), 2.0));
    head->addWidget(people);
    auto* results = new QLabel(L10n::t(QStringLiteral("pos.results")), m_customerDropdown);
    results->setForegroundRole(QPalette::PlaceholderText);
    head->addWidget(results);
    head->addStretch();
    m_customerCount = new QLabel(m_customerDropdown);
    m_customerCount->setObjectName(QStringLiteral("customerCount"));
    QColor soft = POSChrome::teal();
    soft.setAlphaF(0.14f);
    m_customerCount->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:8px;padding:2px 7px;font-weight:bold;")
                                       .arg(POSChrome::css(POSChrome::teal()), POSChrome::css(soft)));
    head->addWidget(m_customerCount);
    dl->addLayout(head);
    auto* divider = new QFrame(m_customerDropdown);
    divider->setFrameShape(QFrame::HLine);
    dl->addWidget(divider);
    m_customerRows = new QVBoxLayout;
    m_customerRows->setSpacing(0);
    dl->addLayout(m_customerRows);
    m_customerDropdown->hide();
    // Rows arriving after it was sized (a search the server answers) size it again.
    m_customerDropdown->installEventFilter(this);
    return field;
}

QWidget* POSView::buildProductField()
{
    auto* frame = new Panel(12, m_working);
    frame->setObjectName(QStringLiteral("productField"));
    frame->setMinimumWidth(260);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(8);
    auto* barcode = new QLabel(frame);
    barcode->setPixmap(Icons::tinted(QStringLiteral("barcode"), 16, POSChrome::foreground(POSChrome::indigo()), 2.0));
    row->addWidget(barcode);
    m_productEdit = new QLineEdit(frame);
    m_productEdit->setObjectName(QStringLiteral("productSearch"));
    m_productEdit->setPlaceholderText(L10n::t(QStringLiteral("pos.sku")));
    m_productEdit->setFrame(false);
    m_productEdit->setText(m_pos->productQuery());
    m_productEdit->setProperty("lastQuery", m_pos->productQuery());
    connect(m_productEdit, &QLineEdit::textEdited, this, [this](const QString& text) { m_pos->setProductQuery(text); });
    connect(m_productEdit, &QLineEdit::returnPressed, this, &POSView::handleProductSubmit);
    m_productEdit->installEventFilter(this);
    row->addWidget(m_productEdit, 1);
    m_productTrailing = new QStackedWidget(frame);
    m_productTrailing->setFixedSize(30, 30);
    auto* spinner = new QProgressBar(m_productTrailing);
    spinner->setObjectName(QStringLiteral("productSpinner"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(26, 6);
    auto* spinnerBox = new QWidget(m_productTrailing);
    auto* sb = new QHBoxLayout(spinnerBox);
    sb->setContentsMargins(0, 0, 0, 0);
    sb->addWidget(spinner, 0, Qt::AlignCenter);
    m_productTrailing->addWidget(spinnerBox);
    auto* clear = new QToolButton(m_productTrailing);
    clear->setObjectName(QStringLiteral("productClear"));
    clear->setAutoRaise(true);
    clear->setToolTip(L10n::t(QStringLiteral("pos.clearSearchTip")));
    clear->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), 15, palette().color(QPalette::PlaceholderText), 2.0)));
    connect(clear, &QToolButton::clicked, this, [this] { m_pos->setProductQuery(QString()); });
    m_productTrailing->addWidget(clear);
    auto* glass = new QLabel(m_productTrailing);
    glass->setObjectName(QStringLiteral("productGlass"));
    glass->setAlignment(Qt::AlignCenter);
    glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, POSChrome::foreground(POSChrome::indigo()), 2.0));
    QColor soft = POSChrome::indigo();
    soft.setAlphaF(0.12f);
    glass->setStyleSheet(QStringLiteral("background:%1;border-radius:15px;").arg(POSChrome::css(soft)));
    m_productTrailing->addWidget(glass);
    row->addWidget(m_productTrailing);
    return frame;
}

QWidget* POSView::buildPickersRow()
{
    auto* row = new Panel(13, m_working);
    row->setObjectName(QStringLiteral("pickersRow"));
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(7, 7, 7, 7);
    outer->setSpacing(8);
    for (QHBoxLayout*& line : m_pickerLines) {
        line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        outer->addLayout(line);
    }
    m_deskSwitch = new Panel(12, row, true);
    m_deskSwitch->setObjectName(QStringLiteral("deskSwitch"));
    m_deskSwitch->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* ds = new QHBoxLayout(m_deskSwitch);
    ds->setContentsMargins(3, 3, 3, 3);
    ds->setSpacing(0);
    m_saleChip = new QPushButton(L10n::t(QStringLiteral("pos.sale")), m_deskSwitch);
    m_saleChip->setObjectName(QStringLiteral("saleChip"));
    m_repairChip = new QPushButton(L10n::t(QStringLiteral("pos.repair")), m_deskSwitch);
    m_repairChip->setObjectName(QStringLiteral("repairChip"));
    for (QPushButton* chip : {m_saleChip, m_repairChip}) {
        chip->setCursor(Qt::PointingHandCursor);
        ds->addWidget(chip);
    }
    connect(m_saleChip, &QPushButton::clicked, this, [this] { m_pos->enterSaleMode(); });
    connect(m_repairChip, &QPushButton::clicked, this, [this] { m_pos->enterRepairMode(); });
    m_pickerItems = {m_deskSwitch};
    const auto picker = [&](const QString& objectName, const QString& icon, int width, auto setter) {
        auto* select = new OrbelSelect(QString(), {}, icon, true, row);
        select->setObjectName(objectName);
        // Full width when there is room; narrower, its title elided, when not.
        select->setProperty("fullWidth", width);
        select->setMinimumWidth(120);
        select->setMaximumWidth(width);
        select->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(select, &OrbelSelect::selectionChanged, this, [this, setter](const QVariant& v) {
            if (m_pos)
                (m_pos.data()->*setter)(v.toLongLong());
        });
        m_pickerItems.append(select);
        return select;
    };
    m_agentPicker = picker(QStringLiteral("agentPicker"), QStringLiteral("person.badge.percent"), 190,
                           &CounterController::setSelectedCommission);
    m_tosPicker = picker(QStringLiteral("tosPicker"), QStringLiteral("bell"), 190, &CounterController::setSelectedTOS);
    m_tablePicker = picker(QStringLiteral("tablePicker"), QStringLiteral("table.furniture"), 150,
                           &CounterController::setSelectedTable);
    m_staffPicker = picker(QStringLiteral("staffPicker"), QStringLiteral("person.2"), 170, &CounterController::setSelectedStaff);
    // All on the first line until the row has its width.
    for (QWidget* item : std::as_const(m_pickerItems))
        m_pickerLines[0]->addWidget(item);
    m_pickerLines[0]->addStretch();
    return row;
}

void POSView::arrangePickers()
{
    if (m_pickerItems.isEmpty())
        return;
    QWidget* row = m_pickerItems.first()->parentWidget();
    const QMargins margins = row->layout()->contentsMargins();
    const int room = row->width() - margins.left() - margins.right();
    const int gap = m_pickerLines[0]->spacing();
    // In order, as many as fit the first line at their full width; the rest
    // on the second. Hidden ones keep their place for when they show.
    QList<QWidget*> lines[2];
    int used = 0;
    int line = 0;
    for (QWidget* item : std::as_const(m_pickerItems)) {
        if (!item->isHidden()) {
            const int want = item == m_deskSwitch ? item->sizeHint().width() : item->property("fullWidth").toInt();
            const int need = used == 0 ? want : used + gap + want;
            if (line == 0 && used > 0 && need > room) {
                line = 1;
                used = want;
            } else {
                used = need;
            }
        }
        lines[line].append(item);
    }
    bool same = true;
    for (int i = 0; i < 2 && same; ++i) {
        QList<QWidget*> current;
        for (int j = 0; j < m_pickerLines[i]->count(); ++j) {
            if (QWidget* w = m_pickerLines[i]->itemAt(j)->widget())
                current.append(w);
        }
        same = current == lines[i];
    }
    if (same)
        return;
    for (QHBoxLayout* l : m_pickerLines) {
        while (QLayoutItem* item = l->takeAt(0))
            delete item;
    }
    for (int i = 0; i < 2; ++i) {
        for (QWidget* w : std::as_const(lines[i]))
            m_pickerLines[i]->addWidget(w);
        if (!lines[i].isEmpty())
            m_pickerLines[i]->addStretch();
    }
}

QWidget* POSView::buildCatalogPane()
{
    auto* pane = new Panel(20, m_working);
    pane->setObjectName(QStringLiteral("catalogPane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* grid = new QLabel(pane);
    grid->setPixmap(Icons::tinted(QStringLiteral("square.grid.2x2.fill"), 15, POSChrome::strongText(POSChrome::isDark()), 2.0));
    header->addWidget(grid);
    auto* title = new QLabel(L10n::t(QStringLiteral("pos.products")), pane);
    title->setObjectName(QStringLiteral("catalogTitle"));
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    header->addWidget(title);
    header->addStretch();
    m_catalogCount = new QLabel(pane);
    m_catalogCount->setObjectName(QStringLiteral("catalogCount"));
    QColor soft = POSChrome::indigo();
    soft.setAlphaF(0.12f);
    m_catalogCount->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:9px;padding:3px 8px;font-weight:600;")
                                      .arg(POSChrome::css(POSChrome::foreground(POSChrome::indigo())), POSChrome::css(soft)));
    // A refresh while tiles show says so here, leaving the grid in sight.
    m_loadingInline = new QWidget(pane);
    m_loadingInline->setObjectName(QStringLiteral("loadingInline"));
    auto* li = new QHBoxLayout(m_loadingInline);
    li->setContentsMargins(0, 0, 0, 0);
    li->setSpacing(6);
    auto* inlineBar = new QProgressBar(m_loadingInline);
    inlineBar->setRange(0, 0);
    inlineBar->setTextVisible(false);
    inlineBar->setFixedSize(36, 4);
    li->addWidget(inlineBar);
    auto* inlineText = new QLabel(L10n::t(QStringLiteral("pos.updatingStock")), m_loadingInline);
    inlineText->setForegroundRole(QPalette::PlaceholderText);
    li->addWidget(inlineText);
    m_loadingInline->hide();
    header->addWidget(m_loadingInline);
    header->addWidget(m_catalogCount);
    column->addLayout(header);

    m_deviceBanner = new QFrame(pane);
    m_deviceBanner->setObjectName(QStringLiteral("deviceBanner"));
    QColor accentSoft = OrbelSurface::accent();
    accentSoft.setAlphaF(0.1f);
    m_deviceBanner->setStyleSheet(QStringLiteral("#deviceBanner{background:%1;border-radius:10px;}").arg(POSChrome::css(accentSoft)));
    auto* db = new QHBoxLayout(m_deviceBanner);
    db->setContentsMargins(8, 8, 8, 8);
    db->setSpacing(8);
    auto* phone = new QLabel(m_deviceBanner);
    phone->setPixmap(Icons::tinted(QStringLiteral("iphone"), 16, OrbelSurface::accent(), 2.0));
    db->addWidget(phone);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_deviceTitle = new QLabel(m_deviceBanner);
    m_deviceTitle->setObjectName(QStringLiteral("deviceTitle"));
    texts->addWidget(m_deviceTitle);
    auto* sub = new QLabel(QStringLiteral("Baterías, pantallas y recambios del modelo detectado"), m_deviceBanner);
    sub->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(sub);
    db->addLayout(texts);
    db->addStretch();
    auto* close = new QToolButton(m_deviceBanner);
    close->setObjectName(QStringLiteral("deviceClose"));
    close->setAutoRaise(true);
    close->setToolTip(L10n::t(QStringLiteral("pos.showAll")));
    close->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), 14, palette().color(QPalette::PlaceholderText), 2.0)));
    connect(close, &QToolButton::clicked, this, [this] { m_pos->clearDeviceParts(); });
    db->addWidget(close);
    column->addWidget(m_deviceBanner);
    m_partsRow = chipRow(pane, &m_partsLayout, QStringLiteral("partsRow"));
    column->addWidget(m_partsRow);
    m_categoryRow = chipRow(pane, &m_categoryLayout, QStringLiteral("categoryRow"));
    column->addWidget(m_categoryRow);

    auto* gridArea = new QWidget(pane);
    auto* ga = new QVBoxLayout(gridArea);
    ga->setContentsMargins(0, 0, 0, 0);
    m_grid = new QListView(gridArea);
    m_grid->setObjectName(QStringLiteral("catalogGrid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setMouseTracking(true);
    m_grid->viewport()->setAutoFillBackground(false);
    m_grid->setAutoFillBackground(false);
    m_catalogModel = new POSCatalogModel(m_grid);
    m_grid->setModel(m_catalogModel);
    m_grid->setItemDelegate(new POSTileDelegate(m_grid));
    m_grid->viewport()->installEventFilter(this);
    m_grid->installEventFilter(this);
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
        const POSProductItem* item = m_catalogModel->item(index.row());
        if (!item || item->isOutOfStock())
            return;
        m_pos->addToCart(*item, 1, std::nullopt);
        focusProductField();
    });
    ga->addWidget(m_grid);
    column->addWidget(gridArea, 1);

    m_loadingCard = new QFrame(gridArea);
    m_loadingCard->setObjectName(QStringLiteral("loadingCard"));
    m_loadingCard->setStyleSheet(QStringLiteral("#loadingCard{background:%1;border-radius:14px;}")
                                     .arg(POSChrome::css(POSChrome::sectionFill(POSChrome::isDark()))));
    auto* lc = new QVBoxLayout(m_loadingCard);
    lc->setContentsMargins(18, 18, 18, 18);
    lc->setSpacing(10);
    auto* bar = new QProgressBar(m_loadingCard);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(80, 6);
    lc->addWidget(bar, 0, Qt::AlignCenter);
    auto* loading = new QLabel(L10n::t(QStringLiteral("pos.updatingStock")), m_loadingCard);
    loading->setForegroundRole(QPalette::PlaceholderText);
    lc->addWidget(loading);
    m_loadingCard->hide();
    m_emptyCard = new QFrame(gridArea);
    m_emptyCard->setObjectName(QStringLiteral("emptyCatalog"));
    auto* ec = new QVBoxLayout(m_emptyCard);
    ec->setSpacing(9);
    auto* box = new QLabel(m_emptyCard);
    box->setPixmap(Icons::tinted(QStringLiteral("shippingbox"), 30, palette().color(QPalette::PlaceholderText), 2.0));
    box->setAlignment(Qt::AlignCenter);
    ec->addWidget(box);
    m_emptyTitle = new QLabel(m_emptyCard);
    m_emptyTitle->setObjectName(QStringLiteral("emptyCatalogTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    QFont hf = m_emptyTitle->font();
    hf.setWeight(QFont::DemiBold);
    m_emptyTitle->setFont(hf);
    ec->addWidget(m_emptyTitle);
    m_emptyHint = new QLabel(m_emptyCard);
    m_emptyHint->setObjectName(QStringLiteral("emptyCatalogHint"));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setForegroundRole(QPalette::PlaceholderText);
    ec->addWidget(m_emptyHint);
    m_emptyCard->hide();
    gridArea->installEventFilter(this);
    gridArea->setObjectName(QStringLiteral("gridArea"));
    return pane;
}

QAbstractButton* POSView::payChip(const QString& objectName, const QString& title, const QString& icon,
                                  const QColor& color, bool ghost)
{
    auto* b = new QPushButton(title, m_buttonRow);
    b->setObjectName(objectName);
    b->setProperty("fullTitle", title);
    b->setToolTip(title);
    b->setCursor(Qt::PointingHandCursor);
    // Label and glyph in one shade that reads on the chip's tint.
    const QColor ink = POSChrome::foreground(POSChrome::isDark() ? color.lighter(170) : color);
    b->setIcon(QIcon(Icons::tinted(icon, 13, ink, 2.0)));
    QColor tint = color;
    tint.setAlphaF(0.10f);
    QColor edge = color;
    edge.setAlphaF(0.35f);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:10px;"
                                    "padding:10px 13px;font-size:12px;font-weight:600;}")
                         .arg(POSChrome::css(ink),
                              ghost ? QStringLiteral("transparent") : POSChrome::css(tint), POSChrome::css(edge)));
    return b;
}

QWidget* POSView::buildBottomBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_adjustRow = new QWidget(bar);
    m_adjustRow->setObjectName(QStringLiteral("adjustRow"));
    auto* adjust = new QHBoxLayout(m_adjustRow);
    adjust->setSpacing(8);
    m_discountType = new OrbelSelect(L10n::t(QStringLiteral("pos.discount")),
                                     OrbelSelectChoices{{QStringLiteral("fixed"), L10n::t(QStringLiteral("pos.discountFixed")), {}},
                                                        {QStringLiteral("percentage"), L10n::t(QStringLiteral("pos.discountPercent")), {}}},
                                     QStringLiteral("tag"), false, m_adjustRow);
    m_discountType->setObjectName(QStringLiteral("discountType"));
    m_discountType->setFixedWidth(150);
    connect(m_discountType, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { m_pos->setInvoiceDiscountType(v.toString()); });
    adjust->addWidget(m_discountType);
    m_discountAmount = new QLineEdit(m_adjustRow);
    m_discountAmount->setObjectName(QStringLiteral("discountAmount"));
    m_discountAmount->setPlaceholderText(QStringLiteral("0"));
    m_discountAmount->setToolTip(L10n::t(QStringLiteral("pos.discountHint")));
    m_discountAmount->setFixedWidth(72);
    connect(m_discountAmount, &QLineEdit::editingFinished, this, [this] {
        if (const std::optional<double> v = POSChrome::readAmount(m_discountAmount->text()))
            m_pos->setInvoiceDiscountAmount(*v);
        else if (m_discountAmount->text().trimmed().isEmpty())
            m_pos->setInvoiceDiscountAmount(0);
        refreshBottomBar();
    });
    adjust->addWidget(m_discountAmount);
    m_taxPicker = new OrbelSelect(QStringLiteral("Impuesto"), {}, QStringLiteral("percent"), false, m_adjustRow);
    m_taxPicker->setObjectName(QStringLiteral("taxPicker"));
    m_taxPicker->setFixedWidth(200);
    connect(m_taxPicker, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) { m_pos->setSelectedTaxId(v.toLongLong()); });
    adjust->addWidget(m_taxPicker);
    m_discountReadout = new QLabel(m_adjustRow);
    m_discountReadout->setObjectName(QStringLiteral("discountReadout"));
    m_discountReadout->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(POSChrome::css(POSChrome::foreground(POSChrome::danger()))));
    adjust->addWidget(m_discountReadout);
    adjust->addStretch();
    m_outboxMark = new QLabel(m_adjustRow);
    m_outboxMark->setObjectName(QStringLiteral("outboxMark"));
    m_outboxMark->setStyleSheet(QStringLiteral("QLabel { color:%1; font-weight:600; padding:2px 8px; border-radius:6px; "
                                               "border:1px solid %1; }")
                                    .arg(POSChrome::css(POSChrome::foreground(POSChrome::warn()))));
    m_outboxMark->setVisible(false);
    adjust->addWidget(m_outboxMark);
    adjust->addSpacing(2);
    m_grandTotal = new QLabel(m_adjustRow);
    m_grandTotal->setObjectName(QStringLiteral("grandTotal"));
    QFont gf = m_grandTotal->font();
    gf.setPixelSize(20);
    gf.setBold(true);
    m_grandTotal->setFont(gf);
    adjust->addWidget(m_grandTotal);
    column->addWidget(m_adjustRow);

    auto* scroll = new QScrollArea(bar);
    scroll->setObjectName(QStringLiteral("payButtons"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_buttonRow = new QWidget(scroll);
    m_buttonRow->setAutoFillBackground(false);
    auto* buttons = new QHBoxLayout(m_buttonRow);
    buttons->setSpacing(6);
    m_clearButton = payChip(QStringLiteral("clearButton"), L10n::t(QStringLiteral("login.cancel")), QStringLiteral("xmark"),
                            POSChrome::danger(), true);
    m_draftButton = payChip(QStringLiteral("draftButton"), L10n::t(QStringLiteral("pos.draft")), QStringLiteral("pencil"),
                            POSChrome::draft(), false);
    m_quoteButton = payChip(QStringLiteral("quoteButton"), L10n::t(QStringLiteral("pos.quote")), QStringLiteral("doc.text"),
                            POSChrome::indigo(), false);
    m_holdButton = payChip(QStringLiteral("holdButton"), L10n::t(QStringLiteral("pos.hold")), QStringLiteral("pause.fill"),
                           POSChrome::warn(), false);
    m_cardButton = payChip(QStringLiteral("cardButton"), L10n::t(QStringLiteral("pos.card")), QStringLiteral("creditcard.fill"),
                           POSChrome::card(), false);
    m_yappyButton = payChip(QStringLiteral("yappyButton"), QStringLiteral("Yappy"), QStringLiteral("antenna.radiowaves.left.and.right"),
                            POSChrome::yappy(), false);
    m_lastButton = payChip(QStringLiteral("lastButton"), L10n::t(QStringLiteral("pos.last")),
                           QStringLiteral("arrow.uturn.backward"), POSChrome::indigo(), false);
    m_multiButton = payChip(QStringLiteral("multiButton"), L10n::t(QStringLiteral("pos.multi")),
                            QStringLiteral("plus.rectangle.on.folder.fill"), POSChrome::teal(), false);
    m_cashButton = new QPushButton(L10n::t(QStringLiteral("pos.cash")), m_buttonRow);
    m_cashButton->setObjectName(QStringLiteral("cashButton"));
    m_cashButton->setProperty("fullTitle", m_cashButton->text());
    m_cashButton->setToolTip(m_cashButton->text() + u' ' + L10n::t(QStringLiteral("pos.cashKey")));
    m_cashButton->setCursor(Qt::PointingHandCursor);
    m_cashButton->setIcon(QIcon(Icons::tinted(QStringLiteral("banknote.fill"), 14, Qt::white, 2.0)));
    QColor cashEnd = POSChrome::cash();
    cashEnd.setAlphaF(0.9f);
    // The sale's main action stands out from the chips beside it.
    m_cashButton->setMinimumSize(140, 50);
    m_cashButton->setStyleSheet(QStringLiteral("QPushButton{color:white;border:none;border-radius:12px;padding:12px 22px;"
                                               "font-size:15px;font-weight:bold;"
                                               "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 %1,stop:1 %2);}")
                                    .arg(POSChrome::css(POSChrome::cash()), POSChrome::css(cashEnd)));
    for (QAbstractButton* b : {m_clearButton, m_draftButton, m_quoteButton, m_holdButton, m_cardButton, m_yappyButton,
                               m_lastButton, m_multiButton, m_cashButton})
        buttons->addWidget(b, 0, Qt::AlignVCenter);
    buttons->addStretch();
    // A second press while a sale is being recorded records nothing more.
    const auto guarded = [this](auto action) {
        return [this, action] {
            if (m_pos && !m_pos->isSubmitting())
                action();
        };
    };
    connect(m_clearButton, &QAbstractButton::clicked, this, &POSView::clearPressed);
    connect(m_draftButton, &QAbstractButton::clicked, this, guarded([this] { submitKind(QStringLiteral("draft")); }));
    connect(m_quoteButton, &QAbstractButton::clicked, this, guarded([this] { submitKind(QStringLiteral("quotation")); }));
    connect(m_holdButton, &QAbstractButton::clicked, this, guarded([this] { submitKind(QStringLiteral("suspend")); }));
    connect(m_cardButton, &QAbstractButton::clicked, this, guarded([this] { cardPressed(); }));
    connect(m_yappyButton, &QAbstractButton::clicked, this, &POSView::yappyPressed);
    connect(m_lastButton, &QAbstractButton::clicked, this, &POSView::reprintLast);
    connect(m_multiButton, &QAbstractButton::clicked, this, &POSView::splitPressed);
    connect(m_cashButton, &QAbstractButton::clicked, this, &POSView::cashPressed);
    scroll->setWidget(m_buttonRow);
    scroll->setFixedHeight(m_buttonRow->sizeHint().height() + 2);
    column->addWidget(scroll);
    return bar;
}

void POSView::buildOverlays()
{
    m_bannerLayer = new QWidget(this);
    m_bannerLayer->setObjectName(QStringLiteral("bannerLayer"));
    m_banner = new QFrame(m_bannerLayer);
    m_banner->setObjectName(QStringLiteral("posBanner"));
    auto* row = new QHBoxLayout(m_banner);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    m_bannerIcon = new QLabel(m_banner);
    row->addWidget(m_bannerIcon);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("bannerText"));
    m_bannerText->setWordWrap(true);
    QFont bf = m_bannerText->font();
    bf.setPixelSize(13);
    bf.setWeight(QFont::DemiBold);
    m_bannerText->setFont(bf);
    row->addWidget(m_bannerText, 1);
    row->addSpacing(8);
    m_bannerClose = new QToolButton(m_banner);
    m_bannerClose->setObjectName(QStringLiteral("bannerClose"));
    m_bannerClose->setFixedSize(22, 22);
    m_bannerClose->setAutoRaise(true);
    m_bannerClose->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark"), 10, palette().color(QPalette::PlaceholderText), 2.0)));
    connect(m_bannerClose, &QToolButton::clicked, this, [this] {
        if (m_bannerIsError)
            m_pos->setErrorMessage(std::nullopt);
        else
            m_pos->setInfoMessage(std::nullopt);
    });
    row->addWidget(m_bannerClose);
    m_bannerLayer->hide();

    m_confirmLayer = new SheetBackdrop(this);
    m_confirmLayer->setObjectName(QStringLiteral("confirmLayer"));
    m_confirmLayer->setEscapeAction([this] { setConfirmCancel(false); });
    m_confirmLayer->setClickCloses(true);
    m_confirmCard = new QFrame;
    m_confirmCard->setObjectName(QStringLiteral("confirmCard"));
    m_confirmCard->setFixedWidth(380);
    auto* card = new QVBoxLayout(m_confirmCard);
    card->setContentsMargins(24, 26, 24, 16);
    card->setSpacing(12);
    auto* trash = new QLabel(m_confirmCard);
    trash->setFixedSize(56, 56);
    trash->setAlignment(Qt::AlignCenter);
    trash->setPixmap(Icons::tinted(QStringLiteral("trash"), 20, POSChrome::foreground(POSChrome::danger()), 2.0));
    QColor soft = POSChrome::danger();
    soft.setAlphaF(0.14f);
    trash->setStyleSheet(QStringLiteral("background:%1;border-radius:28px;").arg(POSChrome::css(soft)));
    card->addWidget(trash, 0, Qt::AlignHCenter);
    auto* title = new QLabel(L10n::t(QStringLiteral("pos.clearTitle")), m_confirmCard);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    card->addWidget(title);
    m_confirmText = new QLabel(m_confirmCard);
    m_confirmText->setObjectName(QStringLiteral("confirmText"));
    m_confirmText->setAlignment(Qt::AlignCenter);
    m_confirmText->setWordWrap(true);
    m_confirmText->setForegroundRole(QPalette::PlaceholderText);
    card->addWidget(m_confirmText);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* keep = new QPushButton(L10n::t(QStringLiteral("pos.keepSelling")), m_confirmCard);
    keep->setObjectName(QStringLiteral("keepSelling"));
    auto* empty = new QPushButton(L10n::t(QStringLiteral("pos.clear")), m_confirmCard);
    empty->setObjectName(QStringLiteral("confirmEmpty"));
    const bool dark = POSChrome::isDark();
    keep->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:10px;padding:10px;font-weight:600;}")
                            .arg(POSChrome::css(POSChrome::sectionFill(dark)), POSChrome::css(POSChrome::panelBorder(dark))));
    empty->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:10px;padding:10px;font-weight:600;}")
                             .arg(POSChrome::css(POSChrome::danger())));
    buttons->addWidget(keep, 1);
    buttons->addWidget(empty, 1);
    card->addLayout(buttons);
    connect(keep, &QPushButton::clicked, this, [this] { setConfirmCancel(false); });
    connect(empty, &QPushButton::clicked, this, [this] {
        setConfirmCancel(false);
        m_pos->clear();
    });
    m_confirmLayer->setCard(m_confirmCard);
}

// ---- refresh ------------------------------------------------------------------------

void POSView::refreshAll()
{
    applyColors();
    refreshCart();
    refreshCatalog();
    refreshCustomer();
    refreshPickers();
    refreshRepair();
    refreshBottomBar();
    refreshBanner();
    refreshConfirm();
    refreshProductTrailing();
}

void POSView::applyColors()
{
    const bool dark = POSChrome::isDark();
    QColor line = POSChrome::panelBorder(dark);
    m_bottomBar->setStyleSheet(QStringLiteral("#bottomBar{background:%1;border-top:1px solid %2;}")
                                   .arg(dark ? QStringLiteral("rgba(20,26,38,0.92)") : QStringLiteral("white"), POSChrome::css(line)));
    m_customerDropdown->setStyleSheet(QStringLiteral("#customerDropdown{background:%1;border:1px solid %2;border-radius:14px;}")
                                          .arg(POSChrome::css(POSChrome::lightPanel(dark)), POSChrome::css(line)));
    m_banner->setStyleSheet(QStringLiteral("#posBanner{background:%1;border-radius:12px;border:1px solid %2;}")
                                .arg(POSChrome::css(POSChrome::lightPanel(dark)), POSChrome::css(line)));
    m_bannerText->setStyleSheet(QStringLiteral("color:%1;").arg(POSChrome::css(POSChrome::strongText(dark))));
    m_confirmCard->setStyleSheet(QStringLiteral("#confirmCard{background:%1;border:1px solid %2;border-radius:18px;}")
                                     .arg(POSChrome::css(POSChrome::tileFill(dark)), POSChrome::css(line)));
}

void POSView::refreshCart()
{
    m_cartArea->refresh();
    m_heldButton->setVisible(m_session.canAny(POSAccess::salesUpdate));
}

void POSView::refreshCatalog()
{
    if (!m_pos)
        return;
    const QList<POSProductItem> visible = m_pos->visibleCatalog();
    m_catalogModel->setItems(visible);
    const QString linked = m_pos->linkedDeviceLabel();
    // The grid holds the first products; with nothing to narrow it the badge
    // counts the whole catalogue.
    const bool whole = m_pos->productQuery().trimmed().isEmpty() && m_pos->categoryFilter().isEmpty() && linked.isEmpty();
    m_catalogCount->setText(QString::number(
        whole ? std::max<qint64>(visible.size(), AppDatabase::shared().catalogProductCount(QString())) : visible.size()));
    m_deviceBanner->setVisible(!linked.isEmpty());
    m_partsRow->setVisible(!linked.isEmpty());
    m_deviceTitle->setText(QStringLiteral("Piezas para ") + linked);
    refreshChips();
    const bool loading = m_pos->isCatalogLoading();
    // Over an empty grid the card says it in the middle; over tiles, the
    // header does, so the grid stays usable.
    m_loadingCard->setVisible(loading && visible.isEmpty());
    m_loadingInline->setVisible(loading && !visible.isEmpty());
    m_emptyCard->setVisible(!loading && visible.isEmpty());
    const bool searching = !m_pos->productQuery().isEmpty() || !linked.isEmpty();
    m_emptyTitle->setText(searching ? L10n::t(QStringLiteral("pos.noResultsTitle")) : L10n::t(QStringLiteral("pos.noProducts")));
    if (!linked.isEmpty())
        m_emptyHint->setText(QStringLiteral("No hay recambios catalogados para «") + linked
                             + QStringLiteral("». Pruebe otra pieza o quite el filtro."));
    else if (m_pos->productQuery().isEmpty())
        m_emptyHint->setText(L10n::t(QStringLiteral("pos.noProductsHint")));
    else
        m_emptyHint->setText(L10n::t(QStringLiteral("pos.noMatch")).arg(m_pos->productQuery()));
    layoutOverlays();
}

void POSView::refreshChips()
{
    const QStringList categories = m_pos->catalogCategories();
    m_categoryRow->setVisible(!categories.isEmpty());
    const QString filter = m_pos->categoryFilter();
    const QString kind = m_pos->partsKind();
    const QString key = categories.join(QLatin1Char('\n')) + QLatin1Char('#') + filter + QLatin1Char('#') + kind;
    if (key == m_shownCategories.join(QLatin1Char('\n')))
        return;
    m_shownCategories = QStringList{key};
    clearLayout(m_categoryLayout);
    QWidget* host = m_categoryRow->widget();
    auto* all = categoryChip(L10n::t(QStringLiteral("common.all")), filter.isEmpty(), host);
    connect(all, &QPushButton::clicked, this, [this] { m_pos->setCategoryFilter(QString()); });
    m_categoryLayout->addWidget(all);
    for (const QString& name : categories) {
        auto* chip = categoryChip(name, filter == name, host);
        connect(chip, &QPushButton::clicked, this, [this, name] { m_pos->setCategoryFilter(name); });
        m_categoryLayout->addWidget(chip);
    }
    m_categoryLayout->addStretch();
    clearLayout(m_partsLayout);
    QWidget* partsHost = m_partsRow->widget();
    auto* allParts = categoryChip(QStringLiteral("Todas las piezas"), kind.isEmpty(), partsHost);
    connect(allParts, &QPushButton::clicked, this, [this] { m_pos->setPartsKind(QString()); });
    m_partsLayout->addWidget(allParts);
    for (const auto& part : CounterController::partKindKeywords()) {
        auto* chip = categoryChip(part.title, kind == part.id, partsHost);
        const QString id = part.id;
        connect(chip, &QPushButton::clicked, this, [this, id] { m_pos->setPartsKind(id); });
        m_partsLayout->addWidget(chip);
    }
    m_partsLayout->addStretch();
}

void POSView::refreshCustomer()
{
    if (!m_pos)
        return;
    const QString query = m_pos->customerQuery();
    if (m_customerEdit->text() != query)
        m_customerEdit->setText(query);
    const QString trimmed = query.trimmed();
    const auto& selected = m_pos->selectedCustomer();
    const bool searching = !trimmed.isEmpty() && (!selected || trimmed != selected->name);
    const bool canEdit = selected && !searching && !selected->isDefaultContact
        && !SystemCustomer::isDefault(selected->id, selected->name, selected->type);
    m_newCustomer->setVisible(m_session.canAny({QStringLiteral("customer.create")}));
    m_editCustomer->setVisible(canEdit
                               && m_session.canAny({QStringLiteral("customer.update"), QStringLiteral("customer.create")}));
    clearLayout(m_customerRows);
    m_customerCurrent = -1;
    if (searching) {
        const QList<POSCustomer>& list = m_pos->customers();
        m_customerCount->setText(QString::number(std::min<qsizetype>(list.size(), 8)));
        for (int i = 0; i < list.size() && i < 8; ++i) {
            const POSCustomer customer = list[i];
            auto* row = new QPushButton(m_customerDropdown);
            row->setObjectName(QStringLiteral("customerRow"));
            row->setAccessibleName(customer.name);
            row->setFlat(true);
            row->setCursor(Qt::PointingHandCursor);
            row->setFocusPolicy(Qt::NoFocus);
            row->setMinimumHeight(40);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(12, 9, 12, 9);
            h->setSpacing(10);
            auto* icon = new QLabel(row);
            icon->setPixmap(Icons::tinted(QStringLiteral("person.crop.circle.fill"), 18, POSChrome::foreground(POSChrome::teal()), 2.0));
            h->addWidget(icon);
            auto* name = new ElidedLabel(customer.name, row);
            name->setObjectName(QStringLiteral("customerName"));
            QFont nf = name->font();
            nf.setWeight(QFont::DemiBold);
            name->setFont(nf);
            h->addWidget(name, 1);
            if (!customer.mobile.isEmpty()) {
                auto* mobile = new QLabel(customer.mobile, row);
                mobile->setForegroundRole(QPalette::PlaceholderText);
                h->addWidget(mobile);
            }
            auto* chevron = new QLabel(row);
            QColor c = palette().color(QPalette::PlaceholderText);
            c.setAlphaF(0.65f);
            chevron->setPixmap(Icons::tinted(QStringLiteral("chevron.right"), 10, c, 2.0));
            h->addWidget(chevron);
            for (QWidget* child : row->findChildren<QWidget*>())
                child->setAttribute(Qt::WA_TransparentForMouseEvents);
            connect(row, &QPushButton::clicked, this, [this, customer] {
                m_pos->setSelectedCustomer(customer);
                m_pos->setCustomerQuery(customer.name);
            });
            m_customerRows->addWidget(row);
        }
        if (list.isEmpty()) {
            auto* none = new QLabel(L10n::t(QStringLiteral("pos.noResults")), m_customerDropdown);
            none->setObjectName(QStringLiteral("customerNoResults"));
            none->setContentsMargins(14, 14, 14, 14);
            none->setForegroundRole(QPalette::PlaceholderText);
            m_customerRows->addWidget(none);
        }
    }
    m_customerDropdown->setVisible(searching);
    layoutOverlays();
}

void POSView::refreshPickers()
{
    if (!m_pos)
        return;
    const bool repair = m_pos->deskMode() == POSDeskMode::repair;
    m_deskSwitch->setVisible(m_pos->repairModuleOn());
    const bool dark = POSChrome::isDark();
    for (QPushButton* chip : {m_saleChip, m_repairChip}) {
        const bool on = (chip == m_repairChip) == repair;
        chip->setIcon(QIcon(Icons::tinted(chip == m_saleChip ? QStringLiteral("cart.fill")
                                                             : QStringLiteral("wrench.and.screwdriver.fill"),
                                          12, on ? QColor(Qt::white) : POSChrome::strongText(dark), 2.0)));
        chip->setChecked(on);
        chip->setStyleSheet(on ? QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:9px;"
                                                "padding:7px 12px;font-size:12px;font-weight:bold;}")
                                     .arg(POSChrome::css(POSChrome::teal()))
                               : QStringLiteral("QPushButton{color:%1;background:transparent;border:none;border-radius:9px;"
                                                "padding:7px 12px;font-size:12px;font-weight:bold;}")
                                     .arg(POSChrome::css(POSChrome::strongText(dark))));
    }
    syncPicker(m_agentPicker, L10n::t(QStringLiteral("pos.agent")), m_pos->commissionAgents(), m_pos->selectedCommission());
    syncPicker(m_tosPicker, L10n::t(QStringLiteral("pos.tos")), m_pos->typesOfService(), m_pos->selectedTOS());
    syncPicker(m_tablePicker, L10n::t(QStringLiteral("pos.table")), m_pos->tables(), m_pos->selectedTable());
    syncPicker(m_staffPicker, L10n::t(repair ? QStringLiteral("pos.tech") : QStringLiteral("pos.staff")), m_pos->staff(),
               m_pos->selectedStaff());
    arrangePickers();
}

void POSView::refreshRepair()
{
    if (!m_pos)
        return;
    const bool repair = m_pos->deskMode() == POSDeskMode::repair;
    m_usbStrip->setVisible(repair);
    m_repairDesk->setVisible(repair && m_pos->repairModuleOn());
    if (repair) {
        m_usbStrip->refresh();
        m_repairDesk->refresh();
    }
    // The reload follows a brand or model change while the panel is shown.
    const QString key = QString::number(m_pos->selectedRepairBrand()) + QLatin1Char('/')
        + QString::number(m_pos->selectedRepairModel());
    if (key != m_repairDesk->property("lastModelKey").toString()) {
        const bool first = !m_repairDesk->property("lastModelKey").isValid();
        m_repairDesk->setProperty("lastModelKey", key);
        const std::optional<QString> token = m_session.accessToken();
        if (!first && token && repair && m_pos->repairModuleOn()) {
            const qint64 model = m_pos->selectedRepairModel();
            const QString t = *token;
            QPointer<CounterController> pos = m_pos;
            [](QPointer<CounterController> pos, QString t, qint64 model) -> QCoro::Task<> {
                if (pos)
                    co_await pos->loadRepairMeta(t, model);
            }(pos, t, model);
        }
    }
}

void POSView::refreshOutboxMark()
{
    if (!m_outboxMark)
        return;
    const SyncEngine& sync = SyncEngine::shared();
    const qint64 pending = sync.pendingOutbox();
    const bool offline = !sync.isOnline();
    QString text;
    // A sale on its way says so beside the total while the server takes its
    // time, so "…" on Efectivo is never all the cashier sees.
    if (m_pos && m_pos->isSubmitting() && !offline)
        text = L10n::t(QStringLiteral("pos.sendingSale"));
    else if (offline)
        text = pending > 0 ? L10n::t(QStringLiteral("pos.offlinePending")).arg(pending) : L10n::t(QStringLiteral("pos.offline"));
    else if (pending > 0)
        text = L10n::t(QStringLiteral("pos.toSend")).arg(pending);
    m_outboxMark->setText(text);
    m_outboxMark->setToolTip(pending > 0 ? QStringLiteral("Ventas y documentos guardados en este equipo que aún no "
                                                          "llegan al servidor; se envían solos.")
                                         : QString());
    m_outboxMark->setVisible(!text.isEmpty());
}

void POSView::refreshBottomBar()
{
    if (!m_pos)
        return;
    const bool compact = m_posWidth < 1180;
    static_cast<QBoxLayout*>(m_adjustRow->layout())->setContentsMargins(compact ? 8 : 14, compact ? 8 : 10, compact ? 8 : 14, 0);
    static_cast<QBoxLayout*>(m_buttonRow->layout())->setContentsMargins(compact ? 8 : 14, compact ? 8 : 11, compact ? 8 : 14,
                                                                       compact ? 8 : 11);
    const bool canDiscount = m_session.canAny(POSAccess::posEditInvoiceDiscount);
    m_discountType->setVisible(canDiscount);
    m_discountAmount->setVisible(canDiscount);
    m_discountType->setSelection(m_pos->invoiceDiscountType());
    if (!m_discountAmount->hasFocus())
        m_discountAmount->setText(m_pos->invoiceDiscountAmount() == 0 ? QString()
                                                                      : QString::number(m_pos->invoiceDiscountAmount()));
    const bool taxes = m_pos->showsPOSTax() && !m_pos->taxes().isEmpty();
    m_taxPicker->setVisible(taxes);
    if (taxes) {
        OrbelSelectChoices choices{{QVariant::fromValue<qint64>(0), L10n::t(QStringLiteral("pos.noTax")), {}}};
        for (const LocalTaxRate& rate : m_pos->taxes())
            choices.append(OrbelSelectChoice{QVariant::fromValue<qint64>(rate.id), taxTitle(rate.name, rate.amount), {}});
        bool same = choices.size() == m_taxPicker->choices().size();
        for (int i = 0; same && i < choices.size(); ++i)
            same = choices[i].value == m_taxPicker->choices()[i].value && choices[i].title == m_taxPicker->choices()[i].title;
        if (!same)
            m_taxPicker->setChoices(choices);
        m_taxPicker->setSelection(QVariant::fromValue<qint64>(m_pos->selectedTaxId()));
    }
    const auto amounts = m_pos->calculatedAmounts();
    const QString readout = discountReadout(amounts.invoiceDiscount());
    m_discountReadout->setText(readout);
    m_discountReadout->setVisible(!readout.isEmpty());
    const bool hasLines = !m_pos->cart().isEmpty();
    m_grandTotal->setText(POSChrome::money(amounts.grandTotal()));
    m_grandTotal->setVisible(hasLines);

    // Titles shortened by width.
    for (QAbstractButton* b : {m_draftButton, m_quoteButton, m_holdButton, m_cardButton, m_lastButton, m_multiButton}) {
        const QString full = b->property("fullTitle").toString();
        b->setText(keepsTitle(full, m_posWidth) ? full : QString());
    }
    m_clearButton->setText(m_posWidth < 980 ? QString() : m_clearButton->property("fullTitle").toString());
    const auto yappy = m_pos->yappyMethod();
    m_yappyButton->setVisible(m_pos->yappyEnabled() && yappy.has_value());
    if (yappy) {
        m_yappyButton->setText(m_posWidth < 980 ? QString() : yappy->label);
        m_yappyButton->setToolTip(yappy->label);
    }
    const bool yappyActive = hasLines && m_online && !m_pos->isSubmitting();
    m_yappyButton->setEnabled(yappyActive);
    POSChrome::setOpacity(m_yappyButton, hasLines && m_online ? 1.0 : 0.35);
    const bool hasLast = !m_pos->lastSaleInvoice().isEmpty();
    m_lastButton->setEnabled(hasLast);
    POSChrome::setOpacity(m_lastButton, hasLast ? 1.0 : 0.35);
    m_cashButton->setText(m_pos->isSubmitting() ? QStringLiteral("\u2026") : m_cashButton->property("fullTitle").toString());
    m_cashButton->setEnabled(hasLines && !m_pos->isSubmitting());
    POSChrome::setOpacity(m_cashButton, hasLines ? 1.0 : 0.45);
}

void POSView::refreshBanner()
{
    if (!m_pos)
        return;
    const QString error = m_pos->errorText();
    const QString info = m_pos->infoText();
    m_bannerIsError = !error.isEmpty();
    const QString text = m_bannerIsError ? error : info;
    const QColor tone = m_bannerIsError ? POSChrome::danger() : POSChrome::cash();
    m_bannerIcon->setPixmap(Icons::tinted(m_bannerIsError ? QStringLiteral("exclamationmark.triangle.fill")
                                                          : QStringLiteral("checkmark.circle.fill"),
                                          16, tone, 2.0));
    // At most two lines of the message.
    QString shown = text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 2)
        shown = lines.mid(0, 2).join(QLatin1Char('\n')) + QStringLiteral("…");
    m_bannerText->setText(shown);
    m_bannerText->setToolTip(text);
    const bool dark = POSChrome::isDark();
    QColor edge = tone;
    edge.setAlphaF(0.35f);
    m_banner->setStyleSheet(QStringLiteral("#posBanner{background:%1;border-radius:12px;border:1px solid %2;}")
                                .arg(POSChrome::css(POSChrome::lightPanel(dark)), POSChrome::css(edge)));
    m_banner->setProperty("tone", m_bannerIsError ? QStringLiteral("error") : QStringLiteral("success"));
    m_bannerLayer->setVisible(!text.isEmpty());
    layoutOverlays();
    if (!text.isEmpty())
        m_bannerLayer->raise();
}

void POSView::refreshConfirm()
{
    if (!m_pos)
        return;
    const qsizetype lines = m_pos->cart().size();
    m_confirmText->setText(L10n::count(QStringLiteral("pos.clearText"), lines));
    if (!m_confirmCancel)
        m_confirmLayer->hide();
    else if (m_confirmLayer->isHidden())
        m_confirmLayer->present(m_confirmCard->findChild<QPushButton*>(QStringLiteral("keepSelling")));
    else
        m_confirmLayer->place();
}

void POSView::refreshProductTrailing()
{
    if (m_productSearching)
        m_productTrailing->setCurrentIndex(0);
    else if (m_pos && !m_pos->productQuery().isEmpty())
        m_productTrailing->setCurrentIndex(1);
    else
        m_productTrailing->setCurrentIndex(2);
}

// ---- geometry -------------------------------------------------------------------------

void POSView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void POSView::measure(double workingWidth)
{
    // The bands follow the last measurement; the widths follow this one.
    const PaneWidths bands = paneWidths(workingWidth, m_posWidth);
    const double w = std::max(0.0, workingWidth - 2.0 * bands.inset);
    const bool changed = w != m_posWidth;
    m_posWidth = w;
    const PaneWidths widths = paneWidths(w, m_posWidth);
    m_workingLayout->setContentsMargins(widths.inset, widths.inset, widths.inset, widths.inset);
    m_leftPane->setFixedWidth(int(std::floor(widths.left)));
    m_catalogPane->setFixedWidth(int(std::floor(widths.right)));
    m_customerField->setMinimumWidth(m_posWidth < 1180 ? 160 : 260);
    m_customerField->setMaximumWidth(m_posWidth < 1180 ? 240 : 380);
    if (auto* delegate = qobject_cast<POSTileDelegate*>(m_grid->itemDelegate()))
        delegate->setCompact(m_posWidth < 1180);
    if (changed) {
        refreshBottomBar();
        Q_EMIT stateChanged();
    }
}

bool POSView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_productEdit || watched == m_grid) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier)
            return QWidget::eventFilter(watched, event);
        if (watched == m_productEdit) {
            // Escape empties the field; Down walks into the results.
            if (key->key() == Qt::Key_Escape && !m_productEdit->text().isEmpty()) {
                m_productEdit->clear();
                m_pos->setProductQuery(QString());
                return true;
            }
            if (key->key() == Qt::Key_Down && m_catalogModel->rowCount() > 0) {
                m_grid->setFocus(Qt::TabFocusReason);
                m_grid->setCurrentIndex(m_catalogModel->index(0));
                return true;
            }
        } else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const POSProductItem* item = m_catalogModel->item(m_grid->currentIndex().row());
            if (item && !item->isOutOfStock())
                m_pos->addToCart(*item, 1, std::nullopt);
            focusProductField();
            return true;
        } else if (key->key() == Qt::Key_Escape) {
            focusProductField();
            return true;
        }
    }
    if (watched == m_customerEdit && event->type() == QEvent::KeyPress && m_customerDropdown->isVisible()) {
        // Up and Down walk the customers found; Return picks the one marked.
        const auto* key = static_cast<QKeyEvent*>(event);
        QList<QAbstractButton*> rows;
        for (int i = 0; i < m_customerRows->count(); ++i) {
            if (auto* row = qobject_cast<QAbstractButton*>(m_customerRows->itemAt(i)->widget()))
                rows << row;
        }
        if (!rows.isEmpty() && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            const int count = int(rows.size());
            m_customerCurrent = key->key() == Qt::Key_Down ? std::min(m_customerCurrent + 1, count - 1)
                                                           : std::max(m_customerCurrent - 1, 0);
            for (int i = 0; i < count; ++i) {
                rows[i]->setProperty("current", i == m_customerCurrent);
                rows[i]->setStyleSheet(i == m_customerCurrent ? QStringLiteral("QPushButton{background:%1;border-radius:10px;}")
                                                                    .arg(POSChrome::css(POSChrome::sectionFill(POSChrome::isDark())))
                                                              : QString());
            }
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_customerCurrent >= 0
            && m_customerCurrent < rows.size()) {
            rows[m_customerCurrent]->click();
            return true;
        }
    }
    if (watched == m_customerDropdown && event->type() == QEvent::LayoutRequest) {
        QTimer::singleShot(0, this, [this] { layoutOverlays(); });
    } else if (watched == m_pickersRow) {
        if (event->type() == QEvent::Resize)
            arrangePickers();
    } else if (watched == m_working && event->type() == QEvent::Resize) {
        measure(static_cast<QResizeEvent*>(event)->size().width());
    } else if (watched == m_grid->viewport() && event->type() == QEvent::Resize) {
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        const int columns = POSCatalogModel::columnsFor(width);
        const int column = std::max(10, width / columns);
        auto* delegate = static_cast<POSTileDelegate*>(m_grid->itemDelegate());
        delegate->setTileWidth(column);
        m_grid->setGridSize(delegate->sizeHint({}, {}));
        m_grid->setProperty("columns", columns);
    } else if (watched->objectName() == QStringLiteral("gridArea") && event->type() == QEvent::Resize) {
        layoutOverlays();
    }
    return QWidget::eventFilter(watched, event);
}

void POSView::layoutOverlays()
{
    if (!m_bannerLayer)
        return;
    // The banner sits at the foot of the catalogue grid: the scan field, the
    // catalogue's header and the cart stay in sight while it shows.
    QWidget* gridArea = m_grid->parentWidget();
    const QRect under = gridArea && gridArea->isVisible() ? QRect(gridArea->mapTo(this, QPoint()), gridArea->size()) : rect();
    const int bannerWidth = std::min(520, under.width() - 20);
    m_banner->setFixedWidth(std::max(100, bannerWidth));
    m_banner->adjustSize();
    m_bannerLayer->setGeometry(under.center().x() - m_banner->width() / 2,
                               std::max(0, under.bottom() - 10 - m_banner->height()), m_banner->width(), m_banner->height());
    m_banner->move(0, 0);
    if (m_customerDropdown->isVisible()) {
        const QPoint at = m_customerField->mapTo(this, QPoint(0, 44));
        const int dropdownWidth = std::max(m_customerField->width(), 300);
        m_customerDropdown->setFixedWidth(dropdownWidth);
        // Its height from what it holds now: every row whole.
        QLayout* content = m_customerDropdown->layout();
        const int wanted = content->hasHeightForWidth() ? content->totalHeightForWidth(dropdownWidth)
                                                        : content->totalSizeHint().height();
        m_customerDropdown->setFixedHeight(std::max(wanted, content->totalMinimumSize().height()));
        m_customerDropdown->move(at);
        m_customerDropdown->raise();
    }
    if (QWidget* area = m_grid->parentWidget()) {
        for (QFrame* card : {m_loadingCard, m_emptyCard}) {
            card->adjustSize();
            card->move((area->width() - card->width()) / 2, (area->height() - card->height()) / 2);
            card->raise();
        }
    }
    if (m_bannerLayer->isVisible())
        m_bannerLayer->raise();
}
