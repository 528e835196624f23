#pragma once

#include <QString>

#include <stdexcept>

// A JSON form could not be read: a required key is missing, a value has the
// wrong type or names no known case, or the input is not an object.
class DecodingError : public std::runtime_error {
public:
    explicit DecodingError(const QString& message);

    QString message() const;
};
