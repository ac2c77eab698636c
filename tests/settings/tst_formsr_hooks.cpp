// The settings component's hooks on its form: restore when shown, save when destroyed.

#include "MessageBox.h"
#include "OrvFormSR.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <stdexcept>

using namespace tw;

namespace {

// What a component saw; outlives the component.
struct Record {
    int saves = 0;
    QRect geometryAtSave;
};

// Records the calls and the form's state at each; can fail its restore.
class RecordingFormSR : public TOrvFormSR {
public:
    RecordingFormSR(QObject* owner, const QString& exe, Record* record = nullptr)
        : TOrvFormSR(owner, exe), record(record) {}
    int restores = 0;
    bool restoreThrows = false;
    Record* record;
    QStringList* log = nullptr;

    void RestorePos() override {
        ++restores;
        if (log)
            log->append(QStringLiteral("restore"));
        TOrvFormSR::RestorePos();
        if (restoreThrows)
            throw std::runtime_error("position unreadable");
    }
    void SavePos() override {
        if (!record)
            return;
        ++record->saves;
        if (auto* form = qobject_cast<QWidget*>(MasterForm()))
            record->geometryAtSave = form->geometry();
    }
    bool CanSave() const { return bPosCanSave; }
};

// A form whose own show handling records itself.
class Form : public QWidget {
public:
    QStringList* log = nullptr;

protected:
    void showEvent(QShowEvent* e) override {
        if (log)
            log->append(QStringLiteral("form show"));
        QWidget::showEvent(e);
    }
};

} // namespace

class TestFormSRHooks : public QObject {
    Q_OBJECT
private slots:
    void restoreRunsBeforeFormShow();
    void destroyedFormSavesAfterRestore();
    void noSaveWithoutRestore();
    void nothingHookedBeforeLoaded();
    void restoreErrorGoesToErrorBoxAndShowGoesOn();
    void deletedComponentLeavesFormAlone();

private:
    QString ExePath() const { return fDir.filePath(QStringLiteral("Tarnwick")); }
    QTemporaryDir fDir;
};

void TestFormSRHooks::restoreRunsBeforeFormShow() {
    QStringList log;
    Form form;
    form.log = &log;
    auto* sr = new RecordingFormSR(&form, ExePath());
    sr->log = &log;
    sr->Loaded();
    form.show();
    QCOMPARE(log, (QStringList{"restore", "form show"}));
    // Hiding and showing again restores again, as each show of the form does.
    form.hide();
    form.show();
    QCOMPARE(sr->restores, 2);
}

void TestFormSRHooks::destroyedFormSavesAfterRestore() {
    auto* form = new QWidget;
    form->setGeometry(40, 50, 320, 240);
    Record record;
    auto* sr = new RecordingFormSR(form, ExePath(), &record);
    sr->Loaded();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QRect shown = form->geometry();
    QVERIFY(sr->CanSave());
    delete form; // deletes the component too
    QCOMPARE(record.saves, 1);
    // The form was still whole when its position was taken.
    QCOMPARE(record.geometryAtSave, shown);
}

void TestFormSRHooks::noSaveWithoutRestore() {
    auto* form = new QWidget;
    Record record;
    auto* sr = new RecordingFormSR(form, ExePath(), &record);
    sr->Loaded();
    sr->ResetPos(); // allows SavePos, but not the save on destroy
    delete form;
    QCOMPARE(record.saves, 0);
}

void TestFormSRHooks::nothingHookedBeforeLoaded() {
    QWidget form;
    auto* sr = new RecordingFormSR(&form, ExePath());
    QVERIFY(sr->IniFile() == nullptr);
    form.show();
    QCOMPARE(sr->restores, 0);
    sr->Loaded();
    sr->Loaded(); // a second call hooks nothing twice
    form.hide();
    form.show();
    QCOMPARE(sr->restores, 1);
    QVERIFY(sr->IniFile() != nullptr);
}

void TestFormSRHooks::restoreErrorGoesToErrorBoxAndShowGoesOn() {
    QStringList boxes;
    const MessageBoxHandler previous =
        SetMessageBoxHandler([&](const QString& text, const QString&, unsigned flags) {
            boxes.append(text);
            return (flags & MB_ICONERROR) ? int(IDOK) : -1;
        });
    QStringList log;
    Form form;
    form.log = &log;
    auto* sr = new RecordingFormSR(&form, ExePath());
    sr->restoreThrows = true;
    sr->Loaded();
    form.show();
    SetMessageBoxHandler(previous);
    QCOMPARE(boxes, QStringList{"position unreadable"});
    QVERIFY(form.isVisible());
    QCOMPARE(log, QStringList{"form show"});
}

void TestFormSRHooks::deletedComponentLeavesFormAlone() {
    QWidget form;
    auto* sr = new RecordingFormSR(&form, ExePath());
    sr->Loaded();
    delete sr;
    form.show(); // no filter left behind to call into the deleted component
    QVERIFY(form.isVisible());
}

QTEST_MAIN(TestFormSRHooks)
#include "tst_formsr_hooks.moc"
