#include "sales/InvoicePaperView.h"

#include "SalesListModel.h"
#include "core/DisplayFormat.h"
#include "ui/Contrast.h"

#include "ui/AppNav.h"
#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "sales/InvoiceEditView.h"
#include "sales/InvoicePrinter.h"
#include "sales/InvoiceSendView.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"
#include "printing/InvoicePrintTemplate.h"
#include "sales/PaperLine.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/PaymentMethodArt.h"
#include "ui/ReadingDirection.h"

#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QString money(double amount)
{
    return DisplayFormat::money(amount);
}

QString l10n(const char* key)
{
    return L10n::t(QLatin1String(key));
}

QString text(const QJsonObject& o, const char* key)
{
    return JSONValue::textAt(o, key).value_or(QString());
}

struct Palette {
    bool dark = false;
    QColor window() const { return OrbelSurface::pageBackground(dark); }
    QColor panel(double light, double darkOpacity) const
    {
        return dark ? rgb(0.085, 0.11, 0.155, darkOpacity) : rgb(0.965, 0.975, 0.985, light);
    }
    QColor border() const { return OrbelSurface::sectionCardBorder(dark); }
    QColor ink() const { return OrbelSurface::ink(dark); }
    QColor paper() const { return dark ? rgb(0.065, 0.085, 0.125) : QColor(Qt::white); }
    QColor secondary() const { return OrbelSurface::secondaryText(dark); }
};

const QColor kSettled = rgb(0.16, 0.58, 0.36);
const QColor kOrange = QColor(242, 140, 40);
const QColor kRed = QColor(220, 53, 69);

// Server texts are shown as they are: a label would take a name for markup.
QLabel* plain(const QString& value, QWidget* parent, const QColor& color = {}, qreal scale = 1.0, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    QFont f = label->font();
    if (scale != 1.0)
        f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    label->setFont(f);
    if (color.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    return label;
}

QWidget* card(QWidget* parent, const QString& name, const QColor& fill, int radius, const QColor& outline = {})
{
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground, true);
    QString css = QStringLiteral("#%1{background:%2;border-radius:%3px;").arg(name, fill.name(QColor::HexArgb)).arg(radius);
    if (outline.isValid())
        css += QStringLiteral("border:1px solid %1;").arg(outline.name(QColor::HexArgb));
    box->setStyleSheet(css + QLatin1Char('}'));
    return box;
}

// A tint darkened (or lightened) until it reads on `ground`, with room for
// the soft edges of small type: the status colours as they are fall under
// 4.5:1 on the pale panels (green on white is 3.7:1).
QColor readable(const QColor& tint, const QColor& ground, double minimum = Contrast::kText + 0.3)
{
    return Contrast::readableOn(tint, ground, minimum);
}

QColor payPillColor(const QString& payRaw)
{
    const QString s = payRaw.toLower();
    if (s == QLatin1String("paid"))
        return kSettled;
    if (s == QLatin1String("partial"))
        return kOrange;
    return kRed;
}

QColor payMethodColor(const QString& method)
{
    const QString m = method.toLower();
    if (m == QLatin1String("cash"))
        return rgb(0.12, 0.62, 0.38);
    if (m == QLatin1String("card"))
        return rgb(0.22, 0.40, 0.86);
    if (m == QLatin1String("yappy"))
        return rgb(0.00, 0.55, 0.86);
    if (m == QLatin1String("bank_transfer"))
        return rgb(0.45, 0.32, 0.78);
    if (m == QLatin1String("cheque"))
        return rgb(0.75, 0.45, 0.12);
    return OrbelSurface::accent();
}

QLabel* pill(const QString& value, const QColor& tint, QWidget* parent, const QColor& ground, const QString& name = {})
{
    const QColor fill = OrbelSurface::withOpacity(tint, 0.16);
    QLabel* label = plain(value, parent, readable(tint, Contrast::over(fill, ground)), 0.85, QFont::DemiBold);
    if (!name.isEmpty())
        label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:9px;padding:2px 8px;}")
                             .arg(fill.name(QColor::HexArgb)));
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

} // namespace

InvoicePaperView::InvoicePaperView(AuthSession& session, AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_nav(nav)
{
    setObjectName(QStringLiteral("invoicePaperView"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("invoiceEmpty"));
    auto* column = new QVBoxLayout(m_empty);
    column->setSpacing(12);
    column->addStretch(1);
    auto* icon = new QLabel(m_empty);
    icon->setAlignment(Qt::AlignCenter);
    icon->setObjectName(QStringLiteral("invoiceEmptyIcon"));
    icon->setPixmap(Icons::tinted(QStringLiteral("doc.richtext"), 40, OrbelSurface::secondaryText(OrbelSurface::isDark(this))));
    column->addWidget(icon);
    QLabel* title = plain(L10n::t(QStringLiteral("sales.pick")), m_empty, {}, 1.3, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel* hint = plain(L10n::t(QStringLiteral("sales.pickHint")), m_empty);
    hint->setObjectName(QStringLiteral("invoiceEmptyHint"));
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFixedWidth(280);
    // Centred by stretches, not by an alignment flag: a wrapped label placed
    // with one gets the height of its one-line hint and shows half its lines.
    auto* hintRow = new QHBoxLayout;
    hintRow->addStretch(1);
    hintRow->addWidget(hint);
    hintRow->addStretch(1);
    column->addLayout(hintRow);
    m_emptyStatus = plain(QString(), m_empty, {}, 0.85);
    m_emptyStatus->setObjectName(QStringLiteral("invoiceEmptyStatus"));
    m_emptyStatus->setForegroundRole(QPalette::PlaceholderText);
    m_emptyStatus->setAlignment(Qt::AlignCenter);
    column->addWidget(m_emptyStatus);
    column->addStretch(1);
    m_stack->addWidget(m_empty);

    connect(&InvoicePrintTemplate::shared(), &InvoicePrintTemplate::lastStatusChanged, this, &InvoicePaperView::rebuild);
    rebuild();
}

InvoicePaperView::~InvoicePaperView() = default;

void InvoicePaperView::setDocument(const std::optional<QJsonObject>& detail, const std::optional<InvoiceSale>& sale,
                                   const std::optional<QString>& token)
{
    if (!sale || !m_sale || sale->id != m_sale->id)
        m_banner.clear();
    m_detail = detail;
    m_sale = sale;
    m_token = token;
    rebuild();
}

QJsonObject InvoicePaperView::sourceRecord() const
{
    if (m_detail)
        return *m_detail;
    if (m_sale)
        return m_sale->raw;
    return {};
}

std::optional<QJsonObject> InvoicePaperView::liveDetail() const
{
    if (!m_sale)
        return m_detail;
    if (m_detail && JSONValue::toInt(m_detail->value(QStringLiteral("id"))) == m_sale->id)
        return m_detail;
    return m_sale->raw;
}

bool InvoicePaperView::isReturnPayment(const QJsonObject& entry)
{
    return PaperLine::isReturnPayment(entry);
}

QString InvoicePaperView::prettyDate(const QString& raw)
{
    return DisplayFormat::dateText(raw);
}

double InvoicePaperView::paidOf(const QJsonObject& record)
{
    double sum = 0;
    for (const QJsonObject& line : JSONValue::toArray(record.value(QStringLiteral("payment_lines")))) {
        if (!isReturnPayment(line))
            sum += JSONValue::toDouble(line.value(QStringLiteral("amount")));
    }
    return sum;
}

QString InvoicePaperView::payLabel(const QString& payRaw)
{
    const QString s = payRaw.toLower();
    if (s == QLatin1String("paid"))
        return l10n("badge.paidF");
    if (s == QLatin1String("partial"))
        return l10n("badge.partial");
    if (s == QLatin1String("due") || s == QLatin1String("overdue"))
        return l10n("filter.pending");
    return payRaw.isEmpty() ? QStringLiteral("\u2014") : payRaw;
}

QString InvoicePaperView::statusLabel(const QJsonObject& record)
{
    if (JSONValue::toInt(record.value(QStringLiteral("is_quotation"))) == 1)
        return l10n("pos.quote");
    if (text(record, "status") == QLatin1String("draft"))
        return l10n("pos.draft");
    return l10n("paper.final");
}

QString InvoicePaperView::payRaw(const QJsonObject& source) const
{
    if (const auto status = JSONValue::textAt(source, "payment_status"))
        return *status;
    return m_sale ? m_sale->paymentStatus : QString();
}

void InvoicePaperView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && int(OrbelSurface::isDark(this)) != m_appliedDark)
        rebuild();
}

void InvoicePaperView::rebuild()
{
    const Palette colors{OrbelSurface::isDark(this)};
    m_appliedDark = int(colors.dark);
    QPalette p = palette();
    p.setColor(QPalette::Window, colors.window());
    setPalette(p);
    m_appliedDark = int(colors.dark);

    const QString status = InvoicePrintTemplate::shared().lastStatus();
    m_emptyStatus->setText(status);
    m_emptyStatus->setVisible(!status.isEmpty());
    if (m_document) {
        // Out of the tree at once (a redraw may come from one of its own
        // buttons, so the widget itself goes later).
        m_stack->removeWidget(m_document);
        m_document->hide();
        m_document->setParent(nullptr);
        m_document->deleteLater();
        m_document = nullptr;
    }
    if (!m_sale && !m_detail) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    const QJsonObject source = sourceRecord();
    m_document = new QWidget(m_stack);
    m_document->setObjectName(QStringLiteral("invoiceDocument"));
    m_documentLayout = new QVBoxLayout(m_document);
    m_documentLayout->setContentsMargins(0, 0, 0, 0);
    m_documentLayout->setSpacing(0);
    m_documentLayout->addWidget(buildHeader(source));
    if (!m_banner.isEmpty()) {
        const QColor bannerFill = OrbelSurface::withOpacity(kOrange, 0.18);
        QLabel* banner = plain(m_banner, m_document, readable(QColor(150, 90, 0), Contrast::over(bannerFill, colors.window())), 1.0,
                               QFont::DemiBold);
        banner->setObjectName(QStringLiteral("invoiceBanner"));
        banner->setWordWrap(true);
        banner->setStyleSheet(QStringLiteral("QLabel{background:%1;padding:8px 16px;}")
                                  .arg(bannerFill.name(QColor::HexArgb)));
        m_documentLayout->addWidget(banner);
    }
    auto* scroll = new QScrollArea(m_document);
    scroll->setObjectName(QStringLiteral("invoiceScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    holder->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 18, 16, 18);
    row->addStretch(1);
    QWidget* paper = buildPaper(source);
    paper->setMaximumWidth(860);
    row->addWidget(paper, 100, Qt::AlignTop);
    row->addStretch(1);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    m_documentLayout->addWidget(scroll, 1);
    // A label aligns by its own text's direction: in an Arabic paper a Latin
    // name or an amount would sit on the other side from its Arabic heading.
    // The document's labels keep the paper's reading side instead.
    for (QLabel* label : m_document->findChildren<QLabel*>()) {
        const Qt::Alignment side = label->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute);
        if (side == Qt::AlignLeft)
            ReadingDirection::keepLeading(label);
        else if (side == Qt::AlignRight)
            ReadingDirection::keepTrailing(label);
    }
    m_stack->addWidget(m_document);
    m_stack->setCurrentWidget(m_document);
}

QWidget* InvoicePaperView::buildHeader(const QJsonObject& source)
{
    const Palette colors{OrbelSurface::isDark(this)};
    const bool repair = text(source, "sub_type") == QLatin1String("repair");
    QWidget* bar = card(m_document, QStringLiteral("invoiceHeader"), colors.panel(0.58, 0.72), 0);
    const QColor headerGround = Contrast::over(colors.panel(0.58, 0.72), colors.window());
    bar->setStyleSheet(bar->styleSheet() + QStringLiteral("#invoiceHeader{border-bottom:1px solid %1;}").arg(colors.border().name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* tile = new QLabel(bar);
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:9px;").arg(OrbelSurface::accentSoft().name(QColor::HexArgb)));
    tile->setPixmap(Icons::tinted(repair ? QStringLiteral("wrench.and.screwdriver.fill") : QStringLiteral("doc.text.fill"), 15,
                                  readable(OrbelSurface::accent(), Contrast::over(OrbelSurface::accentSoft(), headerGround),
                                           Contrast::kLarge + 0.3),
                                  devicePixelRatioF()));
    row->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* kind = plain(l10n(repair ? "paper.kindRepair" : "paper.kindSale"), bar, colors.secondary(), 0.85);
    kind->setObjectName(QStringLiteral("invoiceKind"));
    titles->addWidget(kind);
    QString invoice = JSONValue::textAt(source, "invoice_no").value_or(m_sale ? m_sale->invoiceNo : QStringLiteral("\u2014"));
    QLabel* number = plain(invoice, bar, {}, 1.3, QFont::DemiBold);
    number->setObjectName(QStringLiteral("invoiceNumber"));
    titles->addWidget(number);
    row->addLayout(titles);
    const QString raw = payRaw(source);
    row->addWidget(pill(raw.isEmpty() ? payLabel(raw) : SalesListModel::payLabel(raw), payPillColor(raw), bar, headerGround, QStringLiteral("invoicePayPill")), 0, Qt::AlignVCenter);
    row->addStretch(1);
    const QString status = InvoicePrintTemplate::shared().lastStatus();
    if (!status.isEmpty()) {
        QLabel* synced = plain(l10n("paper.synced"), bar, colors.secondary(), 0.8, QFont::Medium);
        synced->setObjectName(QStringLiteral("invoiceSynced"));
        synced->setToolTip(status);
        row->addWidget(synced);
    }
    m_actionsRow = new QHBoxLayout;
    m_actionsRow->setSpacing(6);
    row->addLayout(m_actionsRow);
    buildActions();
    return bar;
}

QWidget* InvoicePaperView::buildPaper(const QJsonObject& source)
{
    const Palette colors{OrbelSurface::isDark(this)};
    const bool repair = text(source, "sub_type") == QLatin1String("repair");
    QWidget* paper = card(m_document, QStringLiteral("invoicePaper"), colors.paper(), 10,
                          colors.dark ? QColor(255, 255, 255, 33) : QColor(0, 0, 0, 26));
    QPalette ink = paper->palette();
    ink.setColor(QPalette::WindowText, colors.ink());
    paper->setPalette(ink);
    auto* column = new QVBoxLayout(paper);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);

    // Paper header.
    auto* head = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(plain(l10n(repair ? "pos.repair" : "pos.sale"), paper, readable(OrbelSurface::accent(), colors.paper()), 0.85, QFont::Bold));
    const QString invoice = JSONValue::textAt(source, "invoice_no").value_or(m_sale ? m_sale->invoiceNo : QStringLiteral("\u2014"));
    QLabel* bigNumber = plain(invoice, paper, {}, 2.0, QFont::Bold);
    bigNumber->setObjectName(QStringLiteral("paperNumber"));
    left->addWidget(bigNumber);
    const QString date = JSONValue::textAt(source, "transaction_date").value_or(m_sale ? m_sale->date : QStringLiteral("\u2014"));
    QLabel* when = plain(prettyDate(date), paper, colors.secondary());
    when->setObjectName(QStringLiteral("paperDate"));
    left->addWidget(when);
    head->addLayout(left);
    head->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    QLabel* business = plain(JSONValue::textAt(source, "business_name").value_or(QStringLiteral("OrbelPos")), paper, {}, 1.1, QFont::DemiBold);
    business->setObjectName(QStringLiteral("paperBusiness"));
    business->setAlignment(Qt::AlignRight);
    right->addWidget(business);
    const QString locationName = text(source.value(QStringLiteral("location")).toObject(), "name");
    if (!locationName.isEmpty()) {
        QLabel* location = plain(locationName, paper, colors.secondary(), 0.85);
        location->setAlignment(Qt::AlignRight);
        right->addWidget(location);
    }
    QLabel* state = plain(statusLabel(source), paper, colors.secondary(), 0.85);
    state->setObjectName(QStringLiteral("paperStatus"));
    state->setAlignment(Qt::AlignRight);
    right->addWidget(state);
    head->addLayout(right);
    column->addLayout(head);

    // Summary tiles.
    const double finalTotal = JSONValue::toDouble(source.value(QStringLiteral("final_total")));
    const double paid = paidOf(source);
    const double owed = finalTotal - paid;
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    const auto tileOf = [&](const QString& title, const QString& value, const QColor& color, const QString& name) {
        QWidget* box = card(paper, name, colors.panel(0.45, 0.55), 12);
        const QColor ground = Contrast::over(colors.panel(0.45, 0.55), colors.paper());
        auto* c = new QVBoxLayout(box);
        c->setContentsMargins(12, 12, 12, 12);
        c->setSpacing(4);
        c->addWidget(plain(title.toUpper(), box, colors.secondary(), 0.8, QFont::Bold));
        QLabel* amount = plain(value, box, readable(color, ground), 1.3, QFont::Bold);
        amount->setObjectName(name + QStringLiteral("Value"));
        c->addWidget(amount);
        tiles->addWidget(box, 1);
    };
    tileOf(l10n("common.total"), money(finalTotal), colors.ink(), QStringLiteral("tileTotal"));
    tileOf(l10n("common.paid"), money(paid), kSettled, QStringLiteral("tilePaid"));
    tileOf(l10n("common.due"), money(std::max(0.0, owed)), owed > 0.01 ? kOrange : kSettled, QStringLiteral("tilePending"));
    column->addLayout(tiles);

    // Parties.
    QWidget* parties = card(paper, QStringLiteral("paperParties"), colors.panel(0.48, 0.68), 7, colors.border());
    auto* partiesRow = new QHBoxLayout(parties);
    partiesRow->setContentsMargins(12, 10, 12, 10);
    partiesRow->setSpacing(32);
    auto* customerColumn = new QVBoxLayout;
    customerColumn->setSpacing(4);
    customerColumn->addWidget(plain(l10n("paper.customer"), parties, colors.secondary(), 0.85, QFont::DemiBold));
    QString customer;
    QString mobile;
    QString email;
    if (source.value(QStringLiteral("contact")).isObject()) {
        const QJsonObject contact = source.value(QStringLiteral("contact")).toObject();
        customer = JSONValue::textAt(contact, "name").value_or(JSONValue::textAt(contact, "supplier_business_name").value_or(QStringLiteral("\u2014")));
        mobile = contact.value(QStringLiteral("mobile")).isString() ? contact.value(QStringLiteral("mobile")).toString() : QString();
        email = contact.value(QStringLiteral("email")).isString() ? contact.value(QStringLiteral("email")).toString() : QString();
    } else {
        customer = JSONValue::textAt(source, "contact_name").value_or(m_sale ? m_sale->contactName : QStringLiteral("\u2014"));
    }
    QLabel* customerLabel = plain(customer, parties, {}, 1.05, QFont::DemiBold);
    customerLabel->setObjectName(QStringLiteral("paperCustomer"));
    customerColumn->addWidget(customerLabel);
    if (!mobile.isEmpty())
        customerColumn->addWidget(plain(mobile, parties, colors.secondary()));
    if (!email.isEmpty())
        customerColumn->addWidget(plain(email, parties, colors.secondary()));
    partiesRow->addLayout(customerColumn);
    partiesRow->addStretch(1);
    // Names and values in two columns, each value starting where the others do.
    auto* details = new QGridLayout;
    details->setHorizontalSpacing(10);
    details->setVerticalSpacing(6);
    int detailRows = 0;
    const auto kv = [&](const QString& key, const QString& value, const QString& name) {
        const int row = detailRows++;
        details->addWidget(plain(key, parties, colors.secondary()), row, 0);
        QLabel* v = plain(value, parties, {}, 1.0, QFont::Bold);
        v->setObjectName(name);
        details->addWidget(v, row, 1);
    };
    const std::optional<QString> serial = JSONValue::textAt(source, "repair_serial_no");
    if (repair && serial && *serial != QStringLiteral("\u2014"))
        kv(l10n("paper.serial"), *serial, QStringLiteral("paperSerial"));
    kv(l10n("paper.collection"), payLabel(payRaw(source)), QStringLiteral("paperCobro"));
    partiesRow->addLayout(details);
    column->addWidget(parties);

    // Lines.
    auto* table = new QGridLayout;
    table->setHorizontalSpacing(8);
    table->setVerticalSpacing(7);
    const QStringList headers = {QStringLiteral("#"), l10n("paper.colProduct"), l10n("paper.colQty"), l10n("paper.colPrice"),
                                 l10n("common.total")};
    for (int c = 0; c < headers.size(); ++c) {
        QLabel* h = plain(headers.at(c), paper, colors.secondary(), 0.85, QFont::DemiBold);
        h->setAlignment(c >= 2 ? Qt::AlignRight : Qt::AlignLeft);
        table->addWidget(h, 0, c);
    }
    table->setColumnStretch(1, 1);
    table->setColumnMinimumWidth(0, 28);
    table->setColumnMinimumWidth(2, 56);
    table->setColumnMinimumWidth(3, 80);
    table->setColumnMinimumWidth(4, 80);
    const QList<PaperLine> lines = PaperLine::fromRecord(source);
    for (int i = 0; i < lines.size(); ++i) {
        const PaperLine& line = lines.at(i);
        const int r = i + 1;
        table->addWidget(plain(QString::number(i + 1), paper, colors.secondary()), r, 0, Qt::AlignTop);
        auto* product = new QVBoxLayout;
        product->setSpacing(3);
        QLabel* name = plain(line.name, paper);
        name->setObjectName(QStringLiteral("lineName"));
        name->setWordWrap(true);
        product->addWidget(name);
        if (!line.warranty.isEmpty())
            product->addWidget(pill(line.warranty, rgb(0.10, 0.48, 0.32), paper, colors.paper(), QStringLiteral("lineWarranty")), 0, Qt::AlignLeft);
        table->addLayout(product, r, 1, Qt::AlignTop);
        const QStringList cells = {DisplayFormat::quantity(line.qty), money(line.price), money(line.lineTotal)};
        for (int c = 0; c < cells.size(); ++c) {
            QLabel* cell = plain(cells.at(c), paper);
            cell->setObjectName(QStringLiteral("lineCell"));
            cell->setAlignment(Qt::AlignRight | Qt::AlignTop);
            table->addWidget(cell, r, c + 2, Qt::AlignTop);
        }
    }
    column->addLayout(table);

    if (repair)
        if (QWidget* block = buildRepairBlock(source, paper))
            column->addWidget(block);

    // Payments.
    QList<QJsonObject> payments;
    QList<QJsonObject> returns;
    for (const QJsonObject& entry : JSONValue::toArray(source.value(QStringLiteral("payment_lines"))))
        (isReturnPayment(entry) ? returns : payments).append(entry);
    if (!payments.isEmpty()) {
        auto* block = new QVBoxLayout;
        block->setSpacing(8);
        block->addWidget(plain(l10n("paper.payments"), paper, colors.secondary(), 0.85, QFont::DemiBold));
        const auto entryRow = [&](const QJsonObject& entry, bool change) {
            const QString method = JSONValue::textAt(entry, "method").value_or(QStringLiteral("cash"));
            const QColor tint = change ? kOrange : payMethodColor(method);
            QWidget* box = card(paper, change ? QStringLiteral("changeRow") : QStringLiteral("paymentRow"),
                                OrbelSurface::withOpacity(tint, change ? 0.11 : 0.12), 8);
            auto* r = new QHBoxLayout(box);
            r->setContentsMargins(8, 8, 8, 8);
            auto* dot = new QLabel(box);
            dot->setFixedSize(8, 8);
            dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(tint.name()));
            r->addWidget(dot);
            // The method and the amount in its colour, darkened (or lightened)
            // until they read on the tinted row: orange on light orange did not.
            const QColor ink = readable(tint, Contrast::over(OrbelSurface::withOpacity(tint, change ? 0.11 : 0.12), colors.paper()));
            r->addWidget(plain(PaymentMethodArt::shownLabel(method, PaymentMethodArt::displayName(method, entry)), box,
                               change ? QColor() : ink, 1.0, QFont::DemiBold));
            const QString paidOn = text(entry, "paid_on");
            if (!change && !paidOn.isEmpty())
                r->addWidget(plain(prettyDate(paidOn), box, colors.secondary(), 0.85));
            r->addStretch(1);
            const double amount = JSONValue::toDouble(entry.value(QStringLiteral("amount")));
            QLabel* value = plain(change ? money(-amount) : money(amount), box, ink, 1.0, QFont::Bold);
            value->setObjectName(change ? QStringLiteral("changeAmount") : QStringLiteral("paymentAmount"));
            r->addWidget(value);
            block->addWidget(box);
        };
        for (const QJsonObject& entry : std::as_const(payments))
            entryRow(entry, false);
        if (!returns.isEmpty()) {
            block->addSpacing(4);
            block->addWidget(plain(l10n("paper.changeBack"), paper, colors.secondary(), 0.85, QFont::DemiBold));
            for (const QJsonObject& entry : std::as_const(returns))
                entryRow(entry, true);
        }
        column->addLayout(block);
    }

    // Totals.
    column->addWidget(plain(l10n("paper.summary"), paper, colors.secondary(), 0.85, QFont::DemiBold));
    QWidget* totals = card(paper, QStringLiteral("paperTotals"), colors.panel(0.5, 0.5), 12);
    const QColor totalsGround = Contrast::over(colors.panel(0.5, 0.5), colors.paper());
    auto* trows = new QVBoxLayout(totals);
    trows->setContentsMargins(14, 14, 14, 14);
    trows->setSpacing(8);
    // Named by the row's key, the same in every language.
    const auto trow = [&](const char* key, double amount, const QColor& color = {}, bool headline = false) {
        auto* r = new QHBoxLayout;
        QLabel* l = plain(l10n(key), totals, headline ? QColor() : colors.secondary(), headline ? 1.1 : 1.0, headline ? QFont::DemiBold : QFont::Normal);
        r->addWidget(l);
        r->addStretch(1);
        QLabel* v = plain(money(amount), totals, color.isValid() ? readable(color, totalsGround) : color, headline ? 1.1 : 1.0, headline ? QFont::DemiBold : QFont::Normal);
        v->setObjectName(QStringLiteral("total_") + QString::fromLatin1(key).section(QLatin1Char('.'), 1));
        r->addWidget(v);
        trows->addLayout(r);
    };
    const double totalBeforeTax = JSONValue::toDouble(source.value(QStringLiteral("total_before_tax")));
    const double beforeTax = totalBeforeTax > 0 ? totalBeforeTax : finalTotal;
    const double discount = JSONValue::toDouble(source.value(QStringLiteral("discount_amount")));
    const double tax = JSONValue::toDouble(source.value(QStringLiteral("tax_amount")));
    if (std::abs(beforeTax - finalTotal) > 0.01)
        trow("paper.beforeTax", beforeTax);
    if (discount > 0.001)
        trow("pos.discount", -discount);
    if (tax > 0.001)
        trow("pos.tax", tax);
    trow("common.total", finalTotal, {}, true);
    trow("common.paid", paid);
    trow("common.due", owed < 0 ? 0 : owed, owed > 0.01 ? kOrange : kSettled);
    auto* bar = new QProgressBar(totals);
    bar->setObjectName(QStringLiteral("paperProgress"));
    bar->setTextVisible(false);
    bar->setRange(0, 1000);
    const double pct = finalTotal <= 0 ? 0 : std::min(1.0, paid / finalTotal);
    bar->setValue(std::max(0, int(pct * 1000)));
    bar->setFixedHeight(6);
    trows->addWidget(bar);
    QLabel* verdict = owed < 0.01 ? plain(l10n("pos.covered"), totals, readable(kSettled, totalsGround), 0.85, QFont::DemiBold)
                                  : plain(l10n("paper.short").arg(money(owed)), totals, readable(kOrange, totalsGround), 0.85,
                                          QFont::DemiBold);
    verdict->setObjectName(QStringLiteral("paperVerdict"));
    trows->addWidget(verdict);
    column->addWidget(totals);

    // Note.
    const QString note = JSONValue::textAt(source, "additional_notes").value_or(text(source, "sale_note"));
    if (!note.isEmpty()) {
        QWidget* box = card(paper, QStringLiteral("paperNote"), colors.panel(0.5, 0.5), 10);
        auto* c = new QVBoxLayout(box);
        c->setContentsMargins(12, 12, 12, 12);
        c->setSpacing(4);
        c->addWidget(plain(l10n("paper.note"), box, colors.secondary(), 0.85, QFont::DemiBold));
        QLabel* body = plain(note, box);
        body->setObjectName(QStringLiteral("paperNoteText"));
        body->setWordWrap(true);
        c->addWidget(body);
        column->addWidget(box);
    }
    return paper;
}

QWidget* InvoicePaperView::buildRepairBlock(const QJsonObject& source, QWidget* paper)
{
    const Palette colors{OrbelSurface::isDark(this)};
    const QList<InvoicePrintTemplate::ChecklistRow> items = InvoicePrintTemplate::parseRepairChecklist(source);
    const QStringList defects = InvoicePrintTemplate::decodeRepairNotes(source.value(QStringLiteral("repair_defects")));
    if (items.isEmpty() && defects.isEmpty())
        return nullptr;
    QList<InvoicePrintTemplate::ChecklistRow> marked;
    QList<InvoicePrintTemplate::ChecklistRow> rest;
    for (const auto& item : items)
        (item.state == QLatin1String("yes") || item.state == QLatin1String("no") ? marked : rest).append(item);
    const QList<InvoicePrintTemplate::ChecklistRow>& shown = m_showAllInspection ? items : marked;

    QWidget* block = card(paper, QStringLiteral("repairBlock"), QColor(0, 0, 0, 0), 12, colors.border());
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(plain(l10n("paper.inspection"), block, {}, 1.0, QFont::DemiBold));
    header->addStretch(1);
    if (!rest.isEmpty()) {
        auto* toggle = new QPushButton(block);
        toggle->setObjectName(QStringLiteral("repairToggle"));
        toggle->setFlat(true);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setText(m_showAllInspection ? l10n("paper.hideUnmarked") : L10n::count(QStringLiteral("paper.unmarked"), rest.size()));
        toggle->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;font-weight:600;}").arg(readable(OrbelSurface::accent(), colors.paper()).name()));
        connect(toggle, &QPushButton::clicked, this, [this] {
            m_showAllInspection = !m_showAllInspection;
            QMetaObject::invokeMethod(this, &InvoicePaperView::rebuild, Qt::QueuedConnection);
        });
        header->addWidget(toggle);
    }
    column->addLayout(header);
    if (marked.isEmpty() && !m_showAllInspection) {
        QLabel* hint = plain(l10n("paper.noneMarked"), block, colors.secondary(), 0.85);
        hint->setObjectName(QStringLiteral("repairHint"));
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    if (!shown.isEmpty()) {
        auto* grid = new QGridLayout;
        grid->setSpacing(8);
        const int columns = 3;
        for (int i = 0; i < shown.size(); ++i) {
            const auto& item = shown.at(i);
            const bool yes = item.state == QLatin1String("yes");
            const bool no = item.state == QLatin1String("no");
            QWidget* cell = card(block, QStringLiteral("repairCell"), colors.panel(0.55, 0.55), 8);
            const QColor cellGround = Contrast::over(colors.panel(0.55, 0.55), colors.paper());
            cell->setMinimumWidth(160);
            auto* r = new QHBoxLayout(cell);
            r->setContentsMargins(8, 8, 8, 8);
            r->setSpacing(6);
            auto* mark = new QLabel(cell);
            mark->setPixmap(Icons::tinted(yes ? QStringLiteral("checkmark.circle.fill") : no ? QStringLiteral("xmark.circle.fill")
                                                                                             : QStringLiteral("minus.circle"),
                                          14, readable(yes ? kSettled : no ? kRed : colors.secondary(), cellGround, Contrast::kLarge + 0.3),
                                          devicePixelRatioF()));
            r->addWidget(mark);
            r->addWidget(plain(item.name, cell, {}, 0.85));
            r->addStretch(1);
            QLabel* word = plain(l10n(yes ? "paper.ok" : no ? "paper.fault" : "rw.na"), cell,
                                 colors.secondary(), 0.75, QFont::Bold);
            word->setObjectName(QStringLiteral("repairWord"));
            r->addWidget(word);
            grid->addWidget(cell, i / columns, i % columns);
        }
        column->addLayout(grid);
    }
    if (!defects.isEmpty()) {
        QWidget* box = card(block, QStringLiteral("repairDefects"), OrbelSurface::withOpacity(kRed, 0.08), 8);
        auto* c = new QVBoxLayout(box);
        c->setContentsMargins(10, 10, 10, 10);
        c->setSpacing(4);
        c->addWidget(plain(l10n("paper.defects"), box, readable(kRed, Contrast::over(OrbelSurface::withOpacity(kRed, 0.08), colors.paper())),
                           0.85, QFont::Bold));
        for (const QString& defect : defects) {
            QLabel* line = plain(QStringLiteral("• ") + defect, box);
            line->setObjectName(QStringLiteral("repairDefect"));
            line->setWordWrap(true);
            c->addWidget(line);
        }
        column->addWidget(box);
    }
    return block;
}

namespace {

const QStringList kEditSales = {QStringLiteral("sell.update"), QStringLiteral("edit_sell"), QStringLiteral("update_sell")};
const QStringList kEditPaid = {QStringLiteral("edit_invoice"), QStringLiteral("edit_paid_invoice"),
                               QStringLiteral("edit_paid_invoices"), QStringLiteral("update_paid_invoice")};
const QStringList kRecordPayments = {QStringLiteral("sell.payments"), QStringLiteral("edit_pos_payment"),
                                     QStringLiteral("edit_invoice_payment")};

} // namespace

InvoicePaperView::Actions InvoicePaperView::actions() const
{
    Actions a;
    const bool editSales = m_session.canAny(kEditSales);
    const std::optional<QJsonObject> live = liveDetail();
    // A paid sale is a paid invoice whether the list row or the record at
    // hand says so: either needs the paid-invoice right to be edited.
    const bool paid = (m_sale && m_sale->paymentStatus.toLower() == QLatin1String("paid"))
                      || (live && JSONValue::textAt(*live, "payment_status").value_or(QString()).toLower() == QLatin1String("paid"));
    a.editShown = editSales && (!paid || m_session.canAny(kEditPaid));
    a.editEnabled = !m_openingInPOS && m_sale && m_sale->id >= 0;
    a.payShown = m_session.canAny(kRecordPayments) || editSales;
    // Payments are saved against the server's sale: none without its id.
    a.payEnabled = m_sale && live.has_value() && m_sale->id >= 1;
    a.sendEnabled = !m_exporting && m_sale.has_value();
    a.printEnabled = !m_printing;
    return a;
}

void InvoicePaperView::buildActions()
{
    const Actions a = actions();
    QWidget* bar = m_actionsRow->parentWidget();
    if (m_printing || m_openingInPOS || m_exporting) {
        auto* busy = new QProgressBar(bar);
        busy->setObjectName(QStringLiteral("invoiceBusy"));
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(30, 6);
        m_actionsRow->addWidget(busy, 0, Qt::AlignVCenter);
    }
    // Each fill deep enough for its white label (white on the system blue or
    // green is 3 to 4:1).
    const auto button = [&](const char* name, const char* key, const char* symbol, const QColor& tint, bool enabled) {
        const QColor color = readable(tint, Qt::white);
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setText(L10n::t(QLatin1String(key)));
        b->setIcon(Icons::tinted(QLatin1String(symbol), 13, Qt::white, devicePixelRatioF()));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCursor(Qt::PointingHandCursor);
        b->setEnabled(enabled);
        b->setStyleSheet(QStringLiteral("QToolButton{background:%1;color:white;border:none;border-radius:8px;padding:5px 10px;font-weight:600;}"
                                        "QToolButton:disabled{background:%2;}")
                             .arg(color.name(), OrbelSurface::withOpacity(color, 0.4).name(QColor::HexArgb)));
        m_actionsRow->addWidget(b);
        return b;
    };
    if (a.editShown) {
        QToolButton* edit = button("invoiceEdit", "common.edit", "square.and.pencil", QColor(88, 86, 214), a.editEnabled);
        connect(edit, &QToolButton::clicked, this, [this] { openInPOS(); });
    }
    if (a.payShown) {
        QToolButton* pay = button("invoicePay", "common.pay", "plus.circle.fill", QColor(52, 168, 83), a.payEnabled);
        connect(pay, &QToolButton::clicked, this, &InvoicePaperView::openEditor);
    }
    QToolButton* send = button("invoiceSend", "common.send", "paperplane.fill", QColor(0, 122, 255), a.sendEnabled);
    connect(send, &QToolButton::clicked, this, &InvoicePaperView::openSend);
    QToolButton* printButton = button("invoicePrint", "common.print", "printer.fill", OrbelSurface::accent(), a.printEnabled);
    connect(printButton, &QToolButton::clicked, this, &InvoicePaperView::print);
}

void InvoicePaperView::print()
{
    if (m_printing)
        return;
    m_printing = true;
    QMetaObject::invokeMethod(this, &InvoicePaperView::rebuild, Qt::QueuedConnection);
    QPointer<InvoicePaperView> self(this);
    // The pipeline reports every job's end, printed, replaced or refused.
    InvoicePrinter::printSmart(liveDetail(), m_sale, [self] {
        if (!self)
            return;
        self->m_printing = false;
        QMetaObject::invokeMethod(self, &InvoicePaperView::rebuild, Qt::QueuedConnection);
    });
}

void InvoicePaperView::openEditor()
{
    const std::optional<QJsonObject> live = liveDetail();
    if (!m_sale || !live || m_sale->id < 1)
        return;
    auto* editor = new InvoiceEditView(*m_sale, *live, m_token, m_session, window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<InvoicePaperView> self(this);
    connect(editor, &InvoiceEditView::saved, this, [this](const QJsonObject& record, bool queued) {
        m_banner = queued ? l10n("paper.queued") : QString();
        Q_EMIT saved(record);
        rebuild();
    });
    editor->show();
}

void InvoicePaperView::openSend()
{
    if (!m_sale || m_exporting)
        return;
    auto* sheet = new InvoiceSendView(*m_sale, liveDetail(), m_token, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
}

QCoro::Task<> InvoicePaperView::openInPOS()
{
    if (!m_sale || m_sale->id < 1 || m_openingInPOS)
        co_return;
    m_openingInPOS = true;
    rebuild();
    const InvoiceSale sale = *m_sale;
    QJsonObject working = liveDetail().value_or(sale.raw);
    QPointer<InvoicePaperView> self(this);
    if (JSONValue::toArray(working.value(QStringLiteral("sell_lines"))).isEmpty()
        && JSONValue::toArray(working.value(QStringLiteral("products"))).isEmpty() && m_token
        && SyncEngine::shared().isOnline()) {
        try {
            const QString path = QStringLiteral("sell/") + QString::number(sale.id);
            const QString token = *m_token;
            const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, token);
            const QJsonValue data = reply.value(QStringLiteral("data"));
            const QList<QJsonObject> list = JSONValue::toArray(data);
            working = data.isObject() ? data.toObject() : !list.isEmpty() ? list.first() : reply;
        } catch (...) {
            // The hand-off goes on with the record at hand.
        }
        if (!self)
            co_return;
    }
    const QJsonObject record = AppDatabase::shared().hydrateInvoicePayload(working, sale.invoiceNo, sale.contactName, sale.total);
    if (!JSONValue::toArray(record.value(QStringLiteral("sell_lines"))).isEmpty())
        m_nav.editSaleInPOS(sale.id, record);
    m_openingInPOS = false;
    rebuild();
}
