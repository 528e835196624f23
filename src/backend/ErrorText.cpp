/*
 * Rethrows the stored exception to recover its type, and the first matching handler supplies the
 * text.
 */
#include "ErrorText.h"

#include "AuthError.h"
#include "FileReadError.h"
#include "NetworkError.h"
#include "ReplyFormatError.h"
#include "core/SQLiteError.h"

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        return e.errorDescription();
    } catch (const NetworkError& e) {
        return e.message();
    } catch (const ReplyFormatError& e) {
        return e.message();
    } catch (const FileReadError& e) {
        return e.message();
    } catch (const SQLiteError& e) {
        return e.message();
    } catch (const std::exception& e) {
        // Must stay after the specific types: placed first, it would catch FileReadError and show
        // what(), detail included.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return AuthError::unknown().errorDescription();
    }
}
