#pragma once

#include "printing/InvoiceSale.h"

#include <QJsonObject>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class AppNav;
class AuthSession;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;

// The right pane of the sales section: the selected sale drawn as a sheet
// of paper (a sales invoice, or a repair order for a repair sale) under a
// header bar with its payment state and document actions; a hint when no
// sale is selected.
class InvoicePaperView : public QWidget
{
    Q_OBJECT
public:
    InvoicePaperView(AuthSession& session, AppNav& nav, QWidget* parent = nullptr);
    ~InvoicePaperView() override;

    void setDocument(const std::optional<QJsonObject>& detail, const std::optional<InvoiceSale>& sale,
                     const std::optional<QString>& token);

    // The record drawn on the paper: the detail, else the sale's raw record.
    QJsonObject sourceRecord() const;
    // The record the document actions work on: the detail when it is the
    // selected sale's, else the sale's raw record.
    std::optional<QJsonObject> liveDetail() const;

    // ---- rules shared with the editor and tested on their own ----
    // Whether a payment entry is change given back ("is_return" 1, true, "yes").
    static bool isReturnPayment(const QJsonObject& entry);
    // A server date as a Spanish display date ("5 mar 2024, 2:30 p. m.").
    static QString prettyDate(const QString& text);
    // The sum of the payments received (change given back left out).
    static double paidOf(const QJsonObject& record);
    // "Pagada", "Parcial", "Pendiente" in the chosen language, the status
    // itself, or "—".
    static QString payLabel(const QString& payRaw);
    // "Cotización", "Borrador" or "Final", in the chosen language.
    static QString statusLabel(const QJsonObject& record);

    // Which actions show and which are enabled, for the current sale and user.
    struct Actions {
        bool editShown = false, editEnabled = false;
        bool payShown = false, payEnabled = false;
        bool sendEnabled = false;
        bool printEnabled = true;
    };
    Actions actions() const;

    // Document actions (the header's buttons call these).
    void print();
    QCoro::Task<> openEditor();
    void openSend();
    QCoro::Task<> openInPOS();

    // The notice over the paper ("Guardado local. ..."), empty when none.
    QString banner() const { return m_banner; }

Q_SIGNALS:
    // The payments editor saved the sale; the record is its new detail.
    void saved(const QJsonObject& record);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* buildHeader(const QJsonObject& source);
    QWidget* buildPaper(const QJsonObject& source);
    QWidget* buildRepairBlock(const QJsonObject& source, QWidget* paper);
    QString payRaw(const QJsonObject& source) const;

    AuthSession& m_session;
    AppNav& m_nav;
    std::optional<QJsonObject> m_detail;
    std::optional<InvoiceSale> m_sale;
    std::optional<QString> m_token;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyStatus = nullptr;
    QWidget* m_document = nullptr;
    QVBoxLayout* m_documentLayout = nullptr;
    void buildActions();
    QHBoxLayout* m_actionsRow = nullptr;
    bool m_printing = false;
    bool m_openingInPOS = false;
    bool m_exporting = false;
    QString m_banner;
    bool m_showAllInspection = false;
    int m_appliedDark = -1;
};
