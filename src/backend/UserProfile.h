#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The signed-in user's profile as "user/loggedin" gives it, with the lenient
// readers that turn the reply's loose values into it. All functions are pure
// and thread-safe.
struct UserProfile
{
    std::int64_t id = 0;
    QString userType = QStringLiteral("user");
    std::optional<QString> surname;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    QString username;
    std::optional<QString> email;
    std::optional<QString> language;
    std::optional<QString> contactNo;
    std::optional<QString> address;
    QString status = QStringLiteral("active");
    bool isAdmin = false;
    QStringList permissions;
    std::optional<QString> profileImageURL;

    bool operator==(const UserProfile& other) const = default;

    // The name parts joined by single spaces, else the user name.
    QString displayName() const;

    // A profile object ("data" of the reply); absent without a readable "id"
    // or a text "username".
    static std::optional<UserProfile> parse(const QJsonObject& object);
    // The permission names found anywhere the server puts them.
    static QStringList extractPermissions(const QJsonObject& object);
    // One value read as a list of names.
    static QStringList strings(const QJsonValue& value);
    static std::optional<QString> imageURLFrom(const QJsonObject& object);
    // Like JSONValue::toInt, but text may carry spaces or tabs around it.
    static std::optional<std::int64_t> castToInt(const QJsonValue& value);
    // true, non-zero integers, and the words 1/true/yes; anything else false.
    static bool castToBool(const QJsonValue& value);
};
