#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class AuthSession;
class CounterController;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class RepairPayButton;
class RepairPopover;
class RepairCustomerModel;
struct POSCustomer;

// The customer picker of a job sheet: a search field bound to a POS
// controller's customer query. Each edit lists the local matches at once and,
// once the text rests 140 ms, the controller's search (local and server);
// a click on a result makes it the chosen contact. "Nuevo" and, for a real
// (not walk-in) customer, "Editar" ask the caller. The results popover never
// takes the keyboard; a pick's own change of the query is not an edit.
class RepairCustomerSearch : public QWidget
{
    Q_OBJECT
public:
    using TokenProvider = std::function<std::optional<QString>()>;

    // `controller` must outlive the control (the editor's own, not the counter's).
    RepairCustomerSearch(CounterController& controller, qint64 contact, TokenProvider token, std::function<void()> onNew,
                         std::function<void()> onEdit, QWidget* parent = nullptr);
    ~RepairCustomerSearch() override;

    static constexpr int debounceMs = 140;
    static constexpr int localLimit = 80;

    qint64 contact() const { return m_contact; }
    void setContact(qint64 id);
    bool isOpen() const { return m_open; }
    bool canEditCurrent() const;
    // Recomputes the results for the current text: local at once, the
    // controller's search after the pause.
    void refresh();
    void pick(const POSCustomer& customer);

    QLineEdit* field() const { return m_field; }
    RepairPopover* popover() const { return m_popover; }
    // The header's count of listed results.
    QString countText() const;

Q_SIGNALS:
    void contactChanged(qint64 id);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void controllerChanged();
    void setOpen(bool open);
    void refreshResults();
    // As tall as the header and the rows, up to a most: no empty band under
    // the last customer.
    int fittedPopoverHeight() const;
    void runSearch();

    CounterController& m_controller;
    qint64 m_contact = 0;
    TokenProvider m_token;
    std::function<void()> m_onNew;
    std::function<void()> m_onEdit;
    bool m_open = false;
    bool m_picking = false;
    bool m_appeared = false;
    QString m_seenQuery;
    QTimer m_debounce;
    QLineEdit* m_field = nullptr;
    RepairPayButton* m_editButton = nullptr;
    RepairPopover* m_popover = nullptr;
    QLabel* m_count = nullptr;
    QStackedWidget* m_pages = nullptr;
    QListView* m_list = nullptr;
    RepairCustomerModel* m_model = nullptr;
};
