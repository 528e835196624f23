#pragma once

#include "printing/InvoiceSale.h"
#include "ui/OrbelSheet.h"

#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;

// The sheet that has the server send one sale's invoice to its customer
// (WhatsApp and/or e-mail, the business's "new sale" template), or takes
// it as a PDF to save or share. Window-modal over the invoice pane.
class InvoiceSendView : public OrbelSheet
{
    Q_OBJECT
public:
    InvoiceSendView(const InvoiceSale& sale, const std::optional<QJsonObject>& detail, const std::optional<QString>& token,
                    QWidget* parent = nullptr);
    ~InvoiceSendView() override;

    // The customer's e-mail from the record at hand (empty when none).
    QString email() const;
    bool sendMeta() const { return m_sendMeta; }
    void setSendMeta(bool on);
    bool sendEmail() const { return m_sendEmail; }
    void setSendEmail(bool on);
    bool sending() const { return m_sending; }
    QString resultText() const { return m_resultText; }
    bool resultOK() const { return m_resultOK; }
    QString preview() const { return m_preview; }

    QCoro::Task<> send();
    // Exports the PDF, then shares it (the desktop's mail program with the
    // file attached) or asks where to save it.
    void exportPDF(bool share);
    // Copies a PDF over `target` in one step: the old file stays whole when
    // the copy fails. Returns the error text, empty on success.
    static QString savePdfAs(const QString& source, const QString& target);

    // Test hooks: the save dialog's answer (empty: cancel) and the share
    // launcher (false: no mail program, the save dialog follows).
    static void setSaveNameProvider(std::function<QString(const QString& suggested)> provider);
    static void setShareLauncher(std::function<bool(const QString& path)> launcher);

Q_SIGNALS:
    void exportFinished();

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    QAbstractButton* channelCard(const QString& title, const QString& subtitle, const QString& symbol, const QColor& color,
                                 bool* flag, const QString& name);
    void saveWithDialog(const QString& path);
    void setResult(bool ok, const QString& text, const QString& preview = {});

    InvoiceSale m_sale;
    std::optional<QJsonObject> m_detail;
    std::optional<QString> m_token;
    bool m_sendMeta = true;
    bool m_sendEmail = false;
    bool m_sending = false;
    QString m_resultText;
    bool m_resultOK = false;
    QString m_preview;
    QAbstractButton* m_metaCard = nullptr;
    QAbstractButton* m_emailCard = nullptr;
    QPushButton* m_send = nullptr;
    QWidget* m_resultBox = nullptr;
    QLabel* m_resultLabel = nullptr;
    QLabel* m_previewLabel = nullptr;
    QLabel* m_offline = nullptr;
};
