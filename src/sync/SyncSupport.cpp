#include "SyncSupport_p.h"

#include "backend/AuthError.h"
#include "backend/ErrorText.h"
#include "backend/NetworkError.h"

namespace SyncSupport {

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncCancelled&) {
        return QStringLiteral("Sincronización cancelada");
    } catch (...) {
        return errorText(std::current_exception());
    }
}

bool isBusy(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        return e.isBusy();
    } catch (...) {
        return false;
    }
}

QString serverText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        return e.kind() == AuthError::Kind::server ? e.serverMessage() : QString();
    } catch (...) {
        return QString();
    }
}

bool isUnreachable(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError& e) {
        switch (e.kind()) {
        case NetworkError::Kind::connectionRefused:
        case NetworkError::Kind::hostNotFound:
        case NetworkError::Kind::timedOut:
        case NetworkError::Kind::connectionClosed:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

} // namespace SyncSupport
