/*
 * Builds the filter sheet for sales, purchases or expenses and ties its controls to a
 * DocumentFilters object owned elsewhere. There is no working copy: a control's handler writes its
 * field at once and calls edited(), which updates the badge and the date fields and emits
 * filtersEdited. In the other direction, syncFromFilters copies the filters into the controls, at
 * the end of construction and after a clear. Apply therefore only announces and accepts, and
 * closing does not put earlier values back.
 */
#include "DocumentFilterSheet.h"
#include "ui/L10n.h"

#include "AppAppearance.h"
#include "DocumentFilters.h"
#include "FilterCard.h"
#include "Icons.h"
#include "L10n.h"
#include "OrbelCalendarField.h"
#include "OrbelPopupHeader.h"
#include "OrbelSelect.h"
#include "OrbelSurface.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Choices from (translation key, value) pairs; a key the table lacks
// ("POS", "API") is shown as written.
OrbelSelectChoices textChoices(const QList<std::pair<const char*, const char*>>& pairs)
{
    // The pair is turned round here: {"filter.paid", "paid"} becomes a choice with the value
    // "paid" and the translated label. The value is what the handlers store in the filters, so it
    // must not be translated.
    OrbelSelectChoices out;
    for (const auto& [key, value] : pairs)
        out.append({QString::fromLatin1(value), L10n::t(QString::fromLatin1(key)), std::nullopt});
    return out;
}

QString subtitleFor(DocumentFilterSheet::Kind kind)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a Kind is added. The return below covers a value outside the three.
    switch (kind) {
    case DocumentFilterSheet::Kind::sales: return L10n::t(QStringLiteral("filter.leadSales"));
    case DocumentFilterSheet::Kind::purchases: return L10n::t(QStringLiteral("filter.leadPurchases"));
    case DocumentFilterSheet::Kind::expenses: return L10n::t(QStringLiteral("filter.leadExpenses"));
    }
    return {};
}

} // namespace

// `filters` is kept as a pointer and read during construction, so it must not be null and must
// outlive the sheet. The order of the body matters: addCard collects the cards, the grid loop
// places them, the handlers are connected, and only then are the controls filled from the filters.
DocumentFilterSheet::DocumentFilterSheet(Kind kind, DocumentFilters* filters, const QList<NamedRef>& locations,
                                         QWidget* parent)
    : OrbelSheet(parent)
    , m_kind(kind)
    , m_filters(filters)
{
    setObjectName(QStringLiteral("documentFilterSheet"));
    setMinimumSize(620, 480);
    resize(680, 560);

    // ---- header ----
    auto* header = new QHBoxLayout(this->header());
    // The local `header` hides the method of the same name, which is why the code below writes
    // this->header().
    header->setContentsMargins(20, 16, 20, 16);
    header->setSpacing(14);
    auto* tile = new QLabel(this->header());
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);border-radius:12px;"));
    tile->setPixmap(Icons::tinted(QStringLiteral("line.3.horizontal.decrease.circle.fill"), 18, Qt::white, devicePixelRatioF()));
    header->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    // The title stays empty here; retranslate() fills it at the end of the constructor and again
    // on a language change.
    m_title = new QLabel(this->header());
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    QFont tf = m_title->font();
    tf.setPixelSize(17);
    tf.setBold(true);
    m_title->setFont(tf);
    titles->addWidget(m_title);
    auto* subtitle = new QLabel(subtitleFor(kind), this->header());
    subtitle->setObjectName(QStringLiteral("sheetSubtitle"));
    subtitle->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.72);font-size:11px;"));
    titles->addWidget(subtitle);
    header->addLayout(titles);
    m_badge = new QLabel(this->header());
    m_badge->setObjectName(QStringLiteral("activeBadge"));
    m_badge->setStyleSheet(QStringLiteral("color:white;font-size:11px;font-weight:700;background:rgba(0,0,0,0.25);"
                                          "border-radius:9px;padding:3px 8px;"));
    header->addWidget(m_badge, 0, Qt::AlignVCenter);
    header->addStretch();
    auto* clear = OrbelPopupHeader::button(L10n::t(QStringLiteral("filter.clear")), false, this->header());
    clear->setObjectName(QStringLiteral("clearButton"));
    auto* apply = OrbelPopupHeader::button(L10n::t(QStringLiteral("filter.apply")), true, this->header());
    apply->setObjectName(QStringLiteral("applyButton"));
    // Enter triggers Apply. The clear and close buttons have autoDefault off, because a dialog
    // button with it on becomes the default when it gets the focus, and Enter would then clear or
    // close instead.
    apply->setDefault(true);
    apply->setAutoDefault(true);
    auto* close = new QPushButton(this->header());
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFixedSize(28, 28);
    close->setCursor(Qt::PointingHandCursor);
    close->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark"), 11, Qt::white, devicePixelRatioF())));
    close->setIconSize(QSize(11, 11));
    close->setAutoDefault(false);
    // A radius of 14 on a 28 by 28 button makes it a circle.
    close->setStyleSheet(QStringLiteral("QPushButton{background:rgba(255,255,255,0.16);border:none;border-radius:14px;}"
                                        "QPushButton:hover{background:rgba(255,255,255,0.26);}"));
    clear->setAutoDefault(false);
    header->addWidget(clear);
    header->addWidget(apply);
    header->addWidget(close);

    // ---- cards ----
    auto* bodyLayout = new QVBoxLayout(body());
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(body());
    // The grid follows the width of the viewport, so its two columns share the sheet's width when
    // it is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("cardGrid"));
    grid->setAutoFillBackground(false);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(22, 22, 22, 22);
    gridLayout->setVerticalSpacing(16);
    gridLayout->setHorizontalSpacing(16);
    // QScrollArea takes ownership of the grid and wants its layout set before this call. The cards
    // can still be added to that layout later.
    scroll->setWidget(grid);
    bodyLayout->addWidget(scroll);

    // Periodo: the range select and, for "Personalizado", the two dates.
    auto* periodBox = new QWidget;
    auto* periodLayout = new QVBoxLayout(periodBox);
    periodLayout->setContentsMargins(0, 0, 0, 0);
    periodLayout->setSpacing(12);
    OrbelSelectChoices rangeChoices;
    const QStringList labels = ranges();
    // The value of a choice is its position in ranges(), and that number is what rangeIndex holds:
    // 0 is today, 3 is the month, 5 is the custom range.
    for (int i = 0; i < labels.size(); ++i)
        rangeChoices.append({i, labels.at(i), std::nullopt});
    m_period = new OrbelSelect(L10n::t(QStringLiteral("filter.period")), rangeChoices, QStringLiteral("calendar"), false);
    m_period->setObjectName(QStringLiteral("periodSelect"));
    periodLayout->addWidget(m_period);
    m_customDates = new QWidget;
    auto* datesLayout = new QVBoxLayout(m_customDates);
    datesLayout->setContentsMargins(0, 0, 0, 0);
    datesLayout->setSpacing(12);
    m_from = new OrbelCalendarField(L10n::t(QStringLiteral("filter.from")), m_filters->dateFrom, false);
    m_from->setObjectName(QStringLiteral("dateFromField"));
    m_to = new OrbelCalendarField(L10n::t(QStringLiteral("filter.to")), m_filters->dateTo, false);
    m_to->setObjectName(QStringLiteral("dateToField"));
    datesLayout->addWidget(m_from);
    datesLayout->addWidget(m_to);
    // Adding it to the layout gives m_customDates a parent. This must come before any
    // setVisible(true), which would open a widget without a parent as a window of its own.
    periodLayout->addWidget(m_customDates);
    addCard(L10n::t(QStringLiteral("filter.period")), QStringLiteral("calendar"), periodBox);

    m_payment = new OrbelSelect(L10n::t(QStringLiteral("filter.all")),
                                textChoices({{"filter.all", ""}, {"filter.paid", "paid"}, {"filter.partial", "partial"}, {"filter.due", "due"}}),
                                QStringLiteral("creditcard"), false);
    m_payment->setObjectName(QStringLiteral("paymentSelect"));
    addCard(L10n::t(QStringLiteral("filter.payment")), QStringLiteral("creditcard"), m_payment);

    // The entry for all locations has the value 0 and comes before the given ones. It is a qint64
    // like the value the handler reads back with toLongLong.
    OrbelSelectChoices locationChoices{{qint64(0), L10n::t(QStringLiteral("filter.allF")), std::nullopt}};
    for (const NamedRef& l : locations)
        locationChoices.append({l.id, l.name, std::nullopt});
    m_location = new OrbelSelect(L10n::t(QStringLiteral("filter.allF")), locationChoices, QStringLiteral("building.2"), true);
    m_location->setObjectName(QStringLiteral("locationSelect"));
    addCard(L10n::t(QStringLiteral("pos.branch")), QStringLiteral("mappin.and.ellipse"), m_location);

    // Only purchases have this card. The connections and syncFromFilters test the pointer first,
    // so the same code serves the other kinds.
    if (kind == Kind::purchases) {
        m_purchaseStatus = new OrbelSelect(
            L10n::t(QStringLiteral("filter.all")),
            textChoices({{"filter.all", ""}, {"filter.received", "received"}, {"filter.pending", "pending"}, {"filter.ordered", "ordered"}}),
            QStringLiteral("checkmark.circle"), false);
        m_purchaseStatus->setObjectName(QStringLiteral("purchaseStatusSelect"));
        addCard(L10n::t(QStringLiteral("filter.purchaseStatus")), QStringLiteral("checkmark.circle"), m_purchaseStatus);
    }
    // Shipping and origin exist only for sales, which makes five cards there, four for purchases
    // and three for expenses.
    if (kind == Kind::sales) {
        m_shipping = new OrbelSelect(L10n::t(QStringLiteral("filter.all")),
                                     textChoices({{"filter.all", ""}, {"filter.shipOrdered", "ordered"}, {"filter.packed", "packed"},
                                                  {"filter.shipped", "shipped"}, {"filter.delivered", "delivered"}, {"filter.cancelled", "cancelled"}}),
                                     QStringLiteral("shippingbox"), false);
        m_shipping->setObjectName(QStringLiteral("shippingSelect"));
        addCard(L10n::t(QStringLiteral("filter.shipping")), QStringLiteral("shippingbox"), m_shipping);
        m_origin = new OrbelSelect(L10n::t(QStringLiteral("filter.all")),
                                   textChoices({{"filter.all", ""}, {"POS", "pos"}, {"filter.originDesktop", "orbelpos-mac"}, {"API", "api"}}),
                                   QStringLiteral("internaldrive"), false);
        m_origin->setObjectName(QStringLiteral("originSelect"));
        addCard(L10n::t(QStringLiteral("filter.origin")), QStringLiteral("internaldrive"), m_origin);
    }
    // Two cards a row; a last card on its own takes the whole row rather
    // than sitting alone under half of it.
    for (int i = 0; i < m_cards.size(); ++i) {
        // With five cards the last has i = 4, an even index, so it goes to row 2, column 0 and
        // spans both columns. With four, the last has i = 3 and fills row 1, column 1.
        const bool alone = i == m_cards.size() - 1 && i % 2 == 0;
        gridLayout->addWidget(m_cards.at(i), i / 2, i % 2, 1, alone ? 2 : 1, Qt::AlignTop);
    }
    gridLayout->setColumnStretch(0, 1);
    gridLayout->setColumnStretch(1, 1);
    // The first row after the cards takes the spare height and keeps them at the top: five cards
    // use rows 0 to 2, and (5 + 1) / 2 = 3.
    gridLayout->setRowStretch(int((m_cards.size() + 1) / 2), 1);

    // ---- edits go straight into the filters ----
    connect(m_period, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
        // Only the index changes. dateFrom and dateTo keep their values, so they are still there
        // when the custom range is chosen again.
        m_filters->rangeIndex = v.toInt();
        edited();
    });
    connect(m_payment, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
        m_filters->paymentStatus = v.toString();
        edited();
    });
    connect(m_location, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
        // The variant carries the location's id, or 0 for the entry that stands for all locations.
        m_filters->locationId = v.toLongLong();
        edited();
    });
    if (m_purchaseStatus)
        connect(m_purchaseStatus, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
            m_filters->documentStatus = v.toString();
            edited();
        });
    if (m_shipping)
        connect(m_shipping, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
            m_filters->shippingStatus = v.toString();
            edited();
        });
    if (m_origin)
        connect(m_origin, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
            m_filters->source = v.toString();
            edited();
        });
    connect(m_from, &OrbelCalendarField::dateChanged, this, [this](const QDateTime& d) {
        // The field's date and time are stored as they come; this handler does not compare them
        // with the other end of the range.
        m_filters->dateFrom = d;
        edited();
    });
    connect(m_to, &OrbelCalendarField::dateChanged, this, [this](const QDateTime& d) {
        m_filters->dateTo = d;
        edited();
    });

    // The object is overwritten in place, so other holders of the pointer see the reset too. The
    // controls do not watch the filters and have to be synced by hand. syncFromFilters does not
    // emit filtersEdited itself, so it is emitted here, followed by cleared for listeners that
    // tell a reset from a single edit.
    connect(clear, &QPushButton::clicked, this, [this] {
        *m_filters = DocumentFilters();
        syncFromFilters();
        Q_EMIT filtersEdited();
        Q_EMIT cleared();
    });
    // The filters already hold the choices, so nothing is copied here. applied goes out before
    // accept(), so directly connected listeners run before the dialog finishes.
    connect(apply, &QPushButton::clicked, this, [this] {
        Q_EMIT applied();
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Since `this` is the receiver, Qt drops the connection when the sheet is destroyed, although
    // the shared sender lives on.
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, this, &DocumentFilterSheet::retranslate);

    retranslate();
    // Gives the badge its first text and sets the first visibility of the badge and the date
    // fields, which no earlier step does.
    syncFromFilters();
}

QStringList DocumentFilterSheet::ranges()
{
    // The order is a contract: positions are stored as rangeIndex, and edited() and
    // syncFromFilters() compare with 5 for the custom range. An entry put in before the last would
    // shift the meaning of stored indexes.
    return {L10n::t(QStringLiteral("filter.today")), L10n::t(QStringLiteral("filter.yesterday")),
            L10n::t(QStringLiteral("filter.week")), L10n::t(QStringLiteral("filter.month")),
            L10n::t(QStringLiteral("filter.allF")), L10n::t(QStringLiteral("filter.custom"))};
}

QStringList DocumentFilterSheet::cardTitles() const
{
    QStringList out;
    // Titles come from the property set in addCard, not from the caption label, whose text is in
    // capitals. They follow the order in which the cards were added.
    for (QWidget* card : m_cards)
        out.append(card->property("cardTitle").toString());
    return out;
}

QWidget* DocumentFilterSheet::addCard(const QString& title, const QString& icon, QWidget* content)
{
    // Wraps `content` in a titled card and adds it to m_cards, without placing it. The card has no
    // parent until the constructor's grid loop adds it to the layout, so a card must be added
    // before that loop runs.
    auto* card = new FilterCard(18, true);
    card->setProperty("cardTitle", title);
    card->setObjectName(QStringLiteral("filterCard"));
    card->setMinimumHeight(108);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* glyph = new QLabel(card);
    glyph->setPixmap(Icons::tinted(icon, 14, OrbelSurface::accent(), devicePixelRatioF()));
    titleRow->addWidget(glyph);
    auto* caption = new QLabel(title.toUpper(), card);
    caption->setObjectName(QStringLiteral("cardTitle"));
    QFont f = caption->font();
    f.setPixelSize(11);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    caption->setFont(f);
    caption->setForegroundRole(QPalette::PlaceholderText);
    titleRow->addWidget(caption);
    titleRow->addStretch();
    column->addLayout(titleRow);
    // The layout makes the card the parent of `content`, so a control created without a parent is
    // owned from here on.
    column->addWidget(content);
    // Keeps the content under the title when the card is taller than it needs, as with the minimum
    // height of 108.
    column->addStretch();
    m_cards.append(card);
    return card;
}

void DocumentFilterSheet::retranslate()
{
    m_title->setText(L10n::t(QStringLiteral("filter.title")));
    // The window title is copied from the label, so the two cannot differ.
    setWindowTitle(m_title->text());
}

void DocumentFilterSheet::edited()
{
    // The two dates matter only for the custom range, the last entry of ranges() at index 5, and
    // are hidden for the others.
    m_customDates->setVisible(m_filters->rangeIndex == 5);
    const int count = m_filters->activeCount();
    m_badge->setText(QString::number(count));
    // A count of 0 hides the badge rather than showing a zero.
    m_badge->setVisible(count != 0);
    Q_EMIT filtersEdited();
}

void DocumentFilterSheet::syncFromFilters()
{
    // Brings the controls in line with the filters. A new control needs a line here as well as its
    // handler in the constructor, or it would keep showing its old choice after a clear.
    m_period->setSelection(m_filters->rangeIndex);
    m_payment->setSelection(m_filters->paymentStatus);
    m_location->setSelection(m_filters->locationId);
    if (m_purchaseStatus)
        m_purchaseStatus->setSelection(m_filters->documentStatus);
    if (m_shipping)
        m_shipping->setSelection(m_filters->shippingStatus);
    if (m_origin)
        m_origin->setSelection(m_filters->source);
    m_from->setDate(m_filters->dateFrom);
    m_to->setDate(m_filters->dateTo);
    // The same refresh as in edited(), but without the signal, so filling the sheet at
    // construction is not itself announced as an edit here.
    m_customDates->setVisible(m_filters->rangeIndex == 5);
    const int count = m_filters->activeCount();
    m_badge->setText(QString::number(count));
    m_badge->setVisible(count != 0);
}
