#pragma once

#include "support/FakeBackend.h"

#include <QJsonObject>
#include <QList>

namespace orbel::test {

// What a fake server does with one write it receives, as a real shop's
// server and the gateway in front of it can: every fate but `refuseIn200`
// and `refuse` stores the write; they differ in what the client hears.
enum class WriteFate {
    answer,      // stored and answered
    dropReply,   // stored, then the connection drops before the reply (a lost reply)
    gateway502,  // stored, then the gateway answers 502 with its HTML page
    gateway504,  // stored, then the gateway answers 504 with its HTML page
    storedLate,  // the client gives up at once; the write is stored only later
    refuseIn200, // not stored: 200 whose record says {"success": false, "msg": ...}
};

// The HTML page a gateway answers with (502 or 504).
FakeBackend::Reply gatewayPage(int status);

// The reply the client hears for a write with `fate`, given the reply of a
// stored write (`refusal` for refuseIn200).
FakeBackend::Reply replyFor(WriteFate fate, const FakeBackend::Reply& stored, const QString& refusal);

// Whether a write with `fate` is stored when it arrives.
bool storedAtOnce(WriteFate fate);

} // namespace orbel::test
