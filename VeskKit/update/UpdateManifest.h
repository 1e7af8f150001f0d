#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

// One release package of one product for one platform, as the web service
// describes it inside the signed manifest token. A plain value.
struct UpdateManifest {
    qint64 v = 0;
    QString product;
    QString platform;
    QString version;
    QString build;
    std::optional<QString> bundleId;
    std::optional<QString> minimumSystem;
    QUrl url;
    QString fileName;
    qint64 size = 0;
    QString sha256;
    QString notes;
    double published = 0;

    // "2.1 (57)", or "2.1" when the build is empty.
    QString label() const;

    // Reads the manifest's JSON object; UpdateJson::DecodingError for anything
    // that is not one (a missing or mistyped field, a fraction in v or size, a
    // url that is not an absolute address).
    static UpdateManifest decode(const QByteArray& json);
    // The same keys back; bundleId and minimumSystem only when present.
    QByteArray encoded() const;

    friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

Q_DECLARE_METATYPE(UpdateManifest)
