// The job sheet wizard's pages: how each step's cards and fields are laid
// out and which controller value each edit writes. What they show follows
// the controller in RepairEditorView.cpp.
#include "repair/RepairEditorView.h"

#include "backend/AuthSession.h"
#include "core/DisplayFormat.h"
#include "photos/MobilePhotoUploadPanel.h"
#include "repair/OrbelRepairSelect.h"
#include "repair/RepairCustomerSearch.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairExamStep.h"
#include "repair/RepairSecretField.h"
#include "repair/RepairTagField.h"
#include "repair/RepairWizardLook.h"
#include "ui/OrbelLineEdit.h"
#include "ui/L10n.h"
#include "ui/OrbelCalendarField.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace RepairWizardLook;

namespace {

// A secret typed at intake, hidden unless the eye is pressed (the edit
// sheet's field, so both hide and show it alike).
QLineEdit* secretField(const QString& placeholder, const char* name, const char* revealName, QWidget* parent)
{
    auto* edit = new RepairSecretField(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    edit->revealAction()->setObjectName(QString::fromLatin1(revealName));
    return edit;
}

// A step's page: a bare column the step's cards stack in.
QWidget* stepPage(const QString& name, QVBoxLayout*& column, int spacing = -1)
{
    // The page has no parent yet, so whoever receives it has to place it in a layout or stack that
    // takes it over. Its column belongs to the page and comes back through the reference for the
    // caller to fill.
    auto* page = new QWidget;
    page->setObjectName(name);
    column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    // A negative spacing leaves the style's own gap between cards. The customer page uses that,
    // while the other callers pass 14.
    if (spacing >= 0)
        column->setSpacing(spacing);
    return page;
}

} // namespace

QAbstractButton* RepairEditorView::serviceButton(const QString& title, const QString& value, const QString& icon,
                                                 QWidget* parent)
{
    auto* button = new ChipButton(title, icon, true, parent);
    // The same value ends the object name, as in serviceButton_pick_up, is kept as a property and
    // is what the controller receives, so the three stay in step.
    button->setObjectName(QStringLiteral("serviceButton_") + value);
    button->setProperty("value", value);
    // clicked comes from a press, not from setChecked, so marking the current service from code
    // does not write it back. value is captured by copy because the slot runs after this call has
    // returned.
    connect(button, &QAbstractButton::clicked, this, [this, value] { m_controller->setService(value); });
    return button;
}

// Lays out the branch, customer, service type and address in one card. The fields are kept in
// members for the view, and edits go straight to the controller's setters.
QWidget* RepairEditorView::buildCustomerPage()
{
    QVBoxLayout* column = nullptr;
    auto* page = stepPage(QStringLiteral("customerPage"), column);

    auto* content = new QVBoxLayout;
    content->setSpacing(12);
    QGridLayout* top = fieldGrid(3);
    m_location = new OrbelRepairSelect(L10n::t(QStringLiteral("common.choose")), 0, {}, QStringLiteral("building.2"));
    m_location->setObjectName(QStringLiteral("locationSelect"));
    connect(m_location, &OrbelRepairSelect::selectionChanged, this,
            [this](qint64 id) { m_controller->setLocation(id); });
    // Both cells start at the row's top, so "Sucursal" and "Cliente" share a line.
    top->addWidget(labelledField(L10n::t(QStringLiteral("rw.branch")), m_location, page), 0, 0, Qt::AlignTop);
    // Guards the token callback, which the search can call later on: if the session is gone by
    // then, it gets no token. The token is asked for on each call, so a renewed one is picked up.
    QPointer<AuthSession> session = &m_session;
    m_customer = new RepairCustomerSearch(
        m_controller->customerController(), m_controller->contact(),
        [session]() -> std::optional<QString> { return session ? session->accessToken() : std::nullopt; },
        [this] { m_controller->newContact(); }, [this] { m_controller->editContact(); }, page);
    m_customer->setObjectName(QStringLiteral("customerSearch"));
    // One of two directions: a pick made in the search goes to the controller here, while a
    // customer selected by the controller comes in through the next connection.
    connect(m_customer, &RepairCustomerSearch::contactChanged, this,
            [this](qint64 id) { m_controller->setContact(id); });
    // A customer chosen elsewhere (the default one, a saved contact) is
    // picked through the selector, so its list does not open for it.
    connect(m_controller, &RepairEditorController::contactSelected, m_customer,
            [this](const POSCustomer& customer) { m_customer->pick(customer); });
    // Captioned as the branch select is, so the two stand level.
    top->addWidget(labelledField(L10n::t(QStringLiteral("rw.cs.customer")), m_customer, page), 0, 1, 1, 2, Qt::AlignTop);
    content->addLayout(top);

    content->addWidget(captionLabel(L10n::t(QStringLiteral("rw.serviceType")), page));
    auto* services = new QHBoxLayout;
    services->setSpacing(10);
    // Each row holds the caption's translation key, the value given to setService and the icon
    // name. Their order is the order on screen and in m_serviceButtons.
    const std::tuple<const char*, const char*, const char*> kinds[] = {
        {"rw.svc.carryIn", "carry_in", "storefront"}, {"rw.svc.pickUp", "pick_up", "car"}, {"rw.svc.onSite", "on_site", "house"}};
    for (const auto& [title, value, icon] : kinds) {
        QAbstractButton* b = serviceButton(L10n::t(QString::fromLatin1(title)), QString::fromLatin1(value), QString::fromLatin1(icon), page);
        services->addWidget(b);
        m_serviceButtons.append(b);
    }
    content->addLayout(services);
    m_address = new QLineEdit;
    m_address->setObjectName(QStringLiteral("addressField"));
    m_address->setPlaceholderText(L10n::t(QStringLiteral("rw.addressHint")));
    // textEdited fires for the user's typing and not for setText, so filling the field from code
    // does not come back as an edit. The other line edits on these pages are connected the same
    // way.
    connect(m_address, &QLineEdit::textEdited, this, [this](const QString& t) { m_controller->setAddress(t); });
    m_addressField = labelledField(L10n::t(QStringLiteral("rw.address")), m_address, page);
    content->addWidget(m_addressField);

    column->addWidget(sectionCard(L10n::t(QStringLiteral("rw.customerCard")), QStringLiteral("person.2.fill"), content,
                              page, "customerCard"));
    // Takes up the spare height, so the card stays at the top instead of stretching.
    column->addStretch(1);
    return page;
}

// Two cards: the serial with the brand, device type and model selects, then the inspection
// checklist. The selects pass on an option's id, not its text.
QWidget* RepairEditorView::buildDevicePage()
{
    QVBoxLayout* column = nullptr;
    auto* page = stepPage(QStringLiteral("devicePage"), column, 14);

    auto* ident = new QVBoxLayout;
    ident->setSpacing(12);
    // The program's field, in the interface's font: a monospace face
    // stretched the Arabic hint and stood taller than the selects beside it.
    m_serial = new OrbelLineEdit;
    m_serial->setObjectName(QStringLiteral("serialField"));
    m_serial->setPlaceholderText(L10n::t(QStringLiteral("rw.serialHint")));
    connect(m_serial, &QLineEdit::textEdited, this, [this](const QString& t) { m_controller->setSerial(t); });
    ident->addWidget(labelledField(L10n::t(QStringLiteral("rw.serial")), m_serial, page));
    QGridLayout* selects = fieldGrid(3);
    m_brand = new OrbelRepairSelect(L10n::t(QStringLiteral("rw.noBrand")), 0, {}, QStringLiteral("tag"));
    m_brand->setObjectName(QStringLiteral("brandSelect"));
    connect(m_brand, &OrbelRepairSelect::selectionChanged, this, [this](qint64 id) { m_controller->setBrand(id); });
    m_device = new OrbelRepairSelect(L10n::t(QStringLiteral("common.choose")), 0, {}, QStringLiteral("desktopcomputer"));
    m_device->setObjectName(QStringLiteral("deviceSelect"));
    connect(m_device, &OrbelRepairSelect::selectionChanged, this, [this](qint64 id) { m_controller->setDevice(id); });
    m_model = new OrbelRepairSelect(L10n::t(QStringLiteral("common.choose")), 0, {}, QStringLiteral("square.stack.3d.up"));
    m_model->setObjectName(QStringLiteral("modelSelect"));
    connect(m_model, &OrbelRepairSelect::selectionChanged, this, [this](qint64 id) { m_controller->setModel(id); });
    selects->addWidget(labelledField(L10n::t(QStringLiteral("rw.brand")), m_brand, page), 0, 0);
    selects->addWidget(labelledField(L10n::t(QStringLiteral("rw.deviceType")), m_device, page), 0, 1);
    selects->addWidget(labelledField(L10n::t(QStringLiteral("rw.model")), m_model, page), 0, 2);
    ident->addLayout(selects);
    column->addWidget(sectionCard(L10n::t(QStringLiteral("rw.identCard")), QStringLiteral("iphone"), ident, page,
                              "identificationCard"));

    // Left empty here: only the box is built, and it is kept in a member so that checklist rows
    // can be added to it later.
    m_checklistBox = new QVBoxLayout;
    m_checklistBox->setSpacing(10);
    column->addWidget(sectionCard(L10n::t(QStringLiteral("rw.inspection")), QStringLiteral("checklist"), m_checklistBox, page,
                              "inspectionCard"));
    column->addStretch(1);
    return page;
}

QWidget* RepairEditorView::buildExamPage(QWidget* parent)
{
    // This step has its own class. Both pointers are dereferenced, so the controller and
    // m_examWork have to exist before the page is built. The parent is passed on, whereas the
    // other pages here start without one.
    return new RepairExamStep(*m_controller, *m_examWork, parent);
}

// Two cards: tag fields for defects, condition and configuration, then the password and the
// pattern. Each field reports to a controller setter of its own.
QWidget* RepairEditorView::buildDiagnosisPage()
{
    QVBoxLayout* column = nullptr;
    auto* page = stepPage(QStringLiteral("diagnosisPage"), column, 14);

    auto* diagnosis = new QVBoxLayout;
    diagnosis->setSpacing(12);
    m_defects = new RepairTagField(QString(), {}, L10n::t(QStringLiteral("rw.defectsHint")), 100);
    m_defects->setObjectName(QStringLiteral("defectsField"));
    connect(m_defects, &RepairTagField::textChanged, this, [this](const QString& t) { m_controller->setDefects(t); });
    m_condition =
        new RepairTagField(QString(), {}, L10n::t(QStringLiteral("rw.conditionHint")), 88);
    m_condition->setObjectName(QStringLiteral("conditionField"));
    connect(m_condition, &RepairTagField::textChanged, this,
            [this](const QString& t) { m_controller->setCondition(t); });
    m_configuration =
        new RepairTagField(QString(), {}, L10n::t(QStringLiteral("rw.configHint")), 88);
    m_configuration->setObjectName(QStringLiteral("configurationField"));
    connect(m_configuration, &RepairTagField::textChanged, this,
            [this](const QString& t) { m_controller->setConfiguration(t); });
    diagnosis->addWidget(labelledField(L10n::t(QStringLiteral("rw.defects")), m_defects, page));
    diagnosis->addWidget(labelledField(L10n::t(QStringLiteral("rw.condition")), m_condition, page));
    diagnosis->addWidget(labelledField(L10n::t(QStringLiteral("rw.config")), m_configuration, page));
    column->addWidget(sectionCard(L10n::t(QStringLiteral("rw.diagCard")), QStringLiteral("stethoscope"), diagnosis, page,
                              "diagnosisCard"));

    QGridLayout* security = fieldGrid(2);
    // The password and the pattern are handed over as typed, without trimming, because a blank at
    // either end can be part of a secret.
    m_password = secretField(L10n::t(QStringLiteral("common.optional")), "passwordField", "passwordReveal", page);
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString& t) { m_controller->setPassword(t); });
    m_pattern = secretField(L10n::t(QStringLiteral("rw.patternHint")), "patternField", "patternReveal", page);
    connect(m_pattern, &QLineEdit::textEdited, this, [this](const QString& t) { m_controller->setPattern(t); });
    security->addWidget(labelledField(L10n::t(QStringLiteral("rw.password")), m_password, page), 0, 0);
    security->addWidget(labelledField(L10n::t(QStringLiteral("rw.pattern")), m_pattern, page), 0, 1);
    column->addWidget(sectionCard(L10n::t(QStringLiteral("rw.securityCard")), QStringLiteral("lock.shield"), security,
                              page, "securityCard"));
    column->addStretch(1);
    return page;
}

// Puts the status, delivery date, cost and technician in one row, then stacks the comment, the
// photo panel and five custom fields below.
QWidget* RepairEditorView::buildDeliveryPage()
{
    QVBoxLayout* column = nullptr;
    auto* page = stepPage(QStringLiteral("deliveryPage"), column, 14);

    auto* state = new QVBoxLayout;
    state->setSpacing(12);
    QGridLayout* cells = fieldGrid(4);
    m_status = new OrbelRepairSelect(L10n::t(QStringLiteral("common.choose")), 0, {}, QStringLiteral("flag"));
    m_status->setObjectName(QStringLiteral("statusSelect"));
    connect(m_status, &OrbelRepairSelect::selectionChanged, this, [this](qint64 id) { m_controller->setStatus(id); });
    // Captioned like its neighbours and as tall, so the row stays level.
    m_delivery = new OrbelCalendarField(QString(), m_controller->delivery(), true, page);
    m_delivery->setObjectName(QStringLiteral("deliveryField"));
    m_delivery->setCompact(true);
    // Connected after the starting date went in through the constructor, so building the page does
    // not send that date back to the controller as an edit.
    connect(m_delivery, &OrbelCalendarField::dateChanged, this,
            [this](const QDateTime& when) { m_controller->setDelivery(when); });
    m_cost = new OrbelLineEdit;
    m_cost->setObjectName(QStringLiteral("costField"));
    m_cost->setPlaceholderText(QStringLiteral("0.00"));
    connect(m_cost, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Empty is no cost; a text the reader refuses, or a cost below 0, is
        // kept as no number, which the save refuses with its reason.
        const std::optional<double> typed = DisplayFormat::parseAmount(t);
        // The empty test looks at the trimmed text, so a field holding only spaces counts as 0
        // too. A text that parseAmount refuses becomes NaN rather than 0, which would pass for a
        // real cost of nothing.
        const double cost = t.trimmed().isEmpty() ? 0.0 : typed.value_or(qQNaN());
        // A typed -5 becomes NaN here. NaN < 0 is false, so a text refused above goes through this
        // line unchanged.
        m_controller->setCost(cost < 0 ? qQNaN() : cost);
    });
    m_tech = new OrbelRepairSelect(L10n::t(QStringLiteral("rw.unassigned")), 0, {}, QStringLiteral("person.badge.key"));
    m_tech->setObjectName(QStringLiteral("techSelect"));
    connect(m_tech, &OrbelRepairSelect::selectionChanged, this, [this](qint64 id) { m_controller->setTech(id); });
    cells->addWidget(labelledField(L10n::t(QStringLiteral("rw.status")), m_status, page), 0, 0);
    cells->addWidget(labelledField(L10n::t(QStringLiteral("rw.deliveryDate")), m_delivery, page), 0, 1);
    cells->addWidget(labelledField(L10n::t(QStringLiteral("rw.cost")), m_cost, page), 0, 2);
    cells->addWidget(labelledField(L10n::t(QStringLiteral("rw.tech")), m_tech, page), 0, 3);
    state->addLayout(cells);
    // In the diagnosis boxes' rounded box, without their "@" suggestions.
    auto* comment = new RepairTagField(QString(), {}, QString(), 88);
    comment->setObjectName(QStringLiteral("commentField"));
    comment->setSuggesting(false);
    // m_comment is the editor inside the tag field, not the field itself: the connection below
    // listens to the editor, while the layout takes the field as a whole.
    m_comment = comment->editor();
    // Tab moves on to the next field instead of putting a tab into the comment.
    m_comment->setTabChangesFocus(true);
    connect(m_comment, &QPlainTextEdit::textChanged, this, [this] {
        // This editor signals textChanged for text set by code as well, unlike textEdited.
        // m_refreshing has to be set while the view fills the comment, or the fill would be
        // written back to the controller.
        if (!m_refreshing)
            m_controller->setComment(m_comment->toPlainText());
    });
    state->addWidget(labelledField(L10n::t(QStringLiteral("rw.comment")), comment, page));
    column->addWidget(sectionCard(L10n::t(QStringLiteral("rw.deliveryCard")), QStringLiteral("calendar.badge.clock"),
                              state, page, "deliveryCard"));

    // The bridge and the session id are read while this page is built, so the controller must have
    // both ready by then.
    auto* photos = new MobilePhotoUploadPanel(m_controller->photoBridge(), m_controller->photoSessionID(),
                                              QStringLiteral("repair"), false, page);
    photos->setObjectName(QStringLiteral("photoPanel"));
    column->addWidget(photos);

    QGridLayout* customs = fieldGrid(3);
    // Indexes 0 to 4 fill a grid three wide: i = 3 lands in row 1, column 0, and i = 4 in row 1,
    // column 1.
    for (int i = 0; i < 5; ++i) {
        auto* edit = new QLineEdit;
        // Names and captions count from 1, the controller from 0: customField1 writes through
        // setCustom(0, t).
        edit->setObjectName(QStringLiteral("customField%1").arg(i + 1));
        // i is captured by value, since a reference would be left dangling once the loop ends.
        connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& t) { m_controller->setCustom(i, t); });
        customs->addWidget(labelledField(L10n::t(QStringLiteral("rw.customField")).arg(i + 1), edit, page), i / 3, i % 3);
        // Appended in loop order, so a field's position in m_custom equals the index given to
        // setCustom.
        m_custom.append(edit);
    }
    column->addWidget(sectionCard(L10n::t(QStringLiteral("rw.customCard")), QStringLiteral("square.grid.2x2"), customs, page,
                              "customCard"));
    column->addStretch(1);
    return page;
}
