#pragma once

#include <QString>

#include <exception>

// The one Spanish sentence a user sees for any error a server call or a
// store write may throw: the AuthError text, the sentence of a transport,
// reply-format or file error, the store's message, else the exception's own
// text. Never throws.
QString errorText(std::exception_ptr error);
