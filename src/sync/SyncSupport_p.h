#pragma once

#include <QString>

#include <exception>

// Internals shared by the engine's stage files.
namespace SyncSupport {

// Thrown inside a run when it was asked to stop (account switch).
class SyncCancelled : public std::exception
{
public:
    const char* what() const noexcept override { return "sync cancelled"; }
};

// The user-facing text of any error a stage may meet: the AuthError text,
// the Spanish sentence of a transport, reply-format or file error, the
// store's message, else the exception's own text.
QString describe(std::exception_ptr error);

// True for AuthError::server("busy:...").
bool isBusy(std::exception_ptr error);

// The text of AuthError::server(text), else empty.
QString serverText(std::exception_ptr error);

// A transport failure that says the server could not be reached (not a
// cancelled request).
bool isUnreachable(std::exception_ptr error);

} // namespace SyncSupport
