// The once-per-run check and its status panel, against a local server and a key of the
// test's own.

#include "UpdateFixture.h"
#include "UpdatePanel.h"
#include "UpdateVersion.h"

#include <QLabel>

using namespace tw;
using namespace tw::test;

class TestUpdatePanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        fx.Reset();
        label = std::make_unique<QLabel>();
        panel = std::make_unique<UpdatePanel>(label.get());
        checked = false;
        check = std::make_unique<UpdateCheck>(
            *panel, checked, [this] { return fx.server->base(); }, fx.Config(),
            QStringLiteral("ver.1.0.0.18"));
    }

    void Run() {
        bool done = false;
        check->CheckForUpdate([&done] { done = true; });
        QVERIFY(QTest::qWaitFor([&done] { return done; }, 15000));
    }

    void answer_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<Signature>("signature");
        QTest::addColumn<bool>("callToAction");
        QTest::newRow("newer, signed") << "1.0.0.19" << Signature::Good << true;
        QTest::newRow("same, signed") << "1.0.0.18" << Signature::Good << false;
        QTest::newRow("older, signed") << "1.0.0.17" << Signature::Good << false;
        QTest::newRow("newer, badly signed") << "1.0.0.19" << Signature::Bad << false;
        QTest::newRow("newer, unsigned") << "1.0.0.19" << Signature::None << false;
        // The joined number calls for it although the updater will not install it.
        QTest::newRow("older, longer number") << "0.9.99.99" << Signature::Good << true;
        QTest::newRow("no control file") << "" << Signature::Good << false;
    }
    void answer() {
        QFETCH(QString, version);
        QFETCH(Signature, signature);
        QFETCH(bool, callToAction);
        if (!version.isEmpty())
            fx.Serve(fx.Offer(version), signature);
        Run();
        QCOMPARE(fx.server->requests(kControlFilePath), 1);
        if (callToAction) {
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
        } else {
            QCOMPARE(panel->Text(), QStringLiteral("It's current ver. of Tarnwick"));
            QCOMPARE(label->text(), QStringLiteral("It's current ver. of Tarnwick"));
            QVERIFY(!panel->Blinking());
            QVERIFY(!panel->Dark());
        }
    }

    void oncePerRunUntilForced() {
        Run();
        Run();
        QCOMPARE(fx.server->requests(kControlFilePath), 1);
        checked = false; // the picture's forced re-check
        Run();
        QCOMPARE(fx.server->requests(kControlFilePath), 2);
    }

    void laterAnswerKeepsTheAppearance() {
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")));
        Run();
        QVERIFY(panel->Dark());
        fx.server->set(kControlFilePath, QByteArray("gone"));
        checked = false;
        Run();
        QCOMPARE(panel->Text(), kCurrentVersionPanelText);
        QVERIFY(!panel->Blinking());
        QVERIFY(panel->Dark());
    }

    void otherTextStopsTheBlinking() {
        fx.Serve(fx.Offer(QStringLiteral("1.0.0.19")));
        Run();
        label->setText(QStringLiteral("File to upload: blink.hex"));
        QTRY_VERIFY(!panel->Blinking());
        QTest::qWait(2 * UpdatePanel::kBlinkMs);
        QCOMPARE(label->text(), QStringLiteral("File to upload: blink.hex"));
    }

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
    bool checked = false;
};

QTEST_MAIN(TestUpdatePanel)
#include "tst_update_panel.moc"
