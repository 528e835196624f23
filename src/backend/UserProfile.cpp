/*
 * Turns the server's loosely typed user object into a profile and picks the name to show for it.
 * parse() drives the rest: it requires an id and a user name, then fills the other fields through
 * the readers for flags, permission lists and picture addresses. Those readers check the JSON type
 * before using a value, so an unexpected type falls back to a default, an absent value or an empty
 * list instead of failing the profile. No state is kept between calls.
 */
#include "UserProfile.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace {

// A missing key, null, number or flag gives none, while empty text counts as present, so callers
// that need content must test for it themselves.
std::optional<QString> textOnly(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

bool isWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    // The finite test comes first because an infinity equals its own truncation and would pass as
    // whole.
    const double number = value.toDouble();
    return std::isfinite(number) && std::trunc(number) == number;
}

// Case is ignored but spaces are not: "YES" is true, " yes" is not.
bool isTrueWord(const QString& text)
{
    const QString lower = text.toLower();
    return lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QLatin1String("yes");
}

// Narrower than QString::trimmed(), which would also strip line breaks. For " 42\t", start stops
// at 1 and end at 3, leaving "42"; text that is all blanks makes the two meet and gives an empty
// string.
QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t')))
        ++start;
    while (end > start && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t')))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// Blank parts are dropped before joining, so no double space appears: surname "Mr", first name "
// Ana " and no last name give "Mr Ana".
QString UserProfile::displayName() const
{
    QStringList parts;
    for (const std::optional<QString>& part : {surname, firstName, lastName}) {
        if (!part)
            continue;
        const QString trimmed = part->trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    // The user name is kept as the server sent it (it signs in); shown, it is
    // an outside name too.
    return parts.isEmpty() ? DisplayFormat::outsideName(username) : parts.join(QLatin1Char(' '));
}

std::optional<std::int64_t> UserProfile::castToInt(const QJsonValue& value)
{
    if (value.isString())
        return JSONValue::toInt(QJsonValue(trimSpacesAndTabs(value.toString())));
    return JSONValue::toInt(value);
}

bool UserProfile::castToBool(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    // A fraction is not whole and falls through to false: 2 is true, 0.5 is not.
    if (isWholeNumber(value))
        return value.toDouble() != 0;
    if (value.isString())
        return isTrueWord(value.toString());
    return false;
}

// Accepts two shapes: a list of texts or objects, and an object mapping each name to a flag. Any
// other value, plain text included, yields an empty list. Names come back as sent, untrimmed and
// possibly repeated; extractPermissions() tidies them.
QStringList UserProfile::strings(const QJsonValue& value)
{
    QStringList names;
    if (value.isArray()) {
        for (const QJsonValue element : value.toArray()) {
            if (element.isString()) {
                names.append(element.toString());
            } else if (element.isObject()) {
                const QJsonObject object = element.toObject();
                if (const auto name = textOnly(object, "name"))
                    names.append(*name);
                else if (const auto permission = textOnly(object, "permission"))
                    names.append(*permission);
            }
        }
        return names;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Here the key is the permission and the value only decides whether it counts: {"sell": 1,
        // "refund": "0"} yields just "sell".
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QJsonValue flag = it.value();
            bool granted = false;
            if (flag.isBool())
                granted = flag.toBool();
            else if (flag.isDouble())
                granted = flag.toDouble() != 0;
            else if (flag.isString())
                // Only a true word grants: "0", "false" or "no" never opens
                // a section, whatever the permission's name.
                granted = isTrueWord(flag.toString());
            if (granted)
                names.append(it.key());
        }
    }
    return names;
}

// Merges every source instead of stopping at the first that has names, so a permission listed only
// under a role still counts.
QStringList UserProfile::extractPermissions(const QJsonObject& object)
{
    QStringList collected;
    for (const char* key : {"all_permissions", "permissions", "permission", "perms"})
        collected += strings(object.value(QLatin1String(key)));
    const QJsonValue roles = object.value(QLatin1String("roles"));
    if (roles.isArray()) {
        for (const QJsonObject& role : JSONValue::toArray(roles)) {
            collected += strings(role.value(QLatin1String("permissions")));
            collected += strings(role.value(QLatin1String("all_permissions")));
        }
    }
    // The first occurrence fixes the position, and comparison is by trimmed, case-sensitive text:
    // " a ", "b", "a" become "a", "b".
    QStringList names;
    QSet<QString> seen;
    for (const QString& name : collected) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        names.append(trimmed);
    }
    return names;
}

// Key order is the priority: the first usable value wins, and "media" is consulted only when none
// of the direct keys gave one.
std::optional<QString> UserProfile::imageURLFrom(const QJsonObject& object)
{
    for (const char* key : {"profile_photo_url", "profile_photo", "profile_image_url", "profile_image", "avatar_url",
                            "avatar", "image_url", "image"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString()) {
            // Blank text does not end the search, so an empty "profile_photo_url" still lets
            // "avatar" supply the picture.
            if (!value.toString().trimmed().isEmpty())
                return value.toString();
        } else if (value.isObject()) {
            const QJsonObject inner = value.toObject();
            for (const char* innerKey : {"url", "full_url", "display_url", "original_url", "src"}) {
                const auto text = textOnly(inner, innerKey);
                if (text && !text->isEmpty())
                    return text;
            }
        }
    }
    const QJsonValue media = object.value(QLatin1String("media"));
    if (media.isArray()) {
        for (const QJsonObject& item : JSONValue::toArray(media)) {
            for (const char* innerKey : {"original_url", "full_url", "url"}) {
                const auto text = textOnly(item, innerKey);
                if (text && !text->isEmpty())
                    return text;
            }
        }
    }
    return std::nullopt;
}

std::optional<UserProfile> UserProfile::parse(const QJsonObject& object)
{
    // Id and user name are checked before anything is built, so a caller never receives a
    // half-identified profile.
    const std::optional<std::int64_t> id = castToInt(object.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    const std::optional<QString> username = textOnly(object, "username");
    if (!username)
        return std::nullopt;

    UserProfile profile;
    profile.id = *id;
    profile.username = *username;
    // The default replaces only a missing or non-text value; empty text from the server is kept.
    // The same holds for the status below.
    profile.userType = textOnly(object, "user_type").value_or(QStringLiteral("user"));
    // Names from the server: no bidi control may reorder them, no NUL cut them.
    const auto name = [&object](const char* key) {
        const std::optional<QString> text = textOnly(object, key);
        return text ? std::optional<QString>(DisplayFormat::outsideName(*text)) : std::nullopt;
    };
    profile.surname = name("surname");
    profile.firstName = name("first_name");
    profile.lastName = name("last_name");
    profile.email = textOnly(object, "email");
    profile.language = textOnly(object, "language");
    profile.contactNo = textOnly(object, "contact_no");
    profile.address = textOnly(object, "address");
    profile.status = textOnly(object, "status").value_or(QStringLiteral("active"));
    profile.isAdmin = castToBool(object.value(QLatin1String("is_admin")));
    profile.permissions = extractPermissions(object);
    profile.profileImageURL = imageURLFrom(object);
    return profile;
}
