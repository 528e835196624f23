/*
 * Runs the sheet from which one sale's invoice is sent to its customer by message or e-mail, or
 * turned into a PDF to save or share. The widgets are made once in build(); after that a click, a
 * network change or a finished job changes member state, and refresh() draws the cards, the send
 * button and the result box from that state. Sending posts the chosen channels to the server in a
 * coroutine, while a PDF comes back through a callback. Both can outlast the sheet, so each holds
 * a guarded pointer and checks it before touching a member again.
 */
#include "sales/InvoiceSendView.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "printing/NoPrinterOffer.h"
#include "sales/InvoicePDFExporter.h"
#include "sync/SyncEngine.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSurface.h"
#include "ui/Contrast.h"
#include "ui/StyleColour.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Base tints. Green also marks a good result and red a failed one. Buttons pass their tint through
// buttonStyle(), so the fill on screen can be deeper than the value here.
const QColor kGreen(52, 168, 83);
const QColor kBlue(0, 122, 255);
const QColor kRed(220, 53, 69);
const QColor kIndigo(88, 86, 214);

// Handed out by reference so that the setter can replace it. One slot serves every sheet in the
// process, and while it is empty saveWithDialog() asks with the file dialog.
std::function<QString(const QString&)>& saveNameProvider()
{
    static std::function<QString(const QString&)> provider;
    return provider;
}

// The same kind of shared slot for sharing. While it is empty exportPDF() starts xdg-email itself.
std::function<bool(const QString&)>& shareLauncher()
{
    static std::function<bool(const QString&)> launcher;
    return launcher;
}

// An invalid colour, the default, leaves the label on the inherited palette. The scale multiplies
// the inherited point size: 0.85 turns 10 pt into 8.5 pt.
QLabel* text(const QString& value, QWidget* parent, const QColor& color = {}, qreal scale = 1.0, QFont::Weight weight = QFont::Normal)
{
    auto* l = new QLabel(parent);
    // Invoice numbers, addresses and server replies must show as they are written. With Qt's
    // automatic detection a value holding tags would be drawn as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(value);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    l->setFont(f);
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
    }
    return l;
}

// Gives bare declarations without a selector, so each caller wraps them in its own QPushButton or
// QToolButton rule and can add further rules after it.
QString buttonStyle(const QColor& color)
{
    // The fill deep enough for its white words (with a margin for their
    // antialiased edges).
    const QColor fill = Contrast::readableOn(color, Qt::white, Contrast::kText + 0.5);
    return QStringLiteral("background:%1;color:white;border:1px solid rgba(255,255,255,46);border-radius:9px;padding:0 12px;"
                          "min-height:34px;font-weight:600;")
        .arg(fill.name());
}

} // namespace

InvoiceSendView::InvoiceSendView(const InvoiceSale& sale, const std::optional<QJsonObject>& detail,
                                 const std::optional<QString>& token, QWidget* parent)
    : OrbelSheet(parent)
    , m_sale(sale)
    , m_detail(detail)
    , m_token(token)
{
    setObjectName(QStringLiteral("invoiceSendView"));
    resize(690, 500);
    // The order matters: refresh() dereferences the cards, the send button and the labels that
    // build() creates. The signal is connected between the two, so later network changes keep the
    // button and the offline note current.
    build();
    connect(&SyncEngine::shared(), &SyncEngine::isOnlineChanged, this, &InvoiceSendView::refresh);
    refresh();
}

InvoiceSendView::~InvoiceSendView() = default;

// The function gets the suggested file name and returns the target path. An empty path counts as a
// cancelled dialog, and an empty function brings the file dialog back.
void InvoiceSendView::setSaveNameProvider(std::function<QString(const QString&)> provider)
{
    saveNameProvider() = std::move(provider);
}

// The function gets the PDF's path and returns whether sharing began. On false the sheet offers to
// save the file instead.
void InvoiceSendView::setShareLauncher(std::function<bool(const QString&)> launcher)
{
    shareLauncher() = std::move(launcher);
}

// Reads the "email" of the record's "contact". The raw sale is used only when there is no detail
// at all: a detail without a contact object gives an empty address and does not fall back.
QString InvoiceSendView::email() const
{
    const QJsonObject record = m_detail ? *m_detail : m_sale.raw;
    const QJsonValue contact = record.value(QStringLiteral("contact"));
    if (!contact.isObject())
        return {};
    return JSONValue::textAt(contact.toObject(), "email").value_or(QString());
}

void InvoiceSendView::setSendMeta(bool on)
{
    m_sendMeta = on;
    refresh();
}

// Asking for e-mail on a sale without an address leaves the flag off. The refresh then puts the
// card back in step with the flag.
void InvoiceSendView::setSendEmail(bool on)
{
    m_sendEmail = on && !email().isEmpty();
    refresh();
}

// Makes one switch card. The object name does three jobs: it picks the setter a click calls, it
// lets refresh() find the tile and mark by suffix, and it names the card itself. Renaming the
// e-mail card here without the test in the click handler would make it switch the other channel.
QAbstractButton* InvoiceSendView::channelCard(const QString& title, const QString& subtitle, const QString& symbol,
                                              const QColor& color, bool* flag, const QString& name)
{
    auto* card = new QPushButton(body());
    card->setObjectName(name);
    card->setCheckable(true);
    card->setMinimumHeight(64);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(11);
    auto* tile = new QLabel(card);
    tile->setObjectName(name + QStringLiteral("Tile"));
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    row->addWidget(tile);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(text(title, card, {}, 1.05, QFont::DemiBold));
    QLabel* sub = text(subtitle, card, OrbelSurface::secondaryText(OrbelSurface::isDark(this)), 0.85);
    sub->setObjectName(name + QStringLiteral("Subtitle"));
    column->addWidget(sub);
    row->addLayout(column, 1);
    auto* mark = new QLabel(card);
    mark->setObjectName(name + QStringLiteral("Mark"));
    row->addWidget(mark);
    // refresh() has only the button at hand, so the colour and symbol travel with it as properties
    // and are read back at each redraw.
    card->setProperty("cardColor", color);
    card->setProperty("cardSymbol", symbol);
    // The new value comes from the flag, not from the button's checked state, which Qt has already
    // flipped by now. With the flag false, a click asks for true, and refresh() then sets the
    // checked state to whatever the setter accepted.
    connect(card, &QPushButton::clicked, this, [this, flag, name] {
        if (name == QLatin1String("sendEmailCard"))
            setSendEmail(!*flag);
        else
            setSendMeta(!*flag);
    });
    return card;
}

void InvoiceSendView::build()
{
    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(20, 20, 20, 20);
    head->setSpacing(12);
    auto* tile = new QLabel(header());
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:12px;").arg(OrbelSurface::withOpacity(kBlue, 0.16).name(QColor::HexArgb)));
    tile->setPixmap(Icons::tinted(QStringLiteral("paperplane.fill"), 20, kBlue, devicePixelRatioF()));
    head->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(text(L10n::t(QStringLiteral("send.title")), header(), Qt::white, 1.4, QFont::Bold));
    // Soft white that still reads on the header's colour.
    QLabel* number = text(m_sale.invoiceNo, header(), QColor(255, 255, 255, 217), 0.85);
    number->setObjectName(QStringLiteral("sendInvoiceNo"));
    titles->addWidget(number);
    head->addLayout(titles);
    head->addStretch(1);
    auto* close = new QPushButton(L10n::t(QStringLiteral("common.close")), header());
    close->setObjectName(QStringLiteral("sendClose"));
    close->setStyleSheet(QStringLiteral("QPushButton{%1}").arg(buttonStyle(QColor(142, 142, 147))));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    head->addWidget(close);

    const bool dark = OrbelSurface::isDark(this);
    const QColor secondary = OrbelSurface::secondaryText(dark);
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* templ = new QWidget(body());
    templ->setObjectName(QStringLiteral("sendTemplateCard"));
    templ->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the border on the card alone. A rule without it would also reach the
    // labels inside and frame each of them.
    templ->setStyleSheet(QStringLiteral("#sendTemplateCard{background:%1;border:1px solid %2;border-radius:13px;}")
                             .arg(OrbelSurface::controlFill(dark).name(QColor::HexArgb), OrbelSurface::outline(dark).name(QColor::HexArgb)));
    auto* t = new QVBoxLayout(templ);
    t->setContentsMargins(15, 15, 15, 15);
    t->setSpacing(5);
    t->addWidget(text(L10n::t(QStringLiteral("send.template")), templ, secondary, 0.75, QFont::Bold));
    t->addWidget(text(L10n::t(QStringLiteral("send.newSale")), templ, {}, 1.05, QFont::DemiBold));
    QLabel* explain = text(L10n::t(QStringLiteral("send.explain")), templ, secondary, 0.85);
    explain->setWordWrap(true);
    t->addWidget(explain);
    column->addWidget(templ);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    m_metaCard = channelCard(QStringLiteral("Meta / WhatsApp"), L10n::t(QStringLiteral("send.metaWays")),
                             QStringLiteral("message.fill"), kGreen, &m_sendMeta, QStringLiteral("sendMetaCard"));
    // The address is looked up once, for the subtitle and for enabling the card. Without one the
    // card says so and cannot be clicked.
    const QString mail = email();
    m_emailCard = channelCard(L10n::t(QStringLiteral("send.email")), mail.isEmpty() ? L10n::t(QStringLiteral("send.noEmail")) : mail,
                              QStringLiteral("envelope.fill"), kBlue, &m_sendEmail, QStringLiteral("sendEmailCard"));
    m_emailCard->setEnabled(!mail.isEmpty());
    cards->addWidget(m_metaCard, 1);
    cards->addWidget(m_emailCard, 1);
    column->addLayout(cards);

    m_resultBox = new QWidget(body());
    m_resultBox->setObjectName(QStringLiteral("sendResultBox"));
    m_resultBox->setAttribute(Qt::WA_StyledBackground, true);
    auto* r = new QVBoxLayout(m_resultBox);
    r->setContentsMargins(12, 12, 12, 12);
    r->setSpacing(6);
    m_resultLabel = text(QString(), m_resultBox, {}, 1.0, QFont::DemiBold);
    m_resultLabel->setObjectName(QStringLiteral("sendResult"));
    m_resultLabel->setWordWrap(true);
    r->addWidget(m_resultLabel);
    m_previewLabel = text(QString(), m_resultBox, secondary, 0.85);
    m_previewLabel->setObjectName(QStringLiteral("sendPreview"));
    m_previewLabel->setWordWrap(true);
    // Room for five lines and two spare pixels: a line spacing of 16 gives 82. A longer message
    // body is cut off instead of pushing the buttons down.
    m_previewLabel->setMaximumHeight(m_previewLabel->fontMetrics().lineSpacing() * 5 + 2);
    r->addWidget(m_previewLabel);
    column->addWidget(m_resultBox);

    auto* line = new QFrame(body());
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    auto* actions = new QHBoxLayout;
    auto* pdf = new QToolButton(body());
    pdf->setObjectName(QStringLiteral("sendPdf"));
    pdf->setText(QStringLiteral("PDF"));
    pdf->setIcon(Icons::tinted(QStringLiteral("doc.richtext.fill"), 13, Qt::white, devicePixelRatioF()));
    pdf->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has no action of its own; a click opens the menu at once. Both entries make the
    // same PDF and differ only in what happens to it afterwards.
    pdf->setPopupMode(QToolButton::InstantPopup);
    pdf->setStyleSheet(QStringLiteral("QToolButton{%1} QToolButton::menu-indicator{image:none;}").arg(buttonStyle(kIndigo)));
    auto* menu = new QMenu(pdf);
    menu->setObjectName(QStringLiteral("sendPdfMenu"));
    connect(menu->addAction(L10n::t(QStringLiteral("send.savePdf"))), &QAction::triggered, this, [this] { exportPDF(false); });
    connect(menu->addAction(L10n::t(QStringLiteral("send.share"))), &QAction::triggered, this, [this] { exportPDF(true); });
    pdf->setMenu(menu);
    actions->addWidget(pdf);
    actions->addStretch(1);
    m_send = new QPushButton(L10n::t(QStringLiteral("send.now")), body());
    m_send->setObjectName(QStringLiteral("sendNow"));
    m_send->setIcon(Icons::tinted(QStringLiteral("paperplane.fill"), 13, Qt::white, devicePixelRatioF()));
    // The second rule is added here because refresh() switches this button off while offline,
    // while sending or with no channel chosen.
    m_send->setStyleSheet(QStringLiteral("QPushButton{%1}").arg(buttonStyle(kBlue))
                          + disabledButtonRule(OrbelSurface::isDark(body())));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The outcome reaches the user through setResult().
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    actions->addWidget(m_send);
    column->addLayout(actions);
    m_offline = text(L10n::t(QStringLiteral("send.offline")), body(), QColor(242, 140, 40), 0.85);
    m_offline->setObjectName(QStringLiteral("sendOffline"));
    column->addWidget(m_offline);
    column->addStretch(1);
}

// Redraws everything that depends on state, and changes none of it. It can therefore be called at
// any time after build(), and whoever changes a flag or a result has to call it for the change to
// show.
void InvoiceSendView::refresh()
{
    const bool dark = OrbelSurface::isDark(this);
    for (QAbstractButton* card : {m_metaCard, m_emailCard}) {
        const bool on = card == m_metaCard ? m_sendMeta : m_sendEmail;
        const QColor color = card->property("cardColor").value<QColor>();
        // Setting the state from code does not emit clicked, so this cannot run the card's click
        // handler again.
        card->setChecked(on);
        // The colours go in as #AARRGGBB because the plain name() would lose their transparency. A
        // chosen card gets a 1.4 px border in its own tint, another one a 1 px neutral outline.
        card->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:%2px solid %3;border-radius:13px;text-align:left;}")
                                .arg(OrbelSurface::controlFill(dark).name(QColor::HexArgb))
                                .arg(on ? 1.4 : 1.0)
                                .arg((on ? OrbelSurface::withOpacity(color, dark ? 0.65 : 0.85) : OrbelSurface::outline(dark)).name(QColor::HexArgb)));
        const QString name = card->objectName();
        if (auto* tile = card->findChild<QLabel*>(name + QStringLiteral("Tile"))) {
            tile->setStyleSheet(QStringLiteral("background:%1;border-radius:10px;")
                                    .arg((on ? color : OrbelSurface::withOpacity(color, 0.12)).name(QColor::HexArgb)));
            tile->setPixmap(Icons::tinted(card->property("cardSymbol").toString(), 18, on ? QColor(Qt::white) : color, devicePixelRatioF()));
        }
        if (auto* mark = card->findChild<QLabel*>(name + QStringLiteral("Mark")))
            mark->setPixmap(Icons::tinted(on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 16,
                                          on ? color : OrbelSurface::secondaryText(dark), devicePixelRatioF()));
    }
    const bool online = SyncEngine::shared().isOnline();
    // All the conditions must hold together: with both channels chosen but no connection the
    // button stays off, and the offline note below explains why.
    m_send->setEnabled(!m_sending && online && (m_sendMeta || m_sendEmail));
    m_send->setText(L10n::t(m_sending ? QStringLiteral("send.sending") : QStringLiteral("send.now")));
    m_offline->setVisible(!online);
    // The message alone decides whether the box shows. A preview without a message stays hidden
    // with it.
    m_resultBox->setVisible(!m_resultText.isEmpty());
    m_resultLabel->setText(m_resultText);
    const QColor tint = m_resultOK ? kGreen : kRed;
    // Its own style sheet: the program's style sheet would draw a palette
    // colour over, and a send that went through would read as an error. The
    // words take the tint darkened (or lightened) until they read on the
    // tinted box, with a margin for the sheet's glass behind it.
    const QColor behind = Contrast::over(OrbelSurface::withOpacity(tint, 0.09), palette().color(QPalette::Window));
    const QColor words = Contrast::readableOn(tint, behind, Contrast::kText + 1.0);
    m_resultLabel->setStyleSheet(QStringLiteral("QLabel{color:%1;background:transparent;}").arg(words.name(QColor::HexArgb)));
    m_resultBox->setStyleSheet(QStringLiteral("#sendResultBox{background:%1;border-radius:11px;}")
                                   .arg(OrbelSurface::withOpacity(tint, 0.09).name(QColor::HexArgb)));
    m_previewLabel->setVisible(!m_preview.isEmpty());
    m_previewLabel->setText(m_preview);
}

void InvoiceSendView::changeEvent(QEvent* event)
{
    OrbelSheet::changeEvent(event);
    // A scheme switched while the sheet is open: the cards and the result's
    // words are worked out against the palette, and are worked out again.
    if (event->type() == QEvent::PaletteChange && m_resultBox)
        refresh();
}

// Stores an outcome and shows it in place of the last one. An empty message hides the whole box.
void InvoiceSendView::setResult(bool ok, const QString& message, const QString& preview)
{
    m_resultOK = ok;
    m_resultText = message;
    m_preview = preview;
    refresh();
}

// Sends the notice through the chosen channels and reports in the result box. The connection and
// the choice of at least one channel are checked only by refresh(), through the button, so a
// direct caller must see to both.
QCoro::Task<> InvoiceSendView::send()
{
    // Returns silently without a token, without a sale id of 1 or more, or while an earlier send
    // is still waiting for its reply.
    if (!m_token || m_sale.id < 1 || m_sending)
        co_return;
    // Set before the first suspension: the event loop runs during the wait, and a second click
    // could otherwise start another send. Clearing the old result as well keeps it from being
    // taken for this one's.
    m_sending = true;
    m_resultText.clear();
    m_preview.clear();
    refresh();
    QJsonArray channels;
    if (m_sendMeta)
        channels.append(QStringLiteral("whatsapp"));
    if (m_sendEmail)
        channels.append(QStringLiteral("email"));
    // The choice goes out twice, as a list and as switches. With only the message card on,
    // "channels" is ["whatsapp"], "email" is false and "send_whatsapp" is true.
    const QJsonObject body{{QStringLiteral("template_for"), QStringLiteral("new_sale")},
                           {QStringLiteral("channels"), channels},
                           {QStringLiteral("email"), m_sendEmail},
                           {QStringLiteral("send_whatsapp"), m_sendMeta}};
    const QString path = QStringLiteral("sell/") + QString::number(m_sale.id) + QStringLiteral("/notify");
    // Copied into the coroutine, as the path and body are, so that the request does not lean on
    // members of a sheet that may be deleted during the wait.
    const QString token = *m_token;
    QPointer<InvoiceSendView> self(this);
    // A message sent twice reaches the customer twice: after a try that
    // may have arrived, the user looks before it goes again.
    APIClient::Repeat repeat = APIClient::askFirst(path);
    const WriteOutcome written = co_await APIClient::shared().post(path, body, token, std::move(repeat));
    if (!self)
        co_return;
    // Cleared ahead of both outcomes, since setResult() refreshes and the button must be usable
    // again after a failure as after a success.
    m_sending = false;
    if (!written.accepted()) {
        // A refusal without a reason is still a refusal, never "sent".
        setResult(false, written.message(L10n::t(QStringLiteral("send.failed"))));
        co_return;
    }
    const QJsonObject reply = written.record;
    const QString message = JSONValue::textAt(reply, "msg").value_or(L10n::t(QStringLiteral("send.sent")));
    const QJsonValue preview = reply.value(QStringLiteral("preview"));
    // "preview" counts only as an object with a "body". Anything else gives an empty text, which
    // hides the preview line but not the message.
    const QString text = preview.isObject() ? JSONValue::textAt(preview.toObject(), "body").value_or(QString()) : QString();
    setResult(true, message, text);
}

QString InvoiceSendView::savePdfAs(const QString& source, const QString& target)
{
    return NoPrinterOffer::savePdfAs(source, target);
}

// Asks where the finished PDF should go and writes it there. Invoice "F-12" is suggested as
// "F-12.pdf"; a provider gets that bare name, the dialog gets it with the start folder in front.
void InvoiceSendView::saveWithDialog(const QString& path)
{
    const QString suggested = m_sale.invoiceNo + QStringLiteral(".pdf");
    QString target;
    if (const auto& provider = saveNameProvider()) {
        target = provider(suggested);
    } else {
        const QString folder = NoPrinterOffer::startFolder();
        target = QFileDialog::getSaveFileName(this, L10n::t(QStringLiteral("send.savePdfTitle")), folder + QLatin1Char('/') + suggested,
                                              QStringLiteral("PDF (*.pdf)"));
    }
    // A cancelled dialog leaves the sheet as it was, with any earlier result still showing.
    if (target.isEmpty())
        return;
    // An empty string means the file was saved; otherwise it is the reason to show.
    const QString error = savePdfAs(path, target);
    // Either way the sheet says it: where the file went, or why it did not.
    setResult(error.isEmpty(), error.isEmpty() ? NoPrinterOffer::savedAt(target) : error);
}

// Makes the PDF, then shares or saves it. A share that starts puts no message on the sheet,
// because the mail program takes over from there.
void InvoiceSendView::exportPDF(bool share)
{
    QPointer<InvoiceSendView> self(this);
    InvoicePDFExporter::make(m_detail, m_sale, [self, share](const InvoicePDFExporter::Result& result) {
        if (!self)
            return;
        if (result.path) {
            bool shared = false;
            if (share) {
                // The desktop's mail program with the file attached; the
                // path goes as one argument, never through a shell.
                if (const auto& launcher = shareLauncher())
                    shared = launcher(*result.path);
                else
                    shared = QProcess::startDetached(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), *result.path});
            }
            // Reached both when only saving was asked for and when sharing could not start, so a
            // missing mail program still leaves the user with a file. For xdg-email, success means
            // only that the process started, not that a message was sent.
            if (!shared)
                self->saveWithDialog(*result.path);
        } else {
            // A PDF that could not be made says why, not nothing.
            self->setResult(false, result.error);
        }
        // Comes last, after a save, a share, a cancelled dialog or a failure alike, so a listener
        // finds the result already set. It tells that the export is over, not that it worked.
        Q_EMIT self->exportFinished();
    });
}
