/*
 * Tests the tunnels step of the setup window against a real tunnel manager from ManagerFixture,
 * whose configs folder starts empty. TunnelsPage builds that fixture with a helper running and
 * shows the page. It offers the page's rows, the .conf files on disk, and ways to open the
 * new-tunnel form and fill it by typing. The tests cover the static list rules, rows for an empty
 * and a filled folder, the manager's error note, import results, form validation, write errors,
 * clipboard state and fresh keys. They also cover the firewall and DNS notes that a SetupModel
 * over a FakeMachine drives.
 */
#include "Box.h"
#include "ErrorNote.h"
#include "ImportSources.h"
#include "NewTunnelForm.h"
#include "Row.h"
#include "ActionButton.h"
#include "SetupUITestSupport.h"
#include "ToneLabel.h"
#include "TunnelsStep.h"
#include "TunnelManagerTestAccess.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kPeerKey = QStringLiteral("HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=");

struct TunnelsPage {
    // Declared before page, so the manager exists when the page is built from it and the page is
    // destroyed first.
    ManagerFixture fixture{true};
    TunnelsStep page{fixture.manager.get()};

    TunnelsPage()
    {
        page.resize(560, 900);
        page.show();
    }
    // Every Row widget found below the page's list.
    QList<Row*> rows() const { return page.list()->findChildren<Row*>(); }
    QStringList files() const
    {
        // Names of the .conf files in the manager's folder, sorted by name, so comparisons do not
        // depend on directory order.
        return QDir(TunnelManagerTestAccess::configsDir(*fixture.manager))
            .entryList({QStringLiteral("*.conf")}, QDir::Files, QDir::Name);
    }
    NewTunnelForm* openForm()
    {
        // Clicks only when the form is folded, since a second click would fold it again.
        if (!page.showsNewTunnel())
            page.newTunnelButton()->click();
        return page.form();
    }
    static void fill(NewTunnelForm* form, const QString& name)
    {
        // Clears each field, then types key by key, so the field gets the same edits a user would
        // make rather than a set text.
        auto type = [form](NewTunnelForm::Field f, const QString& text) {
            QLineEdit* edit = form->field(f);
            edit->clear();
            QTest::keyClicks(edit, text);
        };
        type(NewTunnelForm::Field::name, name);
        type(NewTunnelForm::Field::address, QStringLiteral("10.8.0.2/32"));
        type(NewTunnelForm::Field::peerPublicKey, kPeerKey);
        type(NewTunnelForm::Field::endpoint, QStringLiteral("192.0.2.7:51820"));
    }
};

}  // namespace

TEST(TunnelsStepRules, ManagedTunnelsAndSubtitles)
{
    const QList<Tunnel> all = tunnelsFrom({{"buero", true}, {"fremd", false}, {"home", true}});
    // Keeps only managed tunnels in their order: buero and home stay, fremd drops.
    const QList<Tunnel> managed = TunnelsStep::managedTunnels(all);
    ASSERT_EQ(managed.size(), 2);
    EXPECT_EQ(managed[0].id, QStringLiteral("buero"));
    EXPECT_EQ(managed[1].id, QStringLiteral("home"));

    Tunnel t;
    t.localAddress = QStringLiteral("10.0.0.2");
    // The subtitle shows the address as stored in the tunnel; with none it says the configuration
    // has no address.
    EXPECT_EQ(TunnelsStep::addressSubtitle(t), QStringLiteral("Adresse im Tunnel: 10.0.0.2"));
    t.localAddress.reset();
    EXPECT_EQ(TunnelsStep::addressSubtitle(t), QStringLiteral("Keine Adresse in der Konfiguration"));
    EXPECT_EQ(TunnelsStep::newTunnelSymbol(false), QStringLiteral("plus"));
    EXPECT_EQ(TunnelsStep::newTunnelSymbol(true), QStringLiteral("chevron.up"));
}

TEST(TunnelsStepView, EmptyFolderShowsOneRow)
{
    TunnelsPage p;
    const QList<Row*> rows = p.rows();
    ASSERT_EQ(rows.size(), 1);
    // An empty folder shows a single placeholder row with no trailing control, and no error.
    EXPECT_EQ(rows[0]->title(), QStringLiteral("Noch keine Tunnel"));
    EXPECT_EQ(rows[0]->symbol(), QStringLiteral("tray"));
    EXPECT_TRUE(rows[0]->isLast());
    EXPECT_EQ(rows[0]->trailing(), nullptr);
    EXPECT_FALSE(p.page.errorNote()->isVisibleTo(&p.page));
}

TEST(TunnelsStepView, ThreeTunnelsOnlyTheThirdIsLast)
{
    TunnelsPage p;
    p.fixture.addConfig(QStringLiteral("alpha"));
    // alpha takes addConfig's default address, beta has no Address line, and gamma's /24 address
    // is shown without its prefix length.
    p.fixture.addConfig(QStringLiteral("beta"), std::nullopt);
    p.fixture.addConfig(QStringLiteral("gamma"), QStringLiteral("10.9.0.5/24"));
    const QList<Row*> rows = p.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->title(), QStringLiteral("alpha"));
    EXPECT_EQ(rows[1]->subtitle(), QStringLiteral("Keine Adresse in der Konfiguration"));
    EXPECT_EQ(rows[2]->subtitle(), QStringLiteral("Adresse im Tunnel: 10.9.0.5"));
    EXPECT_FALSE(rows[0]->isLast());
    EXPECT_FALSE(rows[1]->isLast());
    EXPECT_TRUE(rows[2]->isLast());
    // Only real tunnels carry a trailing control, unlike the empty-folder row.
    for (Row* r : rows)
        EXPECT_NE(r->trailing(), nullptr);
}

TEST(TunnelsStepView, ManagersErrorShowsUntilCleared)
{
    TunnelsPage p;
    p.fixture.manager->setErrorMessage(QStringLiteral("buero.conf existiert bereits."));
    // The note follows the manager's errorMessage in both directions without any call on the page.
    EXPECT_TRUE(p.page.errorNote()->isVisibleTo(&p.page));
    EXPECT_EQ(p.page.errorNote()->message(), QStringLiteral("buero.conf existiert bereits."));
    p.fixture.manager->setErrorMessage(std::nullopt);
    EXPECT_FALSE(p.page.errorNote()->isVisibleTo(&p.page));
}

TEST(TunnelsStepView, ImportButtonRunsTheManagersImportAndShowsItsLines)
{
    TunnelsPage p;
    ImportSources sources;
    // The chooser returns the paths ImportSources prepares; the click runs the manager's import
    // over them.
    p.fixture.manager->setConfigFileChooser([&sources] { return sources.paths; });
    p.page.importButton()->click();
    // The good file became a tunnel of the list; the others are named in the note.
    EXPECT_EQ(p.files(), QStringList{"heim.conf"});
    ASSERT_EQ(p.rows().size(), 1);
    EXPECT_EQ(p.rows()[0]->title(), QStringLiteral("heim"));
    ASSERT_TRUE(p.page.errorNote()->isVisible());
    const QString shown = p.page.errorNote()->message();
    EXPECT_EQ(shown, p.fixture.manager->errorMessage());
    const QStringList lines = shown.split(QLatin1Char('\n'));
    // Six rejected files give six lines, in the order checked below.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("q$(id).conf: Der Name vor „.conf“")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("fifo.conf: Keine gewöhnliche Datei")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("gross.conf: Die Datei ist größer als 16 KiB")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("zufall.conf: Die Datei ist kein Text (UTF-8)")));
    // This line is compared whole, so the names of all four hook keys must stay in the message.
    EXPECT_EQ(lines[4],
              QStringLiteral("befehle.conf: Die Datei führt Befehle als root aus (PostUp) – PellVesk übernimmt "
                             "keine Konfiguration mit PreUp, PostUp, PreDown oder PostDown."));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("notizen.txt: Nur Dateien mit der Endung „.conf“")));
}

TEST(NewTunnelFormView, ButtonFoldsTheFormAndItsSymbolFollows)
{
    TunnelsPage p;
    EXPECT_EQ(p.page.form(), nullptr);
    EXPECT_EQ(p.page.newTunnelButton()->symbol(), QStringLiteral("plus"));
    p.page.newTunnelButton()->click();
    ASSERT_NE(p.page.form(), nullptr);
    EXPECT_EQ(p.page.newTunnelButton()->symbol(), QStringLiteral("chevron.up"));
    // A new form starts with the full route for both address families.
    EXPECT_EQ(p.page.form()->field(NewTunnelForm::Field::allowedIPs)->text(), QStringLiteral("0.0.0.0/0, ::/0"));
    EXPECT_EQ(p.page.form()->field(NewTunnelForm::Field::name)->placeholderText(), QStringLiteral("z. B. buero"));
    p.page.newTunnelButton()->click();
    EXPECT_EQ(p.page.form(), nullptr);
    EXPECT_EQ(p.page.newTunnelButton()->symbol(), QStringLiteral("plus"));
}

TEST(NewTunnelFormView, InvalidDraftShowsTheMessageAndWritesNothing)
{
    TunnelsPage p;
    NewTunnelForm* form = p.openForm();
    form->createButton()->click();
    // With every field empty, the name check fails first, and its message is both the form's error
    // and its note.
    ASSERT_TRUE(form->error().has_value());
    EXPECT_EQ(*form->error(), QStringLiteral("Name: 1 bis 15 Zeichen, nur Buchstaben, Ziffern und _ = + . -"));
    EXPECT_TRUE(form->errorNote()->isVisibleTo(form));
    EXPECT_EQ(form->errorNote()->message(), *form->error());
    // A failed check writes no file and keeps the same form open.
    EXPECT_TRUE(p.files().isEmpty());
    EXPECT_EQ(p.page.form(), form);

    // Only the first failing field speaks.
    QTest::keyClicks(form->field(NewTunnelForm::Field::name), QStringLiteral("buero"));
    form->createButton()->click();
    EXPECT_EQ(*form->error(), QStringLiteral("Bitte die eigene Adresse im Tunnel angeben, z. B. 10.0.0.2/32."));
    EXPECT_TRUE(p.files().isEmpty());
}

TEST(NewTunnelFormView, TrimmedNameIsTheFileAndSuccessCloses)
{
    TunnelsPage p;
    NewTunnelForm* form = p.openForm();
    // Leading spaces and a trailing tab are trimmed, so the file becomes buero.conf.
    TunnelsPage::fill(form, QStringLiteral("  buero\t"));
    const QString publicKey = form->draft().keys.publicKey;
    form->createButton()->click();
    EXPECT_EQ(p.files(), QStringList{QStringLiteral("buero.conf")});
    EXPECT_EQ(p.page.form(), nullptr);
    EXPECT_FALSE(p.page.showsNewTunnel());
    const QList<Row*> rows = p.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->title(), QStringLiteral("buero"));
    EXPECT_EQ(rows[0]->subtitle(), QStringLiteral("Adresse im Tunnel: 10.8.0.2"));

    QFile file(TunnelManagerTestAccess::configsDir(*p.fixture.manager) + QStringLiteral("/buero.conf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The peer key typed into the form is written under PublicKey.
    EXPECT_TRUE(text.contains(QStringLiteral("PublicKey = ") + kPeerKey));
    EXPECT_FALSE(text.contains(publicKey));  // our own public key never goes into the file
}

TEST(NewTunnelFormView, WriteErrorKeepsTheFormWithItsDraft)
{
    TunnelsPage p;
    p.fixture.addConfig(QStringLiteral("buero"));
    NewTunnelForm* form = p.openForm();
    TunnelsPage::fill(form, QStringLiteral("buero"));
    // buero already exists from addConfig, so creating it again fails at the write.
    form->createButton()->click();
    EXPECT_EQ(p.page.form(), form);
    EXPECT_EQ(form->error(), QStringLiteral("Einen Tunnel „buero“ gibt es schon."));
    EXPECT_TRUE(form->errorNote()->isVisibleTo(form));
    // The draft is kept, so only the name needs changing.
    EXPECT_EQ(form->draft().name, QStringLiteral("buero"));

    // Another name then works, and the message is gone with the form.
    form->field(NewTunnelForm::Field::name)->setText(QStringLiteral("buero2"));
    form->createButton()->click();
    EXPECT_EQ(p.page.form(), nullptr);
    EXPECT_EQ(p.files(), (QStringList{QStringLiteral("buero.conf"), QStringLiteral("buero2.conf")}));
}

TEST(NewTunnelFormView, CopiedUntilTheFormClosesAndANewFormHasANewKey)
{
    TunnelsPage p;
    NewTunnelForm* form = p.openForm();
    const QString firstKey = form->draft().keys.publicKey;
    EXPECT_EQ(form->copyButton()->text(), QStringLiteral("Kopieren"));
    form->copyButton()->click();
    // The clipboard receives exactly the draft's public key.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), firstKey);
    EXPECT_EQ(form->copyButton()->text(), QStringLiteral("Kopiert"));
    // A failed attempt does not reset it.
    form->createButton()->click();
    EXPECT_EQ(form->copyButton()->text(), QStringLiteral("Kopiert"));

    form->discardButton()->click();
    EXPECT_EQ(p.page.form(), nullptr);
    NewTunnelForm* again = p.openForm();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->copyButton()->text(), QStringLiteral("Kopieren"));
    EXPECT_FALSE(again->copied());
    // Discarding drops the form; reopening builds a new draft with a new key, an empty name and
    // the copy button reset.
    EXPECT_NE(again->draft().keys.publicKey, firstKey);
    EXPECT_TRUE(again->field(NewTunnelForm::Field::name)->text().isEmpty());
}

// The form keeps the full route as its default; while no firewall tool is
// there, one line under "Erlaubte Netze" says what it needs and where it comes from.
TEST(NewTunnelFormView, TheFullRouteNoteShowsWhileNoFirewallToolIsThere)
{
    // wg-quick, wireguard-go and apt are present; removing the firewall tool is what makes the
    // note appear.
    FakeMachine machine = FakeMachine::withTools(true, true);
    machine.paths.remove(QString::fromLatin1(FakeMachine::firewallTool));
    SetupModel model(machine.environment());
    ManagerFixture fixture(true);
    // With false as its second argument the page starts with the form folded, and the notes follow
    // the model passed last.
    TunnelsStep page(fixture.manager.get(), false, nullptr, &model);
    page.resize(560, 900);
    page.show();

    page.newTunnelButton()->click();
    NewTunnelForm* form = page.form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->field(NewTunnelForm::Field::allowedIPs)->text(), QStringLiteral("0.0.0.0/0, ::/0"));
    // The form shows once the page's layout has taken it in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->fullRouteNote()->isVisible(); }, 2000));
    EXPECT_EQ(form->fullRouteNote()->text(),
              QStringLiteral("Alles durch den Tunnel braucht nftables (oder iptables) – Schritt 1 „WireGuard“ "
                             "installiert es."));
    // One line at the page's width.
    QTest::qWait(20);
    // The note fits one line: at most lineSpacing plus 10 pixels, so 26 when lineSpacing is 16.
    EXPECT_LE(form->fullRouteNote()->height(), form->fullRouteNote()->fontMetrics().lineSpacing() + 8 + 2);

    // nftables installed meanwhile (another page's run, or by hand): the note goes.
    machine.paths << QString::fromLatin1(FakeMachine::firewallTool);
    // After the path comes back, refreshStatus makes the model probe again, and the open form
    // hides its note.
    model.refreshStatus();
    EXPECT_FALSE(form->fullRouteNote()->isVisible());

    // A form opened again looks at the machine itself.
    page.newTunnelButton()->click();
    // The tool is removed while the form is folded and refreshStatus is not called, yet the
    // reopened form shows the note.
    machine.paths.remove(QString::fromLatin1(FakeMachine::firewallTool));
    page.newTunnelButton()->click();
    ASSERT_NE(page.form(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.form()->fullRouteNote()->isVisible(); }, 2000));
}

// wg-quick hands a DNS entry to resolvconf: while none is there, one line
// under "DNS" says so and where it comes from.
TEST(NewTunnelFormView, TheDnsNoteShowsWhileNoResolvconfIsThere)
{
    FakeMachine machine = FakeMachine::withTools(true, true);
    machine.paths.remove(QString::fromLatin1(FakeMachine::resolvconfTool));
    SetupModel model(machine.environment());
    ManagerFixture fixture(true);
    TunnelsStep page(fixture.manager.get(), false, nullptr, &model);
    page.resize(560, 900);
    page.show();

    page.newTunnelButton()->click();
    NewTunnelForm* form = page.form();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->dnsNote()->isVisible(); }, 2000));
    EXPECT_EQ(form->dnsNote()->text(),
              QStringLiteral("Ein DNS-Eintrag braucht resolvconf – Schritt 1 „WireGuard“ installiert es."));
    // The notes are independent: only resolvconf is missing here.
    EXPECT_FALSE(form->fullRouteNote()->isVisible()) << "the firewall tool is there";
    // One line, between the DNS field and the next one.
    QTest::qWait(20);
    EXPECT_LE(form->dnsNote()->height(), form->dnsNote()->fontMetrics().lineSpacing() + 8 + 2);
    const auto top = [form](QWidget* w) { return w->mapTo(form, QPoint(0, 0)).y(); };
    // By its y position the note sits below the DNS field and above the peer key field.
    EXPECT_GT(top(form->dnsNote()), top(form->field(NewTunnelForm::Field::dns)));
    EXPECT_LT(top(form->dnsNote()), top(form->field(NewTunnelForm::Field::peerPublicKey)));

    machine.paths << QString::fromLatin1(FakeMachine::resolvconfTool);
    model.refreshStatus();
    EXPECT_FALSE(form->dnsNote()->isVisible());
}

TEST(NewTunnelFormView, NoFullRouteNoteWithAFirewallTool)
{
    FakeMachine machine = FakeMachine::withTools(true, true);
    SetupModel model(machine.environment());
    ManagerFixture fixture(true);
    // With true as the second argument the page has its form open without a click.
    TunnelsStep page(fixture.manager.get(), true, nullptr, &model);
    page.show();
    ASSERT_NE(page.form(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.form()->isVisible(); }, 2000));
    EXPECT_FALSE(page.form()->fullRouteNote()->isVisible());
    // With every tool present neither note shows.
    EXPECT_FALSE(page.form()->dnsNote()->isVisible());
}
