/*
 * Converts the saved state to and from JSON. encode writes both members in compact form. decode
 * checks the nesting depth, parses, requires both keys and then checks their types and each array
 * entry. The first problem it finds becomes a ReportedError: code 1 for JSON that is too deep or
 * not an object, 2 for a missing key, 3 for a wrong type.
 */
#include "AppState.h"

#include "JsonDepth.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray AppState::encode() const
{
    // QJsonObject orders its keys, which puts "activeTunnels" first.
    QJsonObject object;
    object.insert(QStringLiteral("activeTunnels"), QJsonArray::fromStringList(activeTunnels));
    object.insert(QStringLiteral("startAtLogin"), startAtLogin);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AppState> AppState::decode(const QByteArray& json, ReportedError* error)
{
    // Every failure returns through here: the result is empty, and error is filled only when the
    // caller passed one.
    auto fail = [error](qint64 code, const QString& description) -> std::optional<AppState> {
        if (error)
            *error = ReportedError::app(QStringLiteral("PellVesk.AppState"), code, description);
        return std::nullopt;
    };
    // The depth is checked on the raw bytes before parsing, so deeply nested input is refused
    // without being parsed.
    if (!JsonDepth::withinLimit(json.constData(), json.constData() + json.size()))
        return fail(1, QStringLiteral("state.json is nested more than %1 levels deep").arg(JsonDepth::maxDepth));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Valid JSON whose top level is an array or a scalar also fails here.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(1, QStringLiteral("state.json is not a JSON object: ") + parseError.errorString());
    const QJsonObject object = document.object();

    const auto active = object.constFind(QStringLiteral("activeTunnels"));
    const auto login = object.constFind(QStringLiteral("startAtLogin"));
    // Missing keys are checked before types, so a file that lacks one key and mistypes the other
    // reports the missing key.
    if (active == object.constEnd())
        return fail(2, QStringLiteral("state.json lacks \"activeTunnels\""));
    if (login == object.constEnd())
        return fail(2, QStringLiteral("state.json lacks \"startAtLogin\""));
    if (!active->isArray())
        return fail(3, QStringLiteral("\"activeTunnels\" is not an array"));
    if (!login->isBool())
        return fail(3, QStringLiteral("\"startAtLogin\" is not a boolean"));

    AppState state;
    // One non-string entry rejects the whole state instead of being skipped; an empty array gives
    // no active tunnels.
    for (const QJsonValue& value : active->toArray()) {
        if (!value.isString())
            return fail(3, QStringLiteral("\"activeTunnels\" holds a value that is not a string"));
        state.activeTunnels.append(value.toString());
    }
    state.startAtLogin = login->toBool();
    return state;
}
