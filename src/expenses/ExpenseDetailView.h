#pragma once

#include "expenses/ExpensesController.h"

#include <QScrollArea>

class QVBoxLayout;
class RepairPhotoLightbox;

// The read-only detail of one expense: header with "Editar", four figure
// tiles, information cards, notes, payments and attachments, whose tiles
// open a full-window preview. Everything is computed from the record, its
// dictionary and the local uploads.
class ExpenseDetailView : public QScrollArea
{
    Q_OBJECT
public:
    ExpenseDetailView(const RemoteExpense& row, const QJsonObject& raw, QWidget* parent = nullptr);

    // The same expense with fresher data (keeps the view).
    void setExpense(const RemoteExpense& row, const QJsonObject& raw);
    qint64 expenseId() const { return m_row.id; }
    // The attachment shown large (server media first, then local uploads).
    std::optional<int> previewIndex() const;
    void openPreview(int position);
    RepairPhotoLightbox* preview() const { return m_preview; }

    // ---- texts of the cards ----
    static QString personName(const QJsonValue& value);
    static QString addedBy(const QJsonObject& raw);
    static QString recurText(const QJsonObject& raw);
    static QString paymentMethod(const QJsonObject& line);
    static QString statusWord(const QString& status);
    // The address a server attachment tile may load: web addresses and
    // server-relative paths only; anything that names a local file gives none.
    static std::optional<QString> serverImageAddress(const QString& url);
    // The value shown by a card row or tile ("—" when empty).
    static QString shown(const QString& value);

Q_SIGNALS:
    void editRequested();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();

    RemoteExpense m_row;
    QJsonObject m_raw;
    QWidget* m_page = nullptr;
    RepairPhotoLightbox* m_preview = nullptr;
};
