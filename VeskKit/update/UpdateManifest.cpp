/*
 * Converts an UpdateManifest to and from a JSON object through the UpdateJson helpers. decode
 * reads every field as required except bundleId and minimumSystem, and stops at the first one
 * missing or mistyped with the helpers' error. encoded writes the same keys with the url fully
 * encoded.
 */
#include "UpdateManifest.h"

#include "UpdateJson.h"

using nlohmann::json;
using namespace UpdateJson;

QString UpdateManifest::label() const
{
    return build.isEmpty() ? version : version + QStringLiteral(" (") + build + QLatin1Char(')');
}

UpdateManifest UpdateManifest::decode(const QByteArray& bytes)
{
    const json fields = object(bytes);
    UpdateManifest manifest;
    manifest.v = requiredInt64(fields, "v");
    manifest.product = requiredString(fields, "product");
    manifest.platform = requiredString(fields, "platform");
    manifest.version = requiredString(fields, "version");
    manifest.build = requiredString(fields, "build");
    manifest.bundleId = optionalString(fields, "bundleId");
    manifest.minimumSystem = optionalString(fields, "minimumSystem");
    const QString address = requiredString(fields, "url");
    // In StrictMode, QUrl marks an address invalid when it holds characters the tolerant mode
    // would repair, so isValid rejects them. isRelative rejects an address without a scheme.
    manifest.url = QUrl(address, QUrl::StrictMode);
    if (!manifest.url.isValid() || manifest.url.isRelative())
        throw DecodingError("\"url\": not an absolute address");
    manifest.fileName = requiredString(fields, "fileName");
    manifest.size = requiredInt64(fields, "size");
    manifest.sha256 = requiredString(fields, "sha256");
    manifest.notes = requiredString(fields, "notes");
    manifest.published = requiredDouble(fields, "published");
    return manifest;
}

QByteArray UpdateManifest::encoded() const
{
    json fields = {
        {"v", v},
        {"product", product.toStdString()},
        {"platform", platform.toStdString()},
        {"version", version.toStdString()},
        {"build", build.toStdString()},
        {"url", url.toString(QUrl::FullyEncoded).toStdString()},
        {"fileName", fileName.toStdString()},
        {"size", size},
        {"sha256", sha256.toStdString()},
        {"notes", notes.toStdString()},
        {"published", published},
    };
    // Absent optional fields are left out, not written as null.
    if (bundleId)
        fields["bundleId"] = bundleId->toStdString();
    if (minimumSystem)
        fields["minimumSystem"] = minimumSystem->toStdString();
    return QByteArray::fromStdString(fields.dump());
}
