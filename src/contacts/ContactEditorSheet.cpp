/*
 * Edits a contact draft in a sheet with a fixed header and a scrolling form of cards. m_draft
 * holds the state: a field or choice writes to it and edited() sends the whole draft out by
 * draftChanged, while rebuildForm() throws the form away and builds it again from m_draft when its
 * shape changes. Saving and cancelling are only asked for, by saveRequested and cancelRequested,
 * and left to the owner. setCompanyOnly() has to come before the first show if the draft's kind is
 * to follow it, as showEvent() fills in the defaults just once.
 */
#include "contacts/ContactEditorSheet.h"

#include "ui/L10n.h"
#include "ui/POSChrome.h"
#include "ui/FiscalProfile.h"
#include "ui/Icons.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"

#include <QCoreApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the parts that last as long as the sheet: the header's widgets and the scroll area with
// an empty form. Later rebuilds replace only what lies in m_formLayout.
ContactEditorSheet::ContactEditorSheet(const ContactDraft& draft, QWidget* parent)
    : OrbelSheet(parent)
    , m_draft(draft)
{
    setObjectName(QStringLiteral("contactEditorSheet"));
    setMinimumSize(680, 620);
    resize(720, 660);
    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(20, 14, 20, 14);
    head->setSpacing(12);
    m_icon = new QLabel(header());
    m_icon->setObjectName(QStringLiteral("contactIcon"));
    m_icon->setFixedSize(44, 44);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);border-radius:10px;"));
    head->addWidget(m_icon);
    auto* titles = new QVBoxLayout;
    m_title = new QLabel(header());
    m_title->setObjectName(QStringLiteral("contactTitle"));
    QFont tf = m_title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    tf.setWeight(QFont::DemiBold);
    m_title->setFont(tf);
    titles->addWidget(m_title);
    auto* sub = new QLabel(L10n::t(QStringLiteral("con.sheetHint")), header());
    sub->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.78);"));
    titles->addWidget(sub);
    head->addLayout(titles, 1);
    auto* close = new QToolButton(header());
    close->setObjectName(QStringLiteral("contactClose"));
    close->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark"), 12, Qt::white, 2.0)));
    close->setAutoRaise(true);
    head->addWidget(close);
    m_save = new QPushButton(header());
    m_save->setObjectName(QStringLiteral("contactSave"));
    m_save->setAutoDefault(false);
    m_save->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:600;border-radius:15px;padding:7px 16px;"
                                         "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);}")
                              .arg(POSChrome::css(POSChrome::teal()), POSChrome::css(POSChrome::teal().lighter(125))));
    head->addWidget(m_save);
    connect(close, &QToolButton::clicked, this, &ContactEditorSheet::cancelRequested);
    connect(m_save, &QPushButton::clicked, this, &ContactEditorSheet::requestSave);

    auto* outer = new QVBoxLayout(body());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(body());
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_form = new QWidget(scroll);
    m_formLayout = new QVBoxLayout(m_form);
    m_formLayout->setContentsMargins(22, 18, 22, 22);
    m_formLayout->setSpacing(22);
    scroll->setWidget(m_form);
    outer->addWidget(scroll);
    // Both calls need the widgets made above: refreshHeader() writes to m_icon, m_title and
    // m_save, and rebuildForm() fills m_formLayout and posts an event to m_scroll.
    refreshHeader();
    rebuildForm();
}

ContactEditorSheet::~ContactEditorSheet() = default;

// The document types chooseCompany() prefers. They are compared exactly with the profile's type
// codes, so they have to be spelled in the same lower case.
const QStringList& ContactEditorSheet::companyCodes()
{
    static const QStringList codes{QStringLiteral("ruc"), QStringLiteral("rif"), QStringLiteral("nit"), QStringLiteral("rfc")};
    return codes;
}

// The document types that get a "DV" field beside the number in rebuildForm(). The list is not the
// same as companyCodes(): "rut" is only here and "rfc" only there.
const QStringList& ContactEditorSheet::checkDigitCodes()
{
    static const QStringList codes{QStringLiteral("ruc"), QStringLiteral("rif"), QStringLiteral("nit"), QStringLiteral("rut")};
    return codes;
}

// The noun affects the title alone, so the header is refreshed and the form, with the field in
// use, is left as it is.
void ContactEditorSheet::setEntityNoun(const QString& noun)
{
    m_noun = noun;
    refreshHeader();
}

// Takes the person chip away and shows the company chip as chosen, but leaves m_draft.kind alone:
// showEvent() changes it, on the first show.
void ContactEditorSheet::setCompanyOnly(bool companyOnly)
{
    m_companyOnly = companyOnly;
    rebuildForm();
}

// An unset text and an empty one both show no alert; any other text becomes the first block of the
// form.
void ContactEditorSheet::setAlertText(const std::optional<QString>& text)
{
    // The screen passes the alert again on every keystroke: rebuilding for
    // the same text would take the field being typed in away.
    if (m_alert == text)
        return;
    m_alert = text;
    rebuildForm();
}

// Only the header changes, so the form keeps its focus while a save runs. The flag also makes
// requestSave() do nothing until it is cleared.
void ContactEditorSheet::setBusy(bool busy)
{
    m_busy = busy;
    refreshHeader();
}

// The label is shown as a tag at the end of the row with the kind chips; an empty one shows no
// tag.
void ContactEditorSheet::setFiscalLabel(const QString& label)
{
    if (m_fiscalLabel == label)
        return;
    m_fiscalLabel = label;
    rebuildForm();
}

// Replaces the draft from outside without emitting draftChanged. An owner that passes back the
// draft it was just sent hits the equality test, so the form is not rebuilt under the user's
// typing.
void ContactEditorSheet::setDraft(const ContactDraft& draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    refreshHeader();
    rebuildForm();
}

// The draft's id tells an existing contact from a new one. The noun is matched exactly against
// "proveedor"; any other noun, an empty one too, gives the customer titles.
QString ContactEditorSheet::titleText() const
{
    const bool supplier = m_noun == QLatin1String("proveedor");
    if (m_draft.id)
        return L10n::t(supplier ? QStringLiteral("con.editSupplier") : QStringLiteral("con.editCustomer"));
    return L10n::t(supplier ? QStringLiteral("con.newSupplier") : QStringLiteral("con.newCustomer"));
}

// Busy is tested first, so the saving text replaces both the text for an existing contact and the
// one for a new contact.
QString ContactEditorSheet::saveText() const
{
    if (m_busy)
        return L10n::t(QStringLiteral("con.saving"));
    return m_draft.id ? L10n::t(QStringLiteral("common.save")) : L10n::t(QStringLiteral("con.create"));
}

// Brings the header in line with the draft's id, the noun and the busy flag. Whatever changes one
// of these has to call it, as rebuildForm() does not touch the header.
void ContactEditorSheet::refreshHeader()
{
    const bool existing = m_draft.id.has_value();
    m_icon->setPixmap(Icons::tinted(existing ? QStringLiteral("person.crop.circle") : QStringLiteral("person.badge.plus"),
                                    24, Qt::white, 2.0));
    m_title->setText(titleText());
    m_save->setText(saveText());
    m_save->setIcon(QIcon(Icons::tinted(existing ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("plus.circle.fill"),
                                        14, Qt::white, 2.0)));
    m_save->setEnabled(!m_busy);
    POSChrome::setOpacity(m_save, m_busy ? 0.6 : 1.0);
}

// Fills in the draft's defaults on the first show, when the owner's settings are in place. Later
// shows skip this, so they keep the draft and the open sections as the user left them.
void ContactEditorSheet::showEvent(QShowEvent* event)
{
    OrbelSheet::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    bool changed = false;
    if (m_companyOnly && m_draft.kind != QStringLiteral("company")) {
        m_draft.kind = QStringLiteral("company");
        changed = true;
    }
    const QList<FiscalProfile::IdentityType> types = FiscalProfile::types();
    // A draft without a document type gets the profile's first one, so that the picker in the
    // fiscal card starts with a selection. With no types offered the field stays empty.
    if (!types.isEmpty() && m_draft.taxIdType.isEmpty()) {
        m_draft.taxIdType = types.first().code;
        changed = true;
    }
    // A tax number already in the draft opens the fiscal card; the address and credit cards are
    // not opened by their content.
    if (!m_draft.taxNumber.isEmpty())
        m_moreFiscal = true;
    // Needed even when the draft did not change, as the line above may have opened the fiscal
    // card.
    rebuildForm();
    // Sent once for both defaults, so the owner's copy of the draft does not lag behind what the
    // sheet shows.
    if (changed)
        Q_EMIT draftChanged(m_draft);
    // The first field takes the keyboard, once the sheet's window is active.
    QTimer::singleShot(0, this, [this] {
        // Blocks of an earlier build wait hidden for their deletion.
        for (QLineEdit* field : m_form->findChildren<QLineEdit*>(QStringLiteral("contactField"))) {
            // Visibility is asked relative to the form, so only hidden widgets between the field
            // and the form rule it out, not the state of the sheet around them.
            if (field->isVisibleTo(m_form)) {
                field->setFocus(Qt::PopupFocusReason);
                break;
            }
        }
    });
}

// Return and the keypad's Enter save, Escape cancels, and the base class does not see these keys.
// They arrive here when the focused child leaves them unhandled.
void ContactEditorSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        requestSave();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelRequested();
        return;
    }
    OrbelSheet::keyPressEvent(event);
}

// Both the save button and Return come through here. The disabled button stops clicks during a
// save, but a key press does not depend on the button, so the flag is tested again.
void ContactEditorSheet::requestSave()
{
    if (m_busy)
        return;
    Q_EMIT saveRequested();
}

// Changes the kind alone: a company name typed earlier stays in the draft, out of sight, and the
// document type is kept.
void ContactEditorSheet::choosePerson()
{
    m_draft.kind = QStringLiteral("person");
    edited();
    rebuildForm();
}

// Switches to a company and picks a document type to match: the first offered one found in
// companyCodes(), or else the first offered. Types "ced", "ruc", "nit" give "ruc", and "ced",
// "pas" give "ced". This replaces a type chosen by hand, also when the contact was a company
// already.
void ContactEditorSheet::chooseCompany()
{
    m_draft.kind = QStringLiteral("company");
    const QList<FiscalProfile::IdentityType> types = FiscalProfile::types();
    if (!types.isEmpty()) {
        QString code = types.first().code;
        for (const auto& type : types) {
            if (companyCodes().contains(type.code)) {
                code = type.code;
                break;
            }
        }
        m_draft.taxIdType = code;
    }
    edited();
    rebuildForm();
}

// Opening or closing a section is a matter of the sheet, not of the contact, so draftChanged is
// not emitted. Fields of a closed section are gone from the form, but their values stay in
// m_draft.
void ContactEditorSheet::toggleFiscal()
{
    m_moreFiscal = !m_moreFiscal;
    rebuildForm();
}

void ContactEditorSheet::toggleAddress()
{
    m_moreAddress = !m_moreAddress;
    rebuildForm();
}

void ContactEditorSheet::toggleCredit()
{
    m_moreCredit = !m_moreCredit;
    rebuildForm();
}

// Announces a change made by the user. m_draft has to be updated before the call, because the
// signal carries the draft as it is at that moment.
void ContactEditorSheet::edited()
{
    Q_EMIT draftChanged(m_draft);
}

// Gives null for a name the present form does not have, such as "Ciudad" while the address section
// is closed, or "Nombre" for a company, where that field is named "Persona de contacto". Ask again
// after a rebuild, which replaces the fields.
QLineEdit* ContactEditorSheet::field(const QString& label) const
{
    return m_fields.value(label);
}

// A field's caption in the interface's language; fields are still found by
// their Spanish name (see field()).
static QString shownLabel(const QString& label)
{
    static const QHash<QString, const char*> keys{
        {QStringLiteral("Razón social"), "con.f.company"},
        {QStringLiteral("Persona de contacto"), "con.f.contactPerson"},
        {QStringLiteral("Nombre"), "con.f.firstName"},
        {QStringLiteral("Apellido"), "con.f.lastName"},
        {QStringLiteral("Móvil"), "con.f.mobile"},
        {QStringLiteral("Email"), "con.f.email"},
        {QStringLiteral("Número"), "con.f.taxNumber"},
        {QStringLiteral("Nº interno"), "con.f.code"},
        {QStringLiteral("Calle / localidad"), "con.f.address"},
        {QStringLiteral("Línea 2"), "con.f.address2"},
        {QStringLiteral("Ciudad"), "con.f.city"},
        {QStringLiteral("Provincia"), "con.f.state"},
        {QStringLiteral("País"), "con.f.country"},
        {QStringLiteral("C.P."), "con.f.zip"},
        {QStringLiteral("Envío"), "con.f.shipping"},
        {QStringLiteral("Fijo"), "con.f.landline"},
        {QStringLiteral("Otro teléfono"), "con.f.alternate"},
        {QStringLiteral("Límite"), "con.f.creditLimit"},
        {QStringLiteral("Plazo"), "con.f.payTerm"},
    };
    // A label that is not in the table gives a null key and is shown as it stands; "DV" is such a
    // label.
    const char* key = keys.value(label);
    return key ? L10n::t(QString::fromLatin1(key)) : label;
}

QLabel* ContactEditorSheet::fieldCaption(const QString& text, QWidget* parent)
{
    auto* caption = new QLabel(text, parent);
    caption->setObjectName(QStringLiteral("fieldCaption"));
    QFont f = caption->font();
    f.setPointSizeF(f.pointSizeF() * 0.78);
    f.setBold(true);
    caption->setFont(f);
    caption->setForegroundRole(QPalette::PlaceholderText);
    return caption;
}

// Makes a caption with a line edit below it, tied to one text member of the draft. The pointer to
// member lets one function serve all the text fields: it reads the starting text and tells the
// handler where to write. A width above 0 fixes the box's width.
QWidget* ContactEditorSheet::labeled(const QString& label, QString ContactDraft::*member, QWidget* parent, int width)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(5);
    v->addWidget(fieldCaption(shownLabel(label).toUpper(), box));
    auto* edit = new OrbelLineEdit(m_draft.*member, box);
    edit->setObjectName(QStringLiteral("contactField"));
    edit->setAccessibleName(shownLabel(label));
    edit->setPlaceholderText(shownLabel(label));
    edit->setFixedHeight(OrbelLineEdit::fieldHeight());
    if (width > 0)
        box->setFixedWidth(width);
    // textEdited fires for the user's input and not for setText(), so a text set by the program is
    // not reported as an edit.
    connect(edit, &QLineEdit::textEdited, this, [this, member, label](const QString& text) {
        m_draft.*member = text;
        edited();
        if (label == QStringLiteral("TIPO"))
            rebuildForm();
    });
    v->addWidget(edit);
    // Stored under the untranslated label, which therefore has to be unique within one build: a
    // second field of the same label would take the first one's place in field().
    m_fields.insert(label, edit);
    return box;
}

// Makes the clickable title line of a card that opens and closes. `toggle` is the member function
// that flips the section's flag and rebuilds the form; the arrow shows the state at the time of
// building.
QWidget* ContactEditorSheet::sectionHead(const QString& title, bool expanded, void (ContactEditorSheet::*toggle)(),
                                         QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("sectionHead"));
    // The title sits in a child label and the button has no text of its own, so it needs a name
    // for screen readers.
    button->setAccessibleName(title);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    auto* h = new QHBoxLayout(button);
    h->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, button);
    QFont f = label->font();
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    h->addWidget(label);
    h->addStretch();
    auto* chevron = new QLabel(button);
    chevron->setPixmap(Icons::tinted(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 11,
                                     palette().color(QPalette::PlaceholderText), 2.0));
    h->addWidget(chevron);
    // A QPushButton takes its size from its own text and icon, not from a layout inside it, so the
    // height is set here.
    button->setMinimumHeight(30);
    // The toggle rebuilds the form and so discards this very button. The timer lets the click
    // finish first.
    connect(button, &QPushButton::clicked, this, [this, toggle] { QTimer::singleShot(0, this, toggle); });
    return button;
}

QLabel* ContactEditorSheet::hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("collapsedHint"));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// An empty card with a vertical layout. rebuildForm() casts card->layout() back to QVBoxLayout
// without a check, so the layout's type must not change here alone.
QFrame* ContactEditorSheet::calmCard(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("calmCard"));
    const bool dark = POSChrome::isDark();
    // The rule names the card by its object name: a plain QFrame rule would also draw the border
    // and background on the labels inside, as QLabel is a QFrame.
    card->setStyleSheet(QStringLiteral("QFrame#calmCard{background:%1;border:1px solid %2;border-radius:14px;}")
                            .arg(POSChrome::css(POSChrome::lightPanel(dark)), POSChrome::css(POSChrome::panelBorder(dark))));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 16);
    v->setSpacing(16);
    return card;
}

// Builds the form from m_draft, the alert, the fiscal label, the company-only flag and the three
// flags for open sections. The text typed so far is already in the draft, so a rebuild costs the
// focus and the cursor's place but no input.
void ContactEditorSheet::rebuildForm()
{
    // Only the first-level blocks are rebuilt; a field being typed in keeps
    // its focus because typing never rebuilds.
    m_fields.clear();
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget is hidden at once to keep it from showing beside the new blocks, and deleted
    // later because a signal of one of its children may still be running.
    while (QLayoutItem* item = m_formLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const bool company = m_draft.kind == QStringLiteral("company");

    if (m_alert && !m_alert->isEmpty()) {
        auto* alert = new QLabel(*m_alert, m_form);
        alert->setObjectName(QStringLiteral("contactAlert"));
        alert->setWordWrap(true);
        alert->setStyleSheet(QStringLiteral("color:rgb(200,40,40);background:rgba(220,40,40,0.10);border-radius:8px;padding:10px;"));
        m_formLayout->addWidget(alert);
    }

    auto* kindRow = new QWidget(m_form);
    auto* kr = new QHBoxLayout(kindRow);
    kr->setContentsMargins(0, 0, 0, 0);
    // A chip can be checked, so a click on the one that is on would switch it off; the rebuild
    // that follows sets it from the draft again.
    const auto chip = [&](const QString& objectName, const QString& title, const QString& icon, bool on) {
        auto* b = new QPushButton(title, kindRow);
        b->setObjectName(objectName);
        b->setAutoDefault(false);
        b->setCheckable(true);
        b->setChecked(on);
        b->setIcon(QIcon(Icons::tinted(icon, 13, on ? QColor(Qt::white) : POSChrome::foreground(POSChrome::teal()), 2.0)));
        b->setStyleSheet(on ? QStringLiteral("QPushButton{background:%1;color:white;border-radius:13px;padding:5px 14px;}")
                                  .arg(POSChrome::css(POSChrome::teal()))
                            : QStringLiteral("QPushButton{border-radius:13px;padding:5px 14px;background:transparent;}"));
        kr->addWidget(b);
        return b;
    };
    if (!m_companyOnly) {
        QPushButton* person = chip(QStringLiteral("kindPerson"), L10n::t(QStringLiteral("con.person")), QStringLiteral("person.fill"),
                                   m_draft.kind == QStringLiteral("person"));
        // Put off like the toggles in sectionHead(), since choosing a kind replaces the chips.
        connect(person, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &ContactEditorSheet::choosePerson); });
    }
    // The company chip is also on when only companies are allowed, whatever kind the draft has
    // before the first show.
    QPushButton* companyChip = chip(QStringLiteral("kindCompany"), L10n::t(QStringLiteral("con.company")), QStringLiteral("building.2.fill"),
                                    company || m_companyOnly);
    connect(companyChip, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &ContactEditorSheet::chooseCompany); });
    kr->addStretch();
    if (!m_fiscalLabel.isEmpty()) {
        auto* tag = new QLabel(m_fiscalLabel, kindRow);
        tag->setObjectName(QStringLiteral("fiscalTag"));
        QColor soft = POSChrome::teal();
        soft.setAlphaF(0.14f);
        tag->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:9px;padding:3px 9px;")
                               .arg(POSChrome::css(POSChrome::foreground(POSChrome::teal())), POSChrome::css(soft)));
        kr->addWidget(tag);
    }
    m_formLayout->addWidget(kindRow);

    QFrame* main = calmCard(m_form);
    auto* mainLayout = static_cast<QVBoxLayout*>(main->layout());
    // Titled like the other cards.
    auto* mainTitle = new QLabel(L10n::t(QStringLiteral("con.mainData")), main);
    mainTitle->setObjectName(QStringLiteral("cardTitle"));
    QFont titleFont = mainTitle->font();
    titleFont.setWeight(QFont::DemiBold);
    mainTitle->setFont(titleFont);
    mainLayout->addWidget(mainTitle);
    if (company)
        mainLayout->addWidget(labeled(QStringLiteral("Razón social"), &ContactDraft::companyName, main));
    // Puts boxes side by side in a card. One of fixed width has a maximum below QWIDGETSIZE_MAX
    // and gets no stretch; the others get 1 each, so two of them share the row evenly.
    const auto row = [&](QWidget* parent, std::initializer_list<QWidget*> items) {
        auto* r = new QHBoxLayout;
        r->setSpacing(16);
        for (QWidget* w : items)
            r->addWidget(w, w->maximumWidth() < QWIDGETSIZE_MAX ? 0 : 1);
        static_cast<QVBoxLayout*>(parent->layout())->addLayout(r);
    };
    // Person and company use the same firstName member under different labels, so a name typed for
    // one is still there after switching to the other.
    row(main, {labeled(company ? QStringLiteral("Persona de contacto") : QStringLiteral("Nombre"), &ContactDraft::firstName, main),
               labeled(QStringLiteral("Apellido"), &ContactDraft::lastName, main)});
    row(main, {labeled(QStringLiteral("Móvil"), &ContactDraft::mobile, main),
               labeled(QStringLiteral("Email"), &ContactDraft::email, main)});
    m_formLayout->addWidget(main);

    QFrame* fiscal = calmCard(m_form);
    auto* fl = static_cast<QVBoxLayout*>(fiscal->layout());
    fl->addWidget(sectionHead(L10n::t(QStringLiteral("con.fiscalId")), m_moreFiscal, &ContactEditorSheet::toggleFiscal, fiscal));
    if (m_moreFiscal) {
        const QList<FiscalProfile::IdentityType> types = FiscalProfile::types();
        // With document types the card has a picker and a number. Without them a single field,
        // named by the profile's tax label, is tied to the same taxNumber.
        if (!types.isEmpty()) {
            auto* typeBox = new QWidget(fiscal);
            auto* tv = new QVBoxLayout(typeBox);
            tv->setContentsMargins(0, 0, 0, 0);
            tv->setSpacing(5);
            tv->addWidget(fieldCaption(L10n::t(QStringLiteral("con.docTypeCaps")), typeBox));
            OrbelSelectChoices choices;
            for (const auto& t : types)
                choices.append(OrbelSelectChoice{t.code, t.label, {}});
            auto* select = new OrbelSelect(L10n::t(QStringLiteral("con.document")), choices, QStringLiteral("doc.text"), false, typeBox);
            select->setObjectName(QStringLiteral("taxIdType"));
            // Selected before the signal is connected, so showing the draft's type does not count
            // as an edit.
            select->setSelection(m_draft.taxIdType);
            select->setMinimumWidth(180);
            connect(select, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
                m_draft.taxIdType = v.toString();
                edited();
                // The type decides whether the "DV" field is there: going from "ruc" to "rfc"
                // removes it. The rebuild waits for the next turn of the event loop, as it
                // discards the picker that is sending this signal.
                QTimer::singleShot(0, this, &ContactEditorSheet::rebuildForm);
            });
            tv->addWidget(select);
            QList<QWidget*> items{typeBox, labeled(QStringLiteral("Número"), &ContactDraft::taxNumber, fiscal)};
            auto* r = new QHBoxLayout;
            r->setSpacing(16);
            r->setAlignment(Qt::AlignTop);
            r->addWidget(typeBox);
            r->addWidget(items[1], 1);
            // Without this field a check digit entered earlier stays in the draft; only its box is
            // left out.
            if (checkDigitCodes().contains(m_draft.taxIdType))
                r->addWidget(labeled(QStringLiteral("DV"), &ContactDraft::taxDV, fiscal, 88));
            fl->addLayout(r);
        } else {
            fl->addWidget(labeled(FiscalProfile::taxLabel(), &ContactDraft::taxNumber, fiscal));
        }
        fl->addWidget(labeled(QStringLiteral("Nº interno"), &ContactDraft::contactCode, fiscal));
    } else {
        // A closed card shows the number itself, if there is one, so it can be read without
        // opening the section.
        fl->addWidget(hint(m_draft.taxNumber.isEmpty() ? L10n::t(QStringLiteral("con.fiscalHint"))
                                                       : m_draft.taxNumber,
                           fiscal));
    }
    m_formLayout->addWidget(fiscal);

    QFrame* address = calmCard(m_form);
    auto* al = static_cast<QVBoxLayout*>(address->layout());
    al->addWidget(sectionHead(L10n::t(QStringLiteral("con.addressMore")), m_moreAddress, &ContactEditorSheet::toggleAddress, address));
    if (m_moreAddress) {
        al->addWidget(labeled(QStringLiteral("Calle / localidad"), &ContactDraft::address, address));
        al->addWidget(labeled(QStringLiteral("Línea 2"), &ContactDraft::address2, address));
        row(address, {labeled(QStringLiteral("Ciudad"), &ContactDraft::city, address),
                      labeled(QStringLiteral("Provincia"), &ContactDraft::state, address)});
        row(address, {labeled(QStringLiteral("País"), &ContactDraft::country, address),
                      labeled(QStringLiteral("C.P."), &ContactDraft::zip, address)});
        al->addWidget(labeled(QStringLiteral("Envío"), &ContactDraft::shipping, address));
        row(address, {labeled(QStringLiteral("Fijo"), &ContactDraft::landline, address),
                      labeled(QStringLiteral("Otro teléfono"), &ContactDraft::alternate, address)});
    } else {
        // Only the first address line stands for the closed section; a city or postcode without it
        // still shows the general hint.
        al->addWidget(hint(m_draft.address.isEmpty() ? L10n::t(QStringLiteral("con.addressHint"))
                                                     : m_draft.address,
                           address));
    }
    m_formLayout->addWidget(address);

    QFrame* credit = calmCard(m_form);
    auto* cl = static_cast<QVBoxLayout*>(credit->layout());
    cl->addWidget(sectionHead(L10n::t(QStringLiteral("con.credit")), m_moreCredit, &ContactEditorSheet::toggleCredit, credit));
    if (m_moreCredit) {
        auto* unitBox = new QWidget(credit);
        auto* uv = new QVBoxLayout(unitBox);
        uv->setContentsMargins(0, 0, 0, 0);
        uv->setSpacing(5);
        uv->addWidget(fieldCaption(L10n::t(QStringLiteral("con.unitCaps")), unitBox));
        auto* unit = new OrbelSelect(L10n::t(QStringLiteral("con.unit")),
                                     OrbelSelectChoices{{QStringLiteral("days"), L10n::t(QStringLiteral("con.days")), {}},
                                                        {QStringLiteral("months"), L10n::t(QStringLiteral("con.months")), {}}},
                                     QStringLiteral("calendar"), false, unitBox);
        unit->setObjectName(QStringLiteral("payTermType"));
        unit->setSelection(m_draft.payTermType);
        unit->setFixedWidth(160);
        // Nothing else in the form depends on the unit, so the draft is updated without a rebuild.
        connect(unit, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
            m_draft.payTermType = v.toString();
            edited();
        });
        uv->addWidget(unit);
        row(credit, {labeled(QStringLiteral("Límite"), &ContactDraft::creditLimit, credit),
                     labeled(QStringLiteral("Plazo"), &ContactDraft::payTerm, credit), unitBox});
    } else {
        // Unlike the two cards above, this one shows the same hint when closed, even if a limit or
        // term is set.
        cl->addWidget(hint(L10n::t(QStringLiteral("con.creditHint")), credit));
    }
    m_formLayout->addWidget(credit);
    // Takes up the spare height below the last card, so that a tall sheet does not spread the
    // cards apart. It is a layout item without a widget, which is why the loops over the layout
    // test for null.
    m_formLayout->addStretch();
    // The new cards are shown now rather than on the layout's next turn, so
    // the form's height counts them, and the scroll area is asked to size the
    // form again: left alone it keeps the page's height and squeezes every
    // field flat instead of scrolling.
    if (m_form->isVisible()) {
        for (int i = 0; i < m_formLayout->count(); ++i) {
            if (QWidget* block = m_formLayout->itemAt(i)->widget())
                block->show();
        }
    }
    // Posted, not sent, so it is handled after the current code has returned; Qt takes ownership
    // of the event and deletes it.
    QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
}
