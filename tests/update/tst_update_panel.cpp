// The once-per-run check and its status panel, against a local server and a key of the
// test's own.

#include "UpdateFixture.h"
#include "UpdatePanel.h"
#include "UpdateVersion.h"

#include <QLabel>

using namespace tw;
using namespace tw::test;

namespace {
// Which of the three panel states a row expects.
enum class Shows { CallToAction, CurrentVersion, CheckFailed };
} // namespace

class TestUpdatePanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every case: a fresh server and installed executable, a new label and panel, and
    // a check through the helper process with the default timeouts. The server address is read by
    // a lambda each time it is needed; clearing checked lets the next Run() check again.
    void init() {
        fx.Reset();
        label = std::make_unique<QLabel>();
        panel = std::make_unique<UpdatePanel>(label.get());
        checked = false;
        check = std::make_unique<UpdateCheck>(
            *panel, checked, [this] { return fx.server->base(); }, fx.ThroughHelper(),
            QStringLiteral("ver.1.0.0.18"));
    }

    // Waits up to 15 seconds for the completion callback of CheckForUpdate.
    void Run() {
        bool done = false;
        check->CheckForUpdate([&done] { done = true; });
        QVERIFY(QTest::qWaitFor([&done] { return done; }, 15000));
    }

    void answer_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<Signature>("signature");
        QTest::addColumn<qint64>("expiresInSeconds");
        QTest::addColumn<Shows>("shows");
        QTest::addColumn<QString>("tooltip"); // part of it, for a failed check
        const qint64 day = 86400;
        QTest::newRow("newer, signed")
            << "1.0.0.19" << Signature::Good << day << Shows::CallToAction << "";
        QTest::newRow("same, signed")
            << "1.0.0.18" << Signature::Good << day << Shows::CurrentVersion << "";
        QTest::newRow("older, signed")
            << "1.0.0.17" << Signature::Good << day << Shows::CurrentVersion << "";
        // Without a file to believe the program cannot tell whether it is current.
        QTest::newRow("newer, badly signed")
            << "1.0.0.19" << Signature::Bad << day << Shows::CheckFailed << "does not verify";
        QTest::newRow("newer, unsigned")
            << "1.0.0.19" << Signature::None << day << Shows::CheckFailed << "not signed";
        QTest::newRow("newer, expired")
            << "1.0.0.19" << Signature::Good << -day << Shows::CheckFailed << "expired";
        // The joined number calls for it although the updater will not install it.
        QTest::newRow("older, longer number")
            << "0.9.99.99" << Signature::Good << day << Shows::CallToAction << "";
        // An empty version skips Serve, so the server has no control file and answers 404.
        QTest::newRow("no control file")
            << "" << Signature::Good << day << Shows::CheckFailed << "404";
    }
    void answer() {
        QFETCH(QString, version);
        QFETCH(Signature, signature);
        QFETCH(qint64, expiresInSeconds);
        QFETCH(Shows, shows);
        QFETCH(QString, tooltip);
        if (!version.isEmpty()) {
            UpdateInfo info = fx.Offer(version);
            info.expires = QDateTime::currentDateTimeUtc().addSecs(expiresInSeconds);
            fx.Serve(info, signature);
        }
        Run();
        // Each run of a row asks for the control file exactly once.
        QCOMPARE(fx.server->requests(kControlFilePath), 1);
        switch (shows) {
        case Shows::CallToAction: {
            QCOMPARE(panel->Text(),
                     QStringLiteral("<FONT size=\"13\" face=\"Consolas\" color=\"#ff0044\"><B>"
                                    "<blink>Click && get update: ver.") +
                         version + QStringLiteral("</blink></B></font>"));
            QVERIFY(panel->Blinking());
            QVERIFY(panel->Dark());
            // It blinks: the text is drawn invisibly, then visibly again.
            const QString first = label->text();
            QTRY_VERIFY(label->text() != first);
            QVERIFY(label->text().contains(QStringLiteral("transparent")) !=
                    first.contains(QStringLiteral("transparent")));
            break;
        }
        case Shows::CurrentVersion:
            QCOMPARE(panel->Text(), QStringLiteral("It's current ver. of Tarnwick"));
            QCOMPARE(label->text(), QStringLiteral("It's current ver. of Tarnwick"));
            QVERIFY(!panel->Blinking());
            QVERIFY(!panel->Dark());
            QVERIFY(!panel->Grey());
            QVERIFY(label->toolTip().isEmpty());
            break;
        case Shows::CheckFailed:
            QCOMPARE(panel->Text(), QStringLiteral("Could not check for updates"));
            QVERIFY(label->text().contains(QStringLiteral("Could not check for updates")));
            QVERIFY(label->text().contains(QLatin1String(UpdatePanel::kGreyColor)));
            QVERIFY(panel->Grey());
            QVERIFY(!panel->Blinking());
            QVERIFY(!panel->Dark());
            QVERIFY2(label->toolTip().contains(tooltip), qPrintable(label->toolTip()));
            // Whatever its reason, every failed-check tooltip also carries "could not be made".
            QVERIFY(label->toolTip().contains(QStringLiteral("could not be made")));
            break;
        }
    }

    // The server never answers and the helper has a 500 ms check timeout, so the first run fails
    // on timeout. Then a current offer is served and checked is cleared to force a second run.
    void noAnswerThenAnAnswer() {
        TestHttpServer::Response silent;
        silent.silent = true;
        fx.server->set(kControlFilePath, silent);
        check = std::make_unique<UpdateCheck>(
            *panel, checked, [this] { return fx.server->base(); }, fx.ThroughHelper(500),
            QStringLiteral("ver.1.0.0.18"));
        Run();
        QCOMPARE(panel->Text(), kCheckFailedPanelText);
        QVERIFY2(label->toolTip().contains(QStringLiteral("did not answer")),
                 qPrintable(label->toolTip()));
        // The picture's re-check, now answered: the grey text and its tooltip go.
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.18")));
        checked = false;
        Run();
        QCOMPARE(label->text(), kCurrentVersionPanelText);
        QVERIFY(!panel->Grey());
        QVERIFY(label->toolTip().isEmpty());
    }

    // The second Run() makes no request because checked is still set; only clearing it leads to a
    // second request.
    void oncePerRunUntilForced() {
        Run();
        Run();
        QCOMPARE(fx.server->requests(kControlFilePath), 1);
        checked = false; // the picture's forced re-check
        Run();
        QCOMPARE(fx.server->requests(kControlFilePath), 2);
    }

    // Once an offer has turned the panel dark, later answers that say the program is current, or
    // that the check failed, leave it dark; only the blinking stops.
    void laterAnswerKeepsTheAppearance() {
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")));
        Run();
        QVERIFY(panel->Dark());
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.18")));
        checked = false;
        Run();
        QCOMPARE(panel->Text(), kCurrentVersionPanelText);
        QVERIFY(!panel->Blinking());
        QVERIFY(panel->Dark());
        // Four unsigned bytes cannot be read as a control file, so this run fails.
        fx.server->set(kControlFilePath, QByteArray("gone"));
        checked = false;
        Run();
        QCOMPARE(panel->Text(), kCheckFailedPanelText);
        QVERIFY(!panel->Blinking());
        QVERIFY(panel->Dark());
    }

    // Any other text set on the label stops the blinking. Waiting two blink periods then shows
    // that the panel no longer overwrites the new text.
    void otherTextStopsTheBlinking() {
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")));
        Run();
        label->setText(QStringLiteral("File to upload: blink.hex"));
        QTRY_VERIFY(!panel->Blinking());
        QTest::qWait(2 * UpdatePanel::kBlinkMs);
        QCOMPARE(label->text(), QStringLiteral("File to upload: blink.hex"));
    }

    // The label is given a known size before the clicks; only the left button emits clicked.
    void clickOpensTheUpdater() {
        QSignalSpy clicked(panel.get(), &UpdatePanel::clicked);
        label->resize(200, 20);
        QTest::mouseClick(label.get(), Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QTest::mouseClick(label.get(), Qt::RightButton);
        QCOMPARE(clicked.size(), 1);
    }

private:
    UpdateFixture fx;
    std::unique_ptr<QLabel> label;
    std::unique_ptr<UpdatePanel> panel;
    std::unique_ptr<UpdateCheck> check;
    // Handed to UpdateCheck at construction; setting it to false here forces the next check.
    bool checked = false;
};

QTEST_MAIN(TestUpdatePanel)
#include "tst_update_panel.moc"
