// Arming a production run from the window: the open file, the record folder kept or asked for
// once (and kept), the probe chosen for SWD, the box cleared whenever arming stops, the
// controls locked only when the run is armed.

#include "ProductionArming.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tw;

namespace {

class FakeArmingView : public IProductionArmingView {
public:
    bool armed = false;
    QString file = QStringLiteral("/tmp/board.hex");
    Transport transport = Transport::SWD;
    std::optional<QString> probe = QStringLiteral("0671FF");
    QString kept;
    QString answer; // the folder the user picks; empty: cancelled
    bool armAccepted = true;
    QStringList events;
    ProductionRequest armedWith;

    bool ProductionArmed() const override { return armed; }
    UploadRequest ControlsRequest() const override {
        UploadRequest r;
        r.firmwareFile = file;
        r.transport = transport;
        r.port = QStringLiteral("/dev/ttyUSB0");
        return r;
    }
    ToolsInUse ToolsFound() const override { return {}; }
    std::optional<QString> ChooseProbe() override {
        events << QStringLiteral("probe asked");
        return probe;
    }
    QString KeptRecordFolder() const override { return kept; }
    QString AskRecordFolder() override {
        events << QStringLiteral("folder asked");
        return answer;
    }
    void KeepRecordFolder(const QString& folder) override {
        events << QStringLiteral("kept");
        kept = folder;
    }
    bool ArmRun(const ProductionRequest& request) override {
        events << QStringLiteral("arm");
        armedWith = request;
        return armAccepted;
    }
    void UncheckProduction() override { events << QStringLiteral("unchecked"); }
    void LockForProduction() override { events << QStringLiteral("locked"); }
    void WriteProductionNote(const QString& text) override { events << text.trimmed(); }
};

enum class Folder { KeptExisting, KeptGone, NoneKept };

} // namespace

Q_DECLARE_METATYPE(Folder)
Q_DECLARE_METATYPE(Transport)

class TestProductionArming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arming_data() {
        QTest::addColumn<bool>("alreadyArmed");
        QTest::addColumn<bool>("fileOpen");
        QTest::addColumn<Folder>("folder");
        QTest::addColumn<bool>("folderPicked");
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<bool>("probeChosen");
        QTest::addColumn<bool>("armAccepted");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("events");

        const QString note = QStringLiteral("Production: open the file the boards get");
        QTest::newRow("already armed") << true << true << Folder::KeptExisting << true
                                       << Transport::SWD << true << true << false << QStringList{};
        QTest::newRow("no file: said, the box stays")
            << false << false << Folder::NoneKept << true << Transport::SWD << true << true << false
            << QStringList{note};
        QTest::newRow("kept folder, SWD")
            << false << true << Folder::KeptExisting << true << Transport::SWD << true << true
            << true << QStringList{"probe asked", "arm", "locked"};
        QTest::newRow("kept folder, UART: no probe question")
            << false << true << Folder::KeptExisting << true << Transport::UART << true << true
            << true << QStringList{"arm", "locked"};
        QTest::newRow("none kept: asked once and kept")
            << false << true << Folder::NoneKept << true << Transport::UART << true << true << true
            << QStringList{"folder asked", "kept", "arm", "locked"};
        QTest::newRow("kept folder gone: asked again")
            << false << true << Folder::KeptGone << true << Transport::UART << true << true << true
            << QStringList{"folder asked", "kept", "arm", "locked"};
        QTest::newRow("folder question cancelled")
            << false << true << Folder::NoneKept << false << Transport::SWD << true << true << false
            << QStringList{"folder asked", "unchecked"};
        QTest::newRow("probe question cancelled")
            << false << true << Folder::KeptExisting << true << Transport::SWD << false << true
            << false << QStringList{"probe asked", "unchecked"};
        QTest::newRow("run refuses (a record it cannot write)")
            << false << true << Folder::KeptExisting << true << Transport::UART << true << false
            << false << QStringList{"arm", "unchecked"};
    }
    void arming() {
        QFETCH(bool, alreadyArmed);
        QFETCH(bool, fileOpen);
        QFETCH(Folder, folder);
        QFETCH(bool, folderPicked);
        QFETCH(Transport, transport);
        QFETCH(bool, probeChosen);
        QFETCH(bool, armAccepted);
        QFETCH(bool, result);
        QFETCH(QStringList, events);

        QTemporaryDir keptDir;
        QTemporaryDir pickedDir;
        QVERIFY(keptDir.isValid() && pickedDir.isValid());
        FakeArmingView view;
        view.armed = alreadyArmed;
        if (!fileOpen)
            view.file.clear();
        if (folder == Folder::KeptExisting)
            view.kept = keptDir.path();
        else if (folder == Folder::KeptGone)
            view.kept = keptDir.path() + QStringLiteral("/gone");
        if (folderPicked)
            view.answer = pickedDir.path();
        view.transport = transport;
        if (!probeChosen)
            view.probe.reset();
        view.armAccepted = armAccepted;

        QCOMPARE(ArmProduction(view), result);
        QCOMPARE(view.events, events);
        if (view.events.contains(QStringLiteral("arm"))) {
            const QString expectedFolder =
                folder == Folder::KeptExisting ? keptDir.path() : pickedDir.path();
            QCOMPARE(view.armedWith.recordFolder, expectedFolder);
            QCOMPARE(view.kept, expectedFolder);
            QCOMPARE(view.armedWith.upload.firmwareFile, view.file);
            QCOMPARE(view.armedWith.upload.probeSerial,
                     transport == Transport::SWD ? *view.probe : QString());
        }
    }
};

QTEST_GUILESS_MAIN(TestProductionArming)
#include "tst_production_arming.moc"
