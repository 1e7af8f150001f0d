/*
 * Tests for UpdateManifest: decode reads a JSON manifest strictly and throws
 * UpdateJson::DecodingError on missing fields, wrong types, fractional or oversized integers, bad
 * URLs and input that is not a JSON object. Each test starts from the baseline from validFields,
 * changes a copy, and turns it into bytes with bytes() before decoding. Further checks cover the
 * encoded() round trip, the label() format, equality that counts whether an optional field is
 * present, and encoding that writes bundleId and minimumSystem only when set.
 */
#include "update/UpdateJson.h"
#include "update/UpdateManifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// Baseline that decodes: eleven fields with neither bundleId nor minimumSystem set, which is why
// the encoded output in the last test has exactly eleven keys.
nlohmann::json validFields()
{
    return {
        {"v", 1},
        {"product", "PELL"},
        {"platform", "linux"},
        {"version", "2.1"},
        {"build", "57"},
        {"url", "https://downloads.example.org/PellVesk-2.1.zip"},
        {"fileName", "PellVesk-2.1.zip"},
        {"size", 1234567},
        {"sha256", "ab"},
        {"notes", "Neu: schneller."},
        {"published", 1717171717.25},
    };
}

QByteArray bytes(const nlohmann::json& fields)
{
    // dump() gives compact JSON text, and fromStdString copies its bytes into the QByteArray form
    // that decode takes.
    return QByteArray::fromStdString(fields.dump());
}

}  // namespace

TEST(UpdateManifest, ReadsEveryField)
{
    nlohmann::json fields = validFields();
    fields["bundleId"] = "com.pellvesk.app";
    fields["minimumSystem"] = "5.10";
    // An unknown key holding a nested object must be ignored, not rejected.
    fields["unknown"] = {{"nested", true}};
    const UpdateManifest manifest = UpdateManifest::decode(bytes(fields));
    EXPECT_EQ(manifest.v, 1);
    EXPECT_EQ(manifest.product, QStringLiteral("PELL"));
    EXPECT_EQ(manifest.platform, QStringLiteral("linux"));
    EXPECT_EQ(manifest.version, QStringLiteral("2.1"));
    EXPECT_EQ(manifest.build, QStringLiteral("57"));
    EXPECT_EQ(manifest.bundleId, QStringLiteral("com.pellvesk.app"));
    EXPECT_EQ(manifest.minimumSystem, QStringLiteral("5.10"));
    EXPECT_EQ(manifest.url, QUrl(QStringLiteral("https://downloads.example.org/PellVesk-2.1.zip")));
    EXPECT_EQ(manifest.fileName, QStringLiteral("PellVesk-2.1.zip"));
    EXPECT_EQ(manifest.size, 1234567);
    EXPECT_EQ(manifest.sha256, QStringLiteral("ab"));
    EXPECT_EQ(manifest.notes, QStringLiteral("Neu: schneller."));
    EXPECT_DOUBLE_EQ(manifest.published, 1717171717.25);
    // Decoding the encoded form must give an equal manifest, so encoded() writes every field
    // decode reads, both optionals included.
    EXPECT_EQ(UpdateManifest::decode(manifest.encoded()), manifest);
}

TEST(UpdateManifest, StrictFieldTable)
{
    const struct {
        const char* what;
        // The table pins down whole-number rules: 1.0 for v and 12.5 for size are rejected because
        // the parser stores them as floats, and size accepts INT64_MAX but rejects UINT64_MAX, so
        // it must fit a signed 64-bit value.
        std::function<void(nlohmann::json&)> change;
        bool accepted;
    } cases[] = {
        {"null optional fields",
         [](auto& f) {
             // Null for an optional field is accepted, while null for version is rejected further
             // down.
             f["bundleId"] = nullptr;
             f["minimumSystem"] = nullptr;
         },
         true},
        {"published as a whole number", [](auto& f) { f["published"] = 1717171717; }, true},
        {"negative v", [](auto& f) { f["v"] = -3; }, true},
        {"size at the 64-bit limit", [](auto& f) { f["size"] = INT64_MAX; }, true},
        {"empty build and notes",
         [](auto& f) {
             // Empty strings still count as present; only a missing notes is rejected.
             f["build"] = "";
             f["notes"] = "";
         },
         true},
        {"no v", [](auto& f) { f.erase("v"); }, false},
        {"no published", [](auto& f) { f.erase("published"); }, false},
        {"no notes", [](auto& f) { f.erase("notes"); }, false},
        {"null version", [](auto& f) { f["version"] = nullptr; }, false},
        {"v with a fraction", [](auto& f) { f["v"] = 1.0; }, false},
        {"size with a fraction", [](auto& f) { f["size"] = 12.5; }, false},
        {"size beyond 64 bits", [](auto& f) { f["size"] = UINT64_MAX; }, false},
        {"size as text", [](auto& f) { f["size"] = "12"; }, false},
        {"build as a number", [](auto& f) { f["build"] = 57; }, false},
        {"bundleId as a number", [](auto& f) { f["bundleId"] = 7; }, false},
        {"published as text", [](auto& f) { f["published"] = "today"; }, false},
        {"relative url", [](auto& f) { f["url"] = "PellVesk-2.1.zip"; }, false},
        {"url that is no address", [](auto& f) { f["url"] = "https://exa mple.org/x zip"; }, false},
        {"url as a number", [](auto& f) { f["url"] = 5; }, false},
    };
    for (const auto& c : cases) {
        nlohmann::json fields = validFields();
        c.change(fields);
        // Only DecodingError counts as a rejection; any other exception escapes and fails the
        // test.
        bool accepted = true;
        try {
            UpdateManifest::decode(bytes(fields));
        } catch (const UpdateJson::DecodingError&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.what;
    }
    // An array, a bare string, truncated JSON and empty bytes must all raise the same
    // DecodingError, so parse failures are not a separate error type.
    for (const QByteArray& notAnObject : {QByteArray("[1]"), QByteArray("\"x\""), QByteArray("{"), QByteArray()})
        EXPECT_THROW(UpdateManifest::decode(notAnObject), UpdateJson::DecodingError) << notAnObject.constData();
    // 1e3 is a floating-point number to the parser, so not a whole number here.
    EXPECT_THROW(UpdateManifest::decode(bytes(validFields()).replace("1234567", "1e3")), UpdateJson::DecodingError);
}

TEST(UpdateManifest, LabelAndEquality)
{
    UpdateManifest manifest = UpdateManifest::decode(bytes(validFields()));
    // The label is the version followed by the build in parentheses, and just the version once the
    // build is empty.
    EXPECT_EQ(manifest.label(), QStringLiteral("2.1 (57)"));
    manifest.build.clear();
    EXPECT_EQ(manifest.label(), QStringLiteral("2.1"));

    // Equality compares every field: a one-second shift in published or one trailing space in
    // notes is enough to differ.
    const UpdateManifest base = UpdateManifest::decode(bytes(validFields()));
    UpdateManifest other = base;
    EXPECT_EQ(other, base);
    other.bundleId = QString();  // present but empty is not absent
    EXPECT_NE(other, base);
    other = base;
    other.published += 1;
    EXPECT_NE(other, base);
    other = base;
    other.notes += QLatin1Char(' ');
    EXPECT_NE(other, base);
}

TEST(UpdateManifest, EncodingWritesOptionalFieldsOnlyWhenPresent)
{
    UpdateManifest manifest = UpdateManifest::decode(bytes(validFields()));
    nlohmann::json written = nlohmann::json::parse(manifest.encoded().toStdString());
    EXPECT_FALSE(written.contains("bundleId"));
    EXPECT_FALSE(written.contains("minimumSystem"));
    // Eleven keys is the baseline exactly, so absent optionals are left out rather than written as
    // null.
    EXPECT_EQ(written.size(), 11u);
    manifest.bundleId = QStringLiteral("com.pellvesk.app");
    written = nlohmann::json::parse(manifest.encoded().toStdString());
    EXPECT_EQ(written["bundleId"], "com.pellvesk.app");
}
