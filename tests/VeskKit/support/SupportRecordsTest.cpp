/*
 * Checks how support tickets, messages, attachments and the create reply are decoded from JSON,
 * and how dates are parsed. The builders return a complete, valid ticket tree on each call. Each
 * test changes one key of a fresh copy to show what is accepted and what fails. A failure is
 * expected as a SupportDecodingError with a given kind and coding path. Decoded dates are compared
 * against UTC values built with utc().
 */
#include "support/SupportAPI.h"
#include "support/SupportDecodingError.h"
#include "support/SupportJson.h"
#include "support/SupportTicket.h"
#include "support/SupportUpload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using nlohmann::json;

namespace {

// "checksum" is not a field of SupportAttachment, so the equality check on the decoded attachment
// shows that the key is skipped.
json attachmentJson()
{
    return {{"id", "att-1"},
            {"fileName", "logs/report.pdf"},
            {"contentType", "application/pdf"},
            {"size", 2048},
            {"checksum", "ignored"}};
}

// "author" is an unknown key, and createdOn carries six fractional digits, which decode to 123 ms.
json messageJson()
{
    return {{"id", "m-1"},
            {"fromStaff", true},
            {"text", "Hallo"},
            {"createdOn", "2025-03-04T10:11:12.123456Z"},
            {"attachments", json::array({attachmentJson()})},
            {"author", {{"name", "ignored"}}}};
}

// "priority" is an unknown key, and lastMessageOn carries a +01:00 offset, so its decoded value is
// 07:00 UTC.
json ticketJson()
{
    return {{"id", "t-1"},
            {"number", 1042},
            {"kind", "bug"},
            {"subject", "Absturz"},
            {"status", "answered"},
            {"email", "a@example.test"},
            {"createdOn", "2025-03-04T10:11:12Z"},
            {"lastMessageOn", "2025-03-05T08:00:00+01:00"},
            {"messages", json::array({messageJson()})},
            {"priority", 3}};
}

// Milliseconds default to zero, and the Qt::UTC spec makes these values compare equal to the UTC
// times the decoder yields.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

}  // namespace

TEST(SupportRecords, DecodeTicketsMessagesAndAttachmentsIgnoringUnknownKeys)
{
    const SupportTicket ticket = SupportTicket::fromJson(ticketJson(), {});
    EXPECT_EQ(ticket.id, QStringLiteral("t-1"));
    EXPECT_EQ(ticket.number, 1042);
    EXPECT_EQ(ticket.kind, QStringLiteral("bug"));
    EXPECT_EQ(ticket.subject, QStringLiteral("Absturz"));
    EXPECT_EQ(ticket.status, QStringLiteral("answered"));
    EXPECT_EQ(ticket.email, QStringLiteral("a@example.test"));
    EXPECT_EQ(ticket.createdOn, utc(2025, 3, 4, 10, 11, 12));
    // 08:00 at +01:00 is 07:00 UTC, which shows the offset is applied rather than dropped.
    EXPECT_EQ(ticket.lastMessageOn, utc(2025, 3, 5, 7, 0, 0));
    ASSERT_EQ(ticket.messages.size(), 1);
    const SupportMessage& message = ticket.messages[0];
    EXPECT_EQ(message.id, QStringLiteral("m-1"));
    EXPECT_TRUE(message.fromStaff);
    EXPECT_EQ(message.text, QStringLiteral("Hallo"));
    // .123456 seconds keeps only the first three digits, giving 123 ms.
    EXPECT_EQ(message.createdOn, utc(2025, 3, 4, 10, 11, 12, 123));
    ASSERT_EQ(message.attachments.size(), 1);
    EXPECT_EQ(message.attachments[0], (SupportAttachment{QStringLiteral("att-1"), QStringLiteral("logs/report.pdf"),
                                                         QStringLiteral("application/pdf"), 2048}));
}

TEST(SupportRecords, MessageWithoutOrWithNullAttachmentsHasNone)
{
    json absent = messageJson();
    absent.erase("attachments");
    json null = messageJson();
    null["attachments"] = nullptr;
    // A missing key and a null value both yield an empty list, while a string in that place is a
    // typeMismatch (see "attachments as text" below).
    EXPECT_TRUE(SupportMessage::fromJson(absent, {}).attachments.isEmpty());
    EXPECT_TRUE(SupportMessage::fromJson(null, {}).attachments.isEmpty());
}

TEST(SupportRecords, IntegersAtTheEdgesOfSixtyFourBits)
{
    json ticket = ticketJson();
    // json::parse keeps the literal as an integer, so the decoder sees the exact extreme value
    // instead of a double.
    ticket["number"] = json::parse("9223372036854775807");
    EXPECT_EQ(SupportTicket::fromJson(ticket, {}).number, std::numeric_limits<qint64>::max());
    ticket["number"] = json::parse("-9223372036854775808");
    EXPECT_EQ(SupportTicket::fromJson(ticket, {}).number, std::numeric_limits<qint64>::min());
}

// A missing key reports the path of the object that lacks it ("" for the ticket, "messages[0]" for
// a message). A wrong type reports the path of the key itself, with list indices in brackets and
// dot separators. An integral float like 1e3 is still rejected, as is 9223372036854775808, which
// fits only an unsigned 64-bit value.
TEST(SupportRecords, AnyMissingKeyOrWrongTypeFailsTheWholeTicket)
{
    using Kind = SupportDecodingError::Kind;
    const struct {
        const char* name;
        std::function<void(json&)> change;
        Kind kind;
        const char* path;
    } cases[] = {
        {"no messages", [](json& t) { t.erase("messages"); }, Kind::keyNotFound, ""},
        {"number as text", [](json& t) { t["number"] = "1042"; }, Kind::typeMismatch, "number"},
        {"number 1.5", [](json& t) { t["number"] = json::parse("1.5"); }, Kind::typeMismatch, "number"},
        {"number 1e3", [](json& t) { t["number"] = json::parse("1e3"); }, Kind::typeMismatch, "number"},
        {"number past int64", [](json& t) { t["number"] = json::parse("9223372036854775808"); }, Kind::typeMismatch,
         "number"},
        {"number past uint64", [](json& t) { t["number"] = json::parse("18446744073709551616"); }, Kind::typeMismatch,
         "number"},
        {"subject null", [](json& t) { t["subject"] = nullptr; }, Kind::typeMismatch, "subject"},
        {"messages as object", [](json& t) { t["messages"] = json::object(); }, Kind::typeMismatch, "messages"},
        {"fromStaff as text", [](json& t) { t["messages"][0]["fromStaff"] = "true"; }, Kind::typeMismatch,
         "messages[0].fromStaff"},
        {"message without text", [](json& t) { t["messages"][0].erase("text"); }, Kind::keyNotFound, "messages[0]"},
        {"attachment size 1.5", [](json& t) { t["messages"][0]["attachments"][0]["size"] = 1.5; }, Kind::typeMismatch,
         "messages[0].attachments[0].size"},
        {"attachments as text", [](json& t) { t["messages"][0]["attachments"] = "none"; }, Kind::typeMismatch,
         "messages[0].attachments"},
        {"date as number", [](json& t) { t["createdOn"] = 1741083072; }, Kind::typeMismatch, "createdOn"},
        {"unreadable date", [](json& t) { t["lastMessageOn"] = "2025-03-04"; }, Kind::dataCorrupted, "lastMessageOn"},
        {"ticket as array", [](json& t) { t = json::array(); }, Kind::typeMismatch, ""},
    };
    // Each case alters its own fresh tree. If the decode succeeds, the case is recorded as a
    // failure, and any other exception type escapes and fails the test.
    for (const auto& c : cases) {
        json ticket = ticketJson();
        c.change(ticket);
        try {
            SupportTicket::fromJson(ticket, {});
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const SupportDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            EXPECT_EQ(error.codingPath(), QString::fromUtf8(c.path)) << c.name;
        }
    }
}

TEST(SupportRecords, CreatedNeedsTokenAndTicket)
{
    // A create reply needs both a token and a ticket, and the two throws below show that dropping
    // either one fails.
    const SupportAPI::Created created = SupportAPI::Created::fromJson({{"token", "tok"}, {"ticket", ticketJson()}}, {});
    EXPECT_EQ(created.token, QStringLiteral("tok"));
    EXPECT_EQ(created.ticket.id, QStringLiteral("t-1"));
    EXPECT_THROW(SupportAPI::Created::fromJson({{"ticket", ticketJson()}}, {}), SupportDecodingError);
    EXPECT_THROW(SupportAPI::Created::fromJson({{"token", "tok"}}, {}), SupportDecodingError);
}

TEST(SupportRecords, EqualityLooksIntoEveryField)
{
    const SupportTicket a = SupportTicket::fromJson(ticketJson(), {});
    json changed = ticketJson();
    // One byte of difference deep in the first attachment must be enough to make the tickets
    // unequal.
    changed["messages"][0]["attachments"][0]["size"] = 2049;
    EXPECT_EQ(a, SupportTicket::fromJson(ticketJson(), {}));
    EXPECT_NE(a, SupportTicket::fromJson(changed, {}));

    const SupportUpload first(QStringLiteral("a.png"), QStringLiteral("image/png"), QByteArray("x"));
    const SupportUpload second(QStringLiteral("a.png"), QStringLiteral("image/png"), QByteArray("x"));
    // Two uploads with identical name, type and bytes still compare unequal, while an upload
    // equals itself, so upload equality works by identity and not by content.
    EXPECT_NE(first, second);
    EXPECT_EQ(first, first);
}

TEST(SupportDates, TheTwoEditsThenTheStrictForm)
{
    // A default-constructed QDateTime is invalid and marks the cases that must yield no date.
    const QDateTime none;
    const struct {
        const char* text;
        QDateTime expected;  // invalid: no date
    } cases[] = {
        {"2025-03-04T10:11:12.123456Z", utc(2025, 3, 4, 10, 11, 12, 123)},
        {"2025-03-04T10:11:12.1234567Z", utc(2025, 3, 4, 10, 11, 12, 123)},  // seven digits cut to three
        {"2025-03-04T10:11:12.12Z", utc(2025, 3, 4, 10, 11, 12, 120)},       // two stay
        {"2025-03-04T10:11:12.5+01:00", utc(2025, 3, 4, 9, 11, 12, 500)},
        {"2025-03-04T10:11:12", utc(2025, 3, 4, 10, 11, 12)},  // no zone: UTC
        {"2025-03-04T10:11:12.250", utc(2025, 3, 4, 10, 11, 12, 250)},
        {"2025-03-04T10:11:12+02:00", utc(2025, 3, 4, 8, 11, 12)},
        {"2025-03-04T01:00:00-02:30", utc(2025, 3, 4, 3, 30, 0)},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
        {"2025-03-04T10:11:12+0100", none},  // becomes …+0100Z
        {"2025-03-04T10:11:12+0200", none},
        {"2025-03-04", none},
        {"2025-03-04T10:11Z", none},
        {"2025-03-04 10:11:12Z", none},
        {"2025-03-04t10:11:12z", none},
        {"2025-02-29T00:00:00Z", none},
        {"2025-03-04T24:00:00Z", none},
        {"2025-03-04T10:11:60Z", none},
        {"2025-03-04T10:11:12.Z", none},
        {"2025-03-04T10:11:12Zjunk", none},
        {"\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa5-03-04T10:11:12Z", none},  // Arabic-Indic digits
        {"", none},
    };
    // An expected date requires a value equal to it, and an invalid expectation requires an empty
    // optional.
    for (const auto& c : cases) {
        const std::optional<QDateTime> parsed = SupportJson::parseDate(QString::fromUtf8(c.text));
        if (c.expected.isValid()) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(*parsed, c.expected) << c.text;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        }
    }
}

TEST(SupportDates, ABadDateNamesTheTextAsRead)
{
    // The third text shows that the message quotes the input as given, seven digits and all, not
    // the form after the fraction is cut.
    for (const char* text : {"2025-03-04T10:11:12+0100", "2025-03-04", "2025-03-04T10:11:12.1234567+0100"}) {
        try {
            // The path passed here comes back unchanged as the error's coding path, and the
            // description is "Datum: " followed by the original text.
            SupportJson::date(json(text), QStringLiteral("tickets[0].createdOn"));
            ADD_FAILURE() << text;
        } catch (const SupportDecodingError& error) {
            EXPECT_EQ(error.kind(), SupportDecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.description(), QStringLiteral("Datum: ") + QString::fromUtf8(text));
            EXPECT_EQ(error.codingPath(), QStringLiteral("tickets[0].createdOn"));
        }
    }
}
