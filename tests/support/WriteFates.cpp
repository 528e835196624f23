/*
 * Turns the fate chosen for a write into the reply the client hears, and tells separately whether
 * the write is kept on arrival, so that a fake server can store a record and still answer with a
 * failure.
 */
#include "support/WriteFates.h"

#include <QJsonArray>

namespace orbel::test {

FakeBackend::Reply gatewayPage(int status)
{
    const QByteArray title = status == 504 ? "504 Gateway Time-out" : "502 Bad Gateway";
    return FakeBackend::Reply::raw("<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" + title
                                       + "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
                                   status, "text/html");
}

FakeBackend::Reply replyFor(WriteFate fate, const FakeBackend::Reply& stored, const QString& refusal)
{
    switch (fate) {
    case WriteFate::answer:
        return stored;
    case WriteFate::dropReply:
    case WriteFate::storedLate:
        // To the client both fates are the same lost connection; storedAtOnce() is what tells them
        // apart.
        return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
    case WriteFate::gateway502:
        return gatewayPage(502);
    case WriteFate::gateway504:
        return gatewayPage(504);
    case WriteFate::refuseIn200:
        // The refusal sits in the list item the client reads the record from.
        return FakeBackend::Reply::json(
            QJsonObject{{"data", QJsonArray{QJsonObject{{"success", false}, {"msg", refusal}}}}});
    }
    // The switch returns for each enumerator, so this is reached only with a value outside them.
    return stored;
}

bool storedAtOnce(WriteFate fate)
{
    return fate != WriteFate::storedLate && fate != WriteFate::refuseIn200;
}

} // namespace orbel::test
