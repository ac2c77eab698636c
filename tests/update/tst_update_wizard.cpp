// The dialog "Tarnwick Updater": Enter takes each next step; every refusal or failure ends
// with the reason and leaves the program as it was.

#include "UpdateFixture.h"
#include "WebUpdateWizard.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace tw;
using namespace tw::test;

namespace {

// Lets the event loop run until the wizard reaches the given step or 15 s pass. It returns false
// on timeout, so the surrounding QVERIFY fails instead of hanging.
bool WaitForStep(WebUpdateWizard& w, WebUpdateWizard::Step step) {
    return QTest::qWaitFor([&] { return w.CurrentStep() == step; }, 15000);
}

} // namespace

class TestUpdateWizard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { fx.Reset(); }

    void enterTakesEveryStep() {
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")));
        WebUpdateWizard w(fx.ThroughHelper(), fx.ControlUrl(), QString(), fx.exe);
        QCOMPARE(w.windowTitle(), QStringLiteral("Tarnwick Updater"));
        w.show();
        QVERIFY(WaitForStep(w, WebUpdateWizard::Step::Offer));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("lbVersions"))
                    ->text()
                    .contains(QStringLiteral("1.0.0.19")));
        // The key presses below rely on Return reaching this default button.
        QVERIFY(w.NextButton()->isDefault());
        QTest::keyClick(&w, Qt::Key_Return);
        QVERIFY(WaitForStep(w, WebUpdateWizard::Step::Downloaded));
        QCOMPARE(w.findChild<QProgressBar*>(QStringLiteral("barDownload"))->value(), 100);
        QCOMPARE(fx.Installed(), fx.oldBytes); // downloaded, not yet installed
        QTest::keyClick(&w, Qt::Key_Return);
        QVERIFY(w.Installed());
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(!w.isVisible());
        QCOMPARE(fx.Installed(), fx.newBytes);
    }

    void refusalsSayWhy_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("bad signature") << "bad"
                                       << "does not verify";
        QTest::newRow("same version") << "same"
                                      << "not newer";
        QTest::newRow("server unreachable") << "closed"
                                            << "refused";
        QTest::newRow("plain http elsewhere") << "address"
                                              << "not an https address";
        QTest::newRow("interrupted download") << "interrupted"
                                              << "download";
    }
    // The kind picks the setup: a bad signature, an unchanged version in the control file, a port
    // that was opened and closed again so the connection is refused, a plain http address to
    // another host, or a download cut after 1000 bytes. For the plain http address, ControlFileUrl
    // refuses it and the wizard is handed its reason.
    void refusalsSayWhy() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QUrl url = fx.ControlUrl();
        QString urlReason;
        if (kind == QLatin1String("bad"))
            fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")), Signature::Bad);
        if (kind == QLatin1String("same"))
            fx.Serve(fx.Offer(QStringLiteral("1.0.0.18")));
        if (kind == QLatin1String("interrupted")) {
            TestHttpServer::Response cut;
            cut.body = fx.newBytes;
            cut.sendOnly = 1000;
            fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")), Signature::Good, cut);
        }
        QTcpServer closed;
        if (kind == QLatin1String("closed")) {
            closed.listen(QHostAddress::LocalHost);
            url.setPort(closed.serverPort());
            closed.close();
        }
        if (kind == QLatin1String("address"))
            url = ControlFileUrl(QStringLiteral("http://updates.example.org"), &urlReason);

        WebUpdateWizard w(fx.ThroughHelper(), url, urlReason, fx.exe);
        w.show();
        // Only the interrupted download needs a key press at the offer; the other kinds reach
        // Finished without one.
        if (kind == QLatin1String("interrupted")) {
            QVERIFY(WaitForStep(w, WebUpdateWizard::Step::Offer));
            QTest::keyClick(&w, Qt::Key_Return);
        }
        QVERIFY(WaitForStep(w, WebUpdateWizard::Step::Finished));
        // The reason is matched regardless of case, and the status text is printed if it does not
        // match.
        QVERIFY2(w.StatusText().contains(reason, Qt::CaseInsensitive), qPrintable(w.StatusText()));
        QVERIFY(w.StatusText().contains(QStringLiteral("unchanged")));
        QVERIFY(!w.NextButton()->isVisible());
        // Enter now closes the dialog.
        QTest::keyClick(&w, Qt::Key_Return);
        QVERIFY(!w.isVisible());
        QVERIFY(!w.Installed());
        QCOMPARE(fx.Installed(), fx.oldBytes);
        // Only the program file is left, so no partial or refused download stays in the folder.
        QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Tarnwick")});
    }

    // The executable's response never comes, so the wizard stays in the Downloading step. Escape
    // then rejects the dialog, and the program and its folder stay as they were.
    void cancelDuringDownloadDiscardsIt() {
        TestHttpServer::Response silent;
        silent.silent = true;
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")), Signature::Good, silent);
        WebUpdateWizard w(fx.ThroughHelper(), fx.ControlUrl(), QString(), fx.exe);
        w.show();
        QVERIFY(WaitForStep(w, WebUpdateWizard::Step::Offer));
        QTest::keyClick(&w, Qt::Key_Return);
        // Checked right after the key press: the step is already Downloading before any bytes
        // arrive.
        QCOMPARE(w.CurrentStep(), WebUpdateWizard::Step::Downloading);
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QCOMPARE(fx.Installed(), fx.oldBytes);
        QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Tarnwick")});
    }

private:
    // Reset before each test in init.
    UpdateFixture fx;
};

QTEST_MAIN(TestUpdateWizard)
#include "tst_update_wizard.moc"
