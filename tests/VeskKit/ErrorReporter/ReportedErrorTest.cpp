/*
 * Checks how ReportedError turns std::error_code values, exceptions and app errors into a domain,
 * a code and a debug text. It also checks how userInfo and an empty description are written. Each
 * case gives the expected domain, code and debugDescription, and none carries userInfo.
 */
#include "ErrorReporter/ReportedError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pellvesk::test {
// A type inside a namespace, so the domain must be the dynamic type's fully qualified name.
struct Broken : std::logic_error {
    using std::logic_error::logic_error;
};
}  // namespace pellvesk::test

TEST(ReportedError, SeenAsTheReportNamesIt)
{
    const std::error_code noFile = std::make_error_code(std::errc::no_such_file_or_directory);
    // A raw code of 13 in the system category. The domain is the category's name, and the
    // description is its message().
    const std::error_code denied(13, std::system_category());
    const struct {
        ReportedError error;
        const char* domain;
        qint64 code;
        std::string debug;
    } cases[] = {
        // the category's own message, in the user's language
        {ReportedError::fromErrorCode(noFile), "generic", 2,
         "std::error_code(domain: \"generic\", code: 2, description: \"" + noFile.message() + "\")"},
        {ReportedError::fromErrorCode(denied), "system", 13,
         "std::error_code(domain: \"system\", code: 13, description: \"" + denied.message() + "\")"},
        {ReportedError::fromException(std::runtime_error("kaputt")), "std::runtime_error", 0,
         "std::runtime_error(domain: \"std::runtime_error\", code: 0, description: \"kaputt\")"},
        // the dynamic type, in its namespace
        {ReportedError::fromException(pellvesk::test::Broken("say \"no\"\nnow")), "pellvesk::test::Broken", 0,
         "pellvesk::test::Broken(domain: \"pellvesk::test::Broken\", code: 0, description: \"say \\\"no\\\"\\nnow\")"},
        {ReportedError::app(QStringLiteral("PellVesk.AppState"), 3, QStringLiteral("kaputt")), "PellVesk.AppState", 3,
         "ReportedError(domain: \"PellVesk.AppState\", code: 3, description: \"kaputt\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.domain, QString::fromUtf8(c.domain));
        EXPECT_EQ(c.error.code, c.code) << c.domain;
        // Read with fromLocal8Bit, since message() text comes in the local encoding.
        EXPECT_EQ(c.error.debugDescription(), QString::fromLocal8Bit(c.debug.c_str())) << c.domain;
        EXPECT_TRUE(c.error.userInfoText().isEmpty());
    }
}

TEST(ReportedError, UserInfoInKeyOrderAndTheStandardSentenceWithoutDescription)
{
    ReportedError error = ReportedError::app(QStringLiteral("PellVesk.Import"), 4, QString());
    // With an empty description, the standard sentence names the domain and code instead.
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("The operation couldn’t be completed. (PellVesk.Import error 4.)"));
    error.userInfo = {{QStringLiteral("path"), QStringLiteral("/x")}, {QStringLiteral("attempt"), QStringLiteral("2")}};
    // Keys are sorted, so attempt comes before path whatever the insertion order.
    EXPECT_EQ(error.userInfoText(), QStringLiteral("[attempt: 2, path: /x]"));
    // The debug text keeps the empty description as "", not the standard sentence.
    EXPECT_EQ(error.debugDescription(), QStringLiteral("ReportedError(domain: \"PellVesk.Import\", code: 4, "
                                                       "description: \"\", userInfo: [attempt: 2, path: /x])"));
}
