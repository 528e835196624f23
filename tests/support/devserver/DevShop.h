#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace orbel::test {
class CounterShop;
class FakeBackend;
}

namespace orbel::dev {

// A small seeded shop served by FakeBackend: two locations, taxes, a
// catalogue with variable products, contacts, a year of sales, expense
// lists, and the pairing and sign-in calls. Pairings are approved
// automatically after `approveAfterMs` (negative: only by approvePending()).
// Tokens it issued are accepted; any other token gets 401, so a session of
// an earlier run signs out cleanly.
class DevShop : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString username = QStringLiteral("cajero");
        QString password = QStringLiteral("demo-1234");
        QString confirmCode = QStringLiteral("482913");
        int approveAfterMs = 1500;
        // The day the year of sales ends on.
        QDate today = QDate::currentDate();
    };

    DevShop(orbel::test::FakeBackend& server, Options options, QObject* parent = nullptr);
    ~DevShop() override;

    // The access code a user pastes: Base64 of the pairing JSON.
    QString accessCode() const;
    // The same JSON without the confirmation code: a direct password sign-in.
    QString directAccessCode() const;
    // Approves every waiting pairing now; returns how many.
    int approvePending();
    int pendingCount() const;
    const Options& options() const { return m_options; }

    // A repair sale whose record carries a USB examination ("usb_exam") and
    // the examination block in its comment; listed first among the sales.
    static QJsonObject repairSale(const QDate& day);

    static constexpr int productCount = 40;
    static constexpr int contactCount = 30;

Q_SIGNALS:
    void pairingRequested(const QString& pairingId, const QString& deviceName);
    void pairingApproved(const QString& pairingId);
    void signedIn(const QString& username);

private:
    void serveSession();
    void servePairing();
    void serveCatalogue();
    // The counter's routes (settings, references, sales, Yappy, repair),
    // over this shop's catalogue, contacts and history.
    void serveCounter();
    QString issueToken();
    bool tokenKnown(const QString& token) const;

    orbel::test::FakeBackend& m_server;
    Options m_options;
    QHash<QString, QDateTime> m_pending;   // pairing id -> when it was asked for
    QHash<QString, QString> m_approved;    // pairing id -> token
    QSet<QString> m_tokens;
    int m_nextPairing = 1;
    std::unique_ptr<orbel::test::CounterShop> m_counter;
};

} // namespace orbel::dev
