/*
 * Builds the sheet from top to bottom out of one sale record, adding each section to a single
 * column layout. Values come from the record first and, for the number, date and customer name,
 * from the list's sale when the record has none. The total, paid and due figures are worked out
 * once for the tiles, while addTotals works out its own from the same record. The repair block,
 * payments and totals are made by other functions, in the order they appear on paper. Nothing here
 * changes the view's state, so a redraw simply calls it again.
 */
#include "sales/InvoicePaperView.h"
#include "ui/ScreenText.h"

#include "sales/InvoicePaperLook_p.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "sales/PaperLine.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using namespace invoicepaper;

// The sheet of paper: its heading, the summary tiles, the customer, the
// lines, then the repair inspection, the payments, the totals and the note.
QWidget* InvoicePaperView::buildPaper(const QJsonObject& source)
{
    const Palette colors{OrbelSurface::isDark(this)};
    const bool repair = text(source, "sub_type") == QLatin1String("repair");
    // m_document is the parent, so rebuild has to create it before calling this method.
    QWidget* paper = card(m_document, QStringLiteral("invoicePaper"), colors.paper(), 10,
                          colors.dark ? QColor(255, 255, 255, 33) : QColor(0, 0, 0, 26));
    QPalette ink = paper->palette();
    // Qt hands a palette down to child widgets, so text without a colour of its own takes the ink
    // set here.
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
    // The record's own number wins, then the list row's. The dash is left for a document opened
    // without a sale.
    const QString invoice = JSONValue::textAt(source, "invoice_no").value_or(m_sale ? m_sale->invoiceNo : QStringLiteral("\u2014"));
    QLabel* bigNumber = plain(invoice, paper, {}, 2.0, QFont::Bold);
    bigNumber->setObjectName(QStringLiteral("paperNumber"));
    left->addWidget(bigNumber);
    // The same fallback as for the number; the raw date goes through prettyDate only when it is
    // shown.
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
    // A missing location, or one that is not an object, becomes an empty object, so its name is
    // empty and the line is left out.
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
    // Missing ("—") where the server gave no readable total or payment.
    const double finalTotal = JSONValue::toAmount(source.value(QStringLiteral("final_total"))).value_or(qQNaN());
    // Change given back is not subtracted here: paidOf adds up only the payments received. A
    // single unreadable amount makes the result NaN.
    const double paid = paidOf(source);
    const double owed = DisplayFormat::dueOf(finalTotal, paid);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // Makes one tile and adds it to the row with stretch 1, the same for each, so they share the
    // width evenly. The value label takes the tile's name plus "Value", as in "tileTotalValue".
    const auto tileOf = [&](const QString& title, const QString& value, const QColor& color, const QString& name) {
        QWidget* box = card(paper, name, colors.panel(0.45, 0.55), 12);
        // The tile's fill lets the paper through, so the value's colour is fitted to the two
        // blended together.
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
    // Orange needs more than a cent owed: 0.50 turns orange, while 0.005 keeps the settled green.
    tileOf(l10n("common.due"), money(owed), owed > 0.01 ? kOrange : kSettled, QStringLiteral("tilePending"));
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
    // An object under "contact" is taken as the whole source of customer details. Without one only
    // a name can be shown, and the phone and mail stay empty.
    if (source.value(QStringLiteral("contact")).isObject()) {
        const QJsonObject contact = source.value(QStringLiteral("contact")).toObject();
        // A contact without a name falls back to its business name, then to the dash.
        customer = JSONValue::textAt(contact, "name").value_or(JSONValue::textAt(contact, "supplier_business_name").value_or(QStringLiteral("\u2014")));
        // A number or null here is not a string, so it gives empty text and its line is skipped
        // below. The mail address is read the same way.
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
    // Each call takes the next grid row through detailRows, so leaving out the serial number
    // leaves no gap above the row that follows.
    const auto kv = [&](const QString& key, const QString& value, const QString& name) {
        const int row = detailRows++;
        details->addWidget(plain(key, parties, colors.secondary()), row, 0);
        QLabel* v = plain(value, parties, {}, 1.0, QFont::Bold);
        v->setObjectName(name);
        details->addWidget(v, row, 1);
    };
    const std::optional<QString> serial = JSONValue::textAt(source, "repair_serial_no");
    // The serial belongs to repairs only, and a bare dash counts as no serial.
    if (repair && serial && *serial != QStringLiteral("\u2014"))
        kv(l10n("paper.serial"), *serial, QStringLiteral("paperSerial"));
    // payRaw picks the state's code from the record or the list's sale, and payLabel turns it into
    // words.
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
        // Columns 2 to 4 hold quantity, price and total, so their headings sit right, over the
        // right-aligned figures below.
        h->setAlignment(c >= 2 ? Qt::AlignRight : Qt::AlignLeft);
        table->addWidget(h, 0, c);
    }
    // The product column takes all the spare width; the others hold to their minimum widths, so
    // long names wrap instead of pushing the figures about.
    table->setColumnStretch(1, 1);
    table->setColumnMinimumWidth(0, 28);
    table->setColumnMinimumWidth(2, 56);
    table->setColumnMinimumWidth(3, 80);
    table->setColumnMinimumWidth(4, 80);
    const QList<PaperLine> lines = PaperLine::fromRecord(source);
    for (int i = 0; i < lines.size(); ++i) {
        const PaperLine& line = lines.at(i);
        // Row 0 holds the headings, so the first line goes in row 1 and is numbered 1.
        const int r = i + 1;
        table->addWidget(plain(QString::number(i + 1), paper, colors.secondary()), r, 0, Qt::AlignTop);
        // Name and warranty pill share one cell through this small column, keeping the figures
        // beside them level with the top of the name.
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
            // The offset of 2 steps past the number and product columns: cells 0, 1 and 2 go to
            // columns 2, 3 and 4.
            table->addWidget(cell, r, c + 2, Qt::AlignTop);
        }
    }
    column->addLayout(table);

    // A sale that is not a repair never asks for the block, and a repair may still get null when
    // it has nothing to show.
    if (repair)
        if (QWidget* block = buildRepairBlock(source, paper))
            column->addWidget(block);

    // Both functions append to the column themselves, so the order of these calls is the order on
    // paper. addPayments may add nothing; addTotals puts in its heading and card every time.
    addPayments(column, paper, source, colors);
    addTotals(column, paper, source, colors);

    // Note.
    const QString note = JSONValue::textAt(source, "additional_notes").value_or(text(source, "sale_note"));
    // "additional_notes" is used when present, otherwise "sale_note"; if the chosen text is empty
    // there is no box.
    if (!note.isEmpty()) {
        QWidget* box = card(paper, QStringLiteral("paperNote"), colors.panel(0.5, 0.5), 10);
        auto* c = new QVBoxLayout(box);
        c->setContentsMargins(12, 12, 12, 12);
        c->setSpacing(4);
        c->addWidget(plain(l10n("paper.note"), box, colors.secondary(), 0.85, QFont::DemiBold));
        // The label starts empty and the note is put in by ScreenText::show, whose returned label
        // is the one named, wrapped and laid out.
        QLabel* body = ScreenText::show(plain(QString(), box), note);
        body->setObjectName(QStringLiteral("paperNoteText"));
        body->setWordWrap(true);
        c->addWidget(body);
        column->addWidget(box);
    }
    // The paper is not in a layout yet: rebuild limits its width and places it in the scroll area.
    return paper;
}
