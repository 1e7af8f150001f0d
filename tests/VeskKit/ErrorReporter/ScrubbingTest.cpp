/*
 * Checks how error texts are scrubbed before they are reported. Most cases call the test entry
 * point with an explicit home and login name, so each expected string follows from the table
 * alone. A second table checks how one path is reduced to its kind. The last two tests go through
 * the public redact, which takes the home from the HOME variable. They show that a changed HOME is
 * picked up on the next call, and they restore the variable afterwards.
 */
#include "ErrorReporterTesting.h"

#include <gtest/gtest.h>

namespace {

// The home and login are passed to the scrubber; the text is the input and the expected string is
// the exact output.
struct Case {
    const char* home;
    const char* login;
    const char* text;
    const char* expected;
};

}  // namespace

TEST(ReportScrubbing, RemovesPathsQuotedNamesAndTheLoginName)
{
    // The quoted name is 201 characters long. The case that uses it expects the text back
    // unchanged, so a quoted name of this length is not shortened.
    const QString longName = QString(201, QLatin1Char('n'));
    const std::string quotedLong = "Datei '" + longName.toStdString() + ".txt' fehlt";
    const Case cases[] = {
        // paths below the home and the folders of other homes and volumes
        {"/Users/anna", "anna", "Datei /Users/anna/Documents/Bericht.pdf fehlt", "Datei ~/…/*.pdf fehlt"},
        {"/Users/anna", "anna", "(/Volumes/Backup/Old.tar.gz).", "(~/…/*.gz)."},
        {"/Users/anna", "anna", "in /Users/anna/Library", "in ~/…"},
        {"/Users/anna", "anna", "/Users/anna/x.abcdef", "~/…"},
        {"/Users/anna", "anna", "/Users/anna/My Files/a.txt", "~/… Files/a.txt"},
        {"/Users/anna", "anna", "/Users/Shared/x.log und /Applications/Tool.app",
         "~/…/*.log und /Applications/Tool.app"},
        // the Linux places
        {"/home/anna", "anna", "open /home/anna/x.pdf: denied", "open ~/…/*.pdf: denied"},
        {"/home/anna", "anna", "/root/.ssh/id_ed25519", "~/…"},
        {"/home/anna", "anna", "/root: kein Zugriff", "~/…: kein Zugriff"},
        {"/home/anna", "anna", "/rootfs/boot.img", "/rootfs/boot.img"},
        {"/home/anna", "anna", "connect /run/user/1000/x.sock", "connect ~/…/*.sock"},
        {"/home/anna", "anna", "/home/bert/notes.md", "~/…/*.md"},
        // a home elsewhere is found by itself
        {"/srv/people/anna", "anna", "/srv/people/anna/plan.odt", "~/…/*.odt"},
        {"/srv/people/anna", "anna", "cd /srv/people/anna.", "cd ~/…."},
        {"/srv/people/anna", "anna", "\"/srv/people/anna\"", "\"~/…\""},
        // the home counts only as a whole folder, not as the start of another name
        {"/home/anna", "anna", "/home/annabel/Steuer-2024.pdf", "~/…/*.pdf"},
        {"/srv/anna", "anna", "/srv/annabel/Steuer-2024.pdf", "/srv/annabel/Steuer-2024.pdf"},
        {"/root", "root", "/rootfs/boot.img", "/rootfs/boot.img"},
        {"/root", "root", "/root/boot.img", "~/…/*.img"},
        {"/srv/anna", "anna", "/srv/anna<x>", "~/…<x>"},
        // an empty home or "/" would match everywhere: left out
        {"", "anna", "abc /home/anna/x.pdf", "abc ~/…/*.pdf"},
        {"/", "anna", "abc /home/anna/x.pdf", "abc ~/…/*.pdf"},
        {"/", "anna", "/srv/anna/x.pdf", "/srv/<user>/x.pdf"},
        // white space ends a path, also a no-break space
        {"/home/anna", "anna", "/home/anna/a.txt\u00A0mehr", "~/…/*.txt\u00A0mehr"},
        // quoted names lose the name, keep the kind
        {"/home/anna", "anna", "„Umsatz 2024.xlsx“ gespeichert", "„*.xlsx“ gespeichert"},
        {"/home/anna", "anna", "'notes.txt' fehlt", "'*.txt' fehlt"},
        {"/home/anna", "anna", "'archiv.abcdef' fehlt", "'archiv.abcdef' fehlt"},
        {"/home/anna", "anna", quotedLong.c_str(), quotedLong.c_str()},
        // the login name as a whole word only, and only from three characters
        {"/home/anna", "anna", "Johanna und anna", "Johanna und <user>"},
        {"/home/anna", "anna", "Jóanna", "Jóanna"},
        {"/home/al", "al", "al war hier", "al war hier"},
        {"/home/anna", "anna", "", ""},
    };
    // The failure message names the home and the text, because several cases share the same text.
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorReporterTesting::redact(QString::fromUtf8(c.text), QString::fromUtf8(c.home),
                                               QString::fromUtf8(c.login)),
                  QString::fromUtf8(c.expected))
            << "home " << c.home << ", text " << c.text;
    }
}

TEST(ReportScrubbing, ShortensAPathToItsKind)
{
    // A trailing slash is dropped before the kind is taken ("dir.d/" gives "*.d"). A name that
    // starts with a dot has no kind. A trailing period or bracket after the path is kept as
    // punctuation.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/Users/anna/a.pdf", "~/…/*.pdf"},     {"/Users/anna/a.pdf),", "~/…/*.pdf),"},
        {"/Users/anna/Old.tar.gz", "~/…/*.gz"}, {"/Users/anna/dir.d/", "~/…/*.d"},
        {"/Users/anna/.bashrc", "~/…"},         {"/Users/anna/file.", "~/…."},  // the trailing period is punctuation
        {"/Users/anna/x.abcde", "~/…/*.abcde"}, {"/Users/anna/x.abcdef", "~/…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorReporterTesting::shortenPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected))
            << c.path;
}

TEST(ReportScrubbing, TakesTheHomeFromHOME)
{
    // HOME is restored right after the call, so later tests see the original value.
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", "/srv/homes/x1");
    const QString scrubbed = ErrorReporter::redact(QStringLiteral("/srv/homes/x1/a.pdf"));
    qputenv("HOME", saved);
    EXPECT_EQ(scrubbed, QStringLiteral("~/…/*.pdf"));
}

// HOME is read on every call, not once. After it moves to x2, the x1 path is left as it is and the
// x2 path is scrubbed. The third call checks that the result stays the same.
TEST(ReportScrubbing, FollowsHOMEWhenItMoves)
{
    const QByteArray saved = qgetenv("HOME");
    const QString text = QStringLiteral("/srv/homes/x1/a.pdf /srv/homes/x2/b.txt");
    qputenv("HOME", "/srv/homes/x1");
    const QString first = ErrorReporter::redact(text);
    qputenv("HOME", "/srv/homes/x2");
    const QString second = ErrorReporter::redact(text);
    const QString again = ErrorReporter::redact(text);
    qputenv("HOME", saved);
    EXPECT_EQ(first, QStringLiteral("~/…/*.pdf /srv/homes/x2/b.txt"));
    EXPECT_EQ(second, QStringLiteral("/srv/homes/x1/a.pdf ~/…/*.txt"));
    EXPECT_EQ(again, second);
}
