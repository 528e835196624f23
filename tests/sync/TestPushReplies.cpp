/*
 * Feeds literal JSON replies, exceptions and sale payloads to the PushReplies functions and checks
 * the ids, verdicts and Spanish texts that come back. The first tests pin how single values are
 * dug out of a reply, the next how a whole reply or a thrown error becomes a Verdict, and the last
 * how a sale's quantities are held against stock. No server or database takes part: stock levels
 * come in through lambdas, and the tests share no state, so they can run in any order. Texts are
 * compared whole, so rewording a message breaks its case here.
 */
#include "sync/PushReplies.h"

#include "backend/AuthError.h"
#include "backend/NetworkError.h"
#include "backend/ReplyFormatError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace PushReplies;

namespace {

// Text that does not parse, or whose root is not an object, gives an empty object without failing,
// so a typo in a case's JSON is tested as the reply {}.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

TEST(PushReplies, ServerIdAndInvoiceAreFoundWhereTheServerPutsThem)
{
    EXPECT_EQ(extractServerId(obj(R"({"id":15})")), 15);
    // A list under "data" is searched as well as the top level.
    EXPECT_EQ(extractServerId(obj(R"({"data":[{"id":16}]})")), 16);
    // The sale itself under "data", as a server answering with its record does.
    EXPECT_EQ(extractServerId(obj(R"({"success":true,"data":{"id":19,"invoice_no":"F-19"}})")), 19);
    EXPECT_EQ(extractServerId(obj(R"({"transaction_id":17})")), 17);
    // An id sent as text still counts: "18" is read as 18.
    EXPECT_EQ(extractServerId(obj(R"({"id":"18"})")), 18);
    EXPECT_EQ(extractServerId(obj("{}")), std::nullopt);

    EXPECT_EQ(extractInvoice(obj(R"({"invoice_no":1001})")), QStringLiteral("1001"));
    // Qt treats a null and an empty QString as equal, so this check does not tell one from the
    // other.
    EXPECT_EQ(extractInvoice(obj(R"({"invoice_no":""})")), QString());
    EXPECT_EQ(extractInvoice(obj(R"({"data":[{"invoice_no":"F-9"}]})")), QStringLiteral("F-9"));
    EXPECT_EQ(extractInvoice(obj(R"({"data":{"invoice_no":"F-9"}})")), QStringLiteral("F-9"));
}

TEST(PushReplies, ErrorsHiddenInSuccessfulReplies)
{
    const struct {
        const char* reply;
        // std::nullopt means no error was found, while a present but empty string means an error
        // that gave no text. A lone empty "message" is the latter; an empty error message beside
        // an id is the former.
        std::optional<QString> error;
    } cases[] = {
        {R"({"error":{"message":"Sin caja abierta"}})", QStringLiteral("Sin caja abierta")},
        {R"({"error":{"message":""},"id":3})", std::nullopt},
        {R"({"message":"Guardado","id":4})", std::nullopt},
        {R"({"message":"Algo pasó"})", QStringLiteral("Algo pasó")},
        {R"({"message":""})", QString()},
        {R"({"message":"ok","data":[{"id":5}]})", std::nullopt},
        {R"({"data":[{"id":5},{"error":{"message":7}}]})", QStringLiteral("7")},
        {R"({"message":"ok","id":1,"data":[{"error":{"message":"No hay stock"}}]})", QStringLiteral("No hay stock")},
    };
    // A bare "message" is an error only when no id comes with it, either at the top level or
    // inside "data". A filled "error" inside a "data" entry counts even when the reply also has an
    // id: the last row has id 1 and still yields "No hay stock".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(extractPushError(obj(c.reply)), c.error);
    }
}

TEST(PushReplies, EveryKindReadsRepliesAndFailuresTheSameWay)
{
    // These kinds are crossed with the replies below, so a reply belongs in that table only if its
    // verdict holds for all of them. The accepted reply therefore carries an id, which
    // repair_create needs before it counts as sent.
    const QStringList kinds{"sell",           "sell_update",     "expense_create", "expense_update",
                            "purchase_create", "repair_create",  "repair_update",  "repair_signature"};
    // 2xx replies: a refusal is a refusal whatever the kind.
    const struct {
        const char* reply;
        Verdict verdict;
        const char* text;
    } replies[] = {
        {R"({"success":false,"msg":"Falta el cliente"})", Verdict::refused, "Falta el cliente"},
        {R"({"success":"false","message":"Sucursal cerrada"})", Verdict::refused, "Sucursal cerrada"},
        {R"({"success":0})", Verdict::refused, "El servidor rechazó el envío sin dar motivo."},
        {R"({"error":{"message":"Sin permiso"},"id":3})", Verdict::refused, "Sin permiso"},
        {R"({"error":{"message":""},"msg":"Caja cerrada"})", Verdict::refused, "Caja cerrada"},
        {R"({"success":true,"id":41,"data":{"id":41}})", Verdict::sent, ""},
    };
    for (const QString& kind : kinds) {
        for (const auto& c : replies) {
            SCOPED_TRACE((kind + QStringLiteral(" ") + QString::fromUtf8(c.reply)).toStdString());
            const Reading reading = readReply(kind, obj(c.reply));
            EXPECT_EQ(reading.verdict, c.verdict);
            // Also pins that an accepted reply leaves the text empty.
            EXPECT_EQ(reading.text, QString::fromUtf8(c.text));
        }
    }
    // Shapes only some kinds give meaning to.
    EXPECT_EQ(readReply("sell", obj(R"({"message":"Caja cerrada"})")).verdict, Verdict::refused);
    // One failed entry refuses the whole reply, although the entry before it has id 5.
    EXPECT_EQ(readReply("sell", obj(R"({"data":[{"id":5},{"error":{"message":"No hay stock"}}]})")).text, "No hay stock");
    // The same shape that refuses a sale, a message and no id, is a success for a signature.
    EXPECT_EQ(readReply("repair_signature", obj(R"({"message":"Firma guardada"})")).verdict, Verdict::sent);
    // Without an id a creation is not known to have been stored, so it is neither sent nor
    // refused. An update, two lines down, passes with the message alone.
    EXPECT_EQ(readReply("repair_create", obj(R"({"msg":"Creada"})")).verdict, Verdict::unsure);
    EXPECT_EQ(readReply("repair_create", obj(R"({"data":{"id":88}})")).verdict, Verdict::sent);
    EXPECT_EQ(readReply("repair_update", obj(R"({"msg":"Actualizada"})")).verdict, Verdict::sent);

    // Failures, the same for every kind.
    const auto server = [](const char* text, int status) {
        AuthError error = AuthError::server(QString::fromUtf8(text));
        // The status must be set before make_exception_ptr, which copies the error: a later change
        // to the local object would not reach the copy.
        error.withReply(status, std::nullopt);
        return std::make_exception_ptr(error);
    };
    const struct {
        const char* name;
        std::exception_ptr error;
        Verdict verdict;
        // nullptr asks only for some non-empty text, whereas "" demands that the text be empty, as
        // in the 503 row.
        const char* text;
    } failures[] = {
        {"429", server("busy:429", 429), Verdict::busy,
         "El servidor está ocupado y no tomó el envío; se intentará más tarde."},
        // A 503 may come after the server stored the write: perhaps stored.
        {"503", server("busy:503", 503), Verdict::unsure, ""},
        {"422 naming no stock", server("El campo contacto es obligatorio", 422), Verdict::refused,
         "El campo contacto es obligatorio"},
        {"404", server("HTTP 404", 404), Verdict::refused, "HTTP 404"},
        {"500 naming stock", server("Producto fuera de inventario", 500), Verdict::refused, "Producto fuera de inventario"},
        // The request reached the server, or a gateway that gave up on it: perhaps stored.
        {"500", server("Error interno", 500), Verdict::unsure, "Error interno"},
        {"502 page", server("HTTP 502", 502), Verdict::unsure, "HTTP 502"},
        {"504 page", server("HTTP 504", 504), Verdict::unsure, "HTTP 504"},
        {"408", server("HTTP 408", 408), Verdict::failed, "HTTP 408"},
        {"refused session", std::make_exception_ptr(AuthError::invalidCredentials()), Verdict::failed, nullptr},
        {"time-out", std::make_exception_ptr(NetworkError(NetworkError::Kind::timedOut)), Verdict::unsure, nullptr},
        {"dropped", std::make_exception_ptr(NetworkError(NetworkError::Kind::connectionClosed)), Verdict::unsure, nullptr},
        {"unreadable 2xx", std::make_exception_ptr(ReplyFormatError("x")), Verdict::unsure, nullptr},
        {"no connection", std::make_exception_ptr(NetworkError(NetworkError::Kind::connectionRefused)), Verdict::failed,
         nullptr},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        // No kind is passed here. The verdict comes from the exception alone, and for status 500
        // from its text too: naming stock makes it refused, "Error interno" leaves it unsure.
        const Reading reading = readFailure(c.error);
        EXPECT_EQ(reading.verdict, c.verdict);
        if (c.text) {
            EXPECT_EQ(reading.text, QString::fromUtf8(c.text));
        } else {
            EXPECT_FALSE(reading.text.isEmpty());
        }
    }
}

TEST(PushReplies, StockErrorTexts)
{
    // Matching ignores case and takes Spanish and English phrases as well as the field name
    // qty_available.
    for (const char* yes : {"Producto FUERA DE INVENTARIO", "Out Of Stock", "insufficient quantity", "qty_available < 1",
                            "NO HAY STOCK", "El stock del inventario no alcanza"}) {
        EXPECT_TRUE(isStockError(QString::fromUtf8(yes))) << yes;
    }
    // The word "stock" alone is not enough: "stock bajo" must not match.
    for (const char* no : {"stock bajo", "Firma local inválida", "HTTP 500"}) {
        EXPECT_FALSE(isStockError(QString::fromUtf8(no))) << no;
    }
}

TEST(PushReplies, RepairJobSheetOfASale)
{
    EXPECT_EQ(dbRepairID(obj(R"({"repair_job_sheet_id":9})")), 9);
    // The search goes past a sale without the field to the next one, and reads the text "12" as a
    // number.
    EXPECT_EQ(dbRepairID(obj(R"({"sells":[{"invoice_no":"A"},{"repair_job_sheet_id":"12"}]})")), 12);
    EXPECT_EQ(dbRepairID(obj(R"({"sells":[{}]})")), std::nullopt);
}

TEST(PushReplies, QuantityFormat)
{
    EXPECT_EQ(qtyFmt(3), QStringLiteral("3"));
    EXPECT_EQ(qtyFmt(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(qtyFmt(1.234), QStringLiteral("1.23"));
    EXPECT_EQ(qtyFmt(2.0), QStringLiteral("2"));
    // 0.125 is exact in binary, so this is a true tie; rounding half up would give 0.13.
    EXPECT_EQ(qtyFmt(0.125), QStringLiteral("0.12")); // half to even
}

TEST(PushReplies, StockCheckMessagesAndTolerance)
{
    auto cable = [](double qty) {
        // qty is captured by value because this lambda outlives the call to cable that made it.
        return [qty](std::int64_t variation) -> std::optional<StockItem> {
            if (variation == 5) {
                return StockItem{QStringLiteral("Cable"), qty, true};
            }
            // With the last field false the quantity is ignored: 9 are ordered below against 0 and
            // no message results.
            if (variation == 6) {
                return StockItem{QStringLiteral("Servicio"), 0, false};
            }
            // An unknown variation, such as 77 below, does not block the sale either.
            return std::nullopt;
        };
    };
    const QJsonObject sale =
        obj(R"({"sells":[{"invoice_no":"F-1","products":[{"variation_id":5,"quantity":3},{"variation_id":6,"quantity":9},{"variation_id":77,"quantity":9}]}]})");
    EXPECT_EQ(stockBlockReason(sale, cable(1)),
              QStringLiteral("Factura F-1: Cable fuera de inventario (disponible 1, pedido 3). Debe registrar una "
                             "compra y reponer stock."));
    // A shortfall of 0.0001 against the 3 ordered is within the tolerance, so rounding noise does
    // not hold back a sale.
    EXPECT_EQ(stockBlockReason(sale, cable(2.9999)), std::nullopt);

    const QJsonObject two =
        obj(R"({"sells":[{"products":[{"variation_id":5,"quantity":"1.25"}]},{"invoice_no":7,"products":[{"variation_id":5,"quantity":2}]}]})");
    // Each sale is held against the same 0.5, and their messages are joined by a space. A sale
    // without a number is called "offline", and the quantity "1.25" is read from text.
    EXPECT_EQ(stockBlockReason(two, cable(0.5)),
              QStringLiteral("Factura offline: Cable fuera de inventario (disponible 0.5, pedido 1.25). Debe registrar "
                             "una compra y reponer stock. Factura 7: Cable fuera de inventario (disponible 0.5, pedido "
                             "2). Debe registrar una compra y reponer stock."));
    // A payload without "sells" is one sale.
    EXPECT_TRUE(stockBlockReason(obj(R"({"products":[{"variation_id":5,"quantity":2}]})"), cable(1)).has_value());
}

TEST(PushReplies, StockCheckCountsTheSalesOwnDeductionOnce)
{
    // The last unit was sold offline: storing the sale took the catalogue to 0.
    auto lookup = [](std::int64_t) -> std::optional<StockItem> { return StockItem{QStringLiteral("Cable"), 0, true}; };
    // Gives the units this sale has already taken out of the catalogue, which are added back
    // before comparing: 0 + 1 covers the 1 ordered.
    auto own = [](std::int64_t variation) { return variation == 5 ? 1.0 : 0.0; };
    const QJsonObject lastUnit = obj(R"({"sells":[{"invoice_no":"F-2","products":[{"variation_id":5,"quantity":1}]}]})");
    EXPECT_EQ(stockBlockReason(lastUnit, lookup, own), std::nullopt);
    // Two units sold with one in stock: the catalogue went to -1.
    auto short1 = [](std::int64_t) -> std::optional<StockItem> { return StockItem{QStringLiteral("Cable"), -1, true}; };
    auto own2 = [](std::int64_t) { return 2.0; };
    const QJsonObject twoUnits = obj(R"({"sells":[{"invoice_no":"F-2","products":[{"variation_id":5,"quantity":2}]}]})");
    // -1 + 2 leaves 1 available for the 2 ordered, so the sale is blocked, and the message shows
    // that 1, not the catalogue's -1.
    EXPECT_EQ(stockBlockReason(twoUnits, short1, own2),
              QStringLiteral("Factura F-2: Cable fuera de inventario (disponible 1, pedido 2). Debe registrar una "
                             "compra y reponer stock."));
}
