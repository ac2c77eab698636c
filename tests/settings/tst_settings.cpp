// The settings component: option store, INI file naming and the INI file itself.

#include "FileNames.h"
#include "OrvFormSR.h"
#include "Settings.h"
#include "TestHome.h"
#include "TextToInt.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw;

namespace {

QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString ConfigDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void init();

    void firstRunDefaults();
    void valueSurvivesRestart_data();
    void valueSurvivesRestart();
    void otherTypeReadsDefault_data();
    void otherTypeReadsDefault();
    void handEditedStore_data();
    void handEditedStore();
    void emptyKeyName();
    void absentStoreAndKey();
    void unusableStoreWritesFalse();
    void instancesSeeEachOthersWrites();
    void storeFileKeepsItsOtherLines();
    void executableNames_data();
    void executableNames();
    void renamedExecutableHasOwnStoreAndIni();
    void iniFileNameCustom();
    void textToInt_data();
    void textToInt();

    void iniFileWrittenAsProfileFunctionsDo();
    void iniOtherSectionsSurvive();
    void iniKeepsWindowsLineEnds();
    void iniReadInteger_data();
    void iniReadInteger();
    void iniUnwritableRaisesNamingFile_data();
    void iniUnwritableRaisesNamingFile();
    void iniRefusesTextItCannotHold();
    void iniNamesTrimmedWhenRead_data();
    void iniNamesTrimmedWhenRead();
    void otherLinesKeepTheirBytes_data();
    void otherLinesKeepTheirBytes();
    void unsavedOptionIsReported_data();
    void unsavedOptionIsReported();
    void tooLongValueReadsAsAbsent_data();
    void tooLongValueReadsAsAbsent();
    void tooLongValueIsNotWritten();
    void storeInFolderThatIsNotUtf8_data();
    void storeInFolderThatIsNotUtf8();
    void onlyRegularFilesOfBoundedSizeAreRead_data();
    void onlyRegularFilesOfBoundedSizeAreRead();
    void writeThatWouldOutgrowTheCapIsRefused();

private:
    std::unique_ptr<TOrvFormSR> Make(const QString& exeName = QStringLiteral("Tarnwick"));
    QString StorePath(const QString& base = QStringLiteral("Tarnwick")) const {
        return ConfigDir() + QLatin1Char('/') + base + QLatin1Char('/') + base + ".reg";
    }

    std::unique_ptr<QTemporaryDir> fExeDir;
};

std::unique_ptr<TOrvFormSR> TestSettings::Make(const QString& exeName) {
    auto sr = std::make_unique<TOrvFormSR>(nullptr, fExeDir->filePath(exeName));
    sr->Loaded();
    return sr;
}

void TestSettings::init() {
    tw::test::RemoveInTestHome(ConfigDir());
    fExeDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fExeDir->isValid());
}

void TestSettings::firstRunDefaults() {
    const auto sr = Make();
    using namespace settings;
    QCOMPARE(sr->Read(kAutoClose), true);
    QCOMPARE(sr->Read(kFirstQuestionOK), false);
    QCOMPARE(sr->Read(kWorkspaceConfigured), QString());
    QCOMPARE(sr->ReadRegINI(kZipDir, DefaultFolder()), QDir::homePath() + "/");
    QCOMPARE(sr->ReadRegINI(kOpenFolder, DefaultFolder()), QDir::homePath() + "/");
    QVERIFY(sr->IniFile() != nullptr);
    QCOMPARE(
        sr->IniFile()->ReadInteger(kAutoCloseTimeSection, kAutoCloseTimeKey, kAutoCloseTimeDefault),
        -1);
    QVERIFY(!QFile::exists(sr->IniFileName()));
    QVERIFY(!QFile::exists(StorePath()));
}

void TestSettings::valueSurvivesRestart_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("def");
    QTest::newRow("bool true") << QVariant(true) << QVariant(false);
    QTest::newRow("bool false") << QVariant(false) << QVariant(true);
    QTest::newRow("text") << QVariant(QStringLiteral("/home/ala/ws/")) << QVariant(QString());
    QTest::newRow("empty text") << QVariant(QString()) << QVariant(QStringLiteral("x"));
    QTest::newRow("awkward text") << QVariant(QStringLiteral(
                                         " zażółć \"gęślą\" C:\\dir\\\n[Form1]\r\t\x01 "))
                                  << QVariant(QString());
    QTest::newRow("int") << QVariant(3000) << QVariant(-1);
    QTest::newRow("int min") << QVariant(INT_MIN) << QVariant(0);
}

void TestSettings::valueSurvivesRestart() {
    QFETCH(QVariant, value);
    QFETCH(QVariant, def);
    const QString key = QStringLiteral("some_option");
    {
        const auto first = Make();
        bool saved = false;
        if (value.typeId() == QMetaType::Bool)
            saved = first->SaveRegINI(key, value.toBool());
        else if (value.typeId() == QMetaType::Int)
            saved = first->SaveRegINI(key, value.toInt());
        else
            saved = first->SaveRegINI(key, value.toString());
        QVERIFY(saved);
    }
    const auto second = Make();
    if (value.typeId() == QMetaType::Bool)
        QCOMPARE(second->ReadRegINI(key, def.toBool()), value.toBool());
    else if (value.typeId() == QMetaType::Int)
        QCOMPARE(second->ReadRegINI(key, def.toInt()), value.toInt());
    else
        QCOMPARE(second->ReadRegINI(key, def.toString()), value.toString());
    // A second write replaces the value rather than adding one.
    QVERIFY(second->SaveRegINI(key, QStringLiteral("again")));
    QCOMPARE(second->ReadRegINI(key, QString()), QStringLiteral("again"));
    QCOMPARE(ReadAll(StorePath()).count(QStringLiteral("some_option")), 1);
}

void TestSettings::otherTypeReadsDefault_data() {
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QString>("readAs");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("bool read as text") << QVariant(true) << "text" << QVariant("def");
    QTest::newRow("bool read as int") << QVariant(true) << "int" << QVariant(-7);
    QTest::newRow("text read as bool") << QVariant("1") << "bool" << QVariant(false);
    QTest::newRow("int read as bool") << QVariant(1) << "bool" << QVariant(false);
    QTest::newRow("int read as text") << QVariant(42) << "text" << QVariant("42");
    QTest::newRow("digits then letters") << QVariant("12ab") << "int" << QVariant(-7);
    QTest::newRow("empty text as int") << QVariant("") << "int" << QVariant(-7);
    QTest::newRow("leading spaces as int") << QVariant("  42") << "int" << QVariant(42);
    QTest::newRow("trailing space as int") << QVariant("42 ") << "int" << QVariant(-7);
    QTest::newRow("too big for int") << QVariant("2147483648") << "int" << QVariant(-7);
}

void TestSettings::otherTypeReadsDefault() {
    QFETCH(QVariant, written);
    QFETCH(QString, readAs);
    QFETCH(QVariant, expected);
    const auto sr = Make();
    const QString key = QStringLiteral("k");
    if (written.typeId() == QMetaType::Bool)
        QVERIFY(sr->SaveRegINI(key, written.toBool()));
    else if (written.typeId() == QMetaType::Int)
        QVERIFY(sr->SaveRegINI(key, written.toInt()));
    else
        QVERIFY(sr->SaveRegINI(key, written.toString()));
    if (readAs == "bool")
        QCOMPARE(sr->ReadRegINI(key, false), expected.toBool());
    else if (readAs == "int")
        QCOMPARE(sr->ReadRegINI(key, -7), expected.toInt());
    else
        QCOMPARE(sr->ReadRegINI(key, "def"), expected.toString());
}

void TestSettings::handEditedStore_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("autoClose"); // read with default false
    QTest::addColumn<QString>("zipDir"); // read with default "def"
    QTest::newRow("typed values") << QByteArray("[Tarnwick]\n\"auto_close\"=dword:00000001\n"
                                                "\"zip_dir\"=\"/srv/zips/\"\n")
                                  << true << "/srv/zips/";
    QTest::newRow("names without regard to case")
        << QByteArray("[tarnwick]\r\n\"AUTO_CLOSE\"=dword:00000002\r\n\"Zip_Dir\"=\"/a\\\\b\"\r\n")
        << true << "/a\\b";
    QTest::newRow("CR line ends")
        << QByteArray("[Tarnwick]\r\"auto_close\"=dword:00000001\r\"zip_dir\"=\"/srv/\"\r") << true
        << "/srv/";
    QTest::newRow("mixed line ends")
        << QByteArray("; x\r\n[Tarnwick]\r\"auto_close\"=dword:00000001\n\"zip_dir\"=\"/m/\"")
        << true << "/m/";
    QTest::newRow("auto_close as text")
        << QByteArray("[Tarnwick]\n\"auto_close\"=\"1\"\n") << false << "def";
    QTest::newRow("malformed values")
        << QByteArray("[Tarnwick]\n\"auto_close\"=dword:xyz\n\"zip_dir\"=\"open\n") << false
        << "def";
    QTest::newRow("value of a subkey")
        << QByteArray("[Tarnwick\\Form1]\n\"zip_dir\"=\"/f/\"\n") << false << "def";
    QTest::newRow("other program")
        << QByteArray("[Other]\n\"zip_dir\"=\"/o/\"\n") << false << "def";
}

void TestSettings::handEditedStore() {
    QFETCH(QByteArray, file);
    QFETCH(bool, autoClose);
    QFETCH(QString, zipDir);
    QVERIFY(WriteAll(StorePath(), file));
    const auto sr = Make();
    QCOMPARE(sr->ReadRegINI(settings::kAutoClose, false), autoClose);
    QCOMPARE(sr->ReadRegINI(settings::kZipDir, "def"), zipDir);
}

void TestSettings::emptyKeyName() {
    const auto sr = Make();
    QVERIFY(!sr->SaveRegINI(QString(), true));
    QVERIFY(!sr->SaveRegINI(QString(), QStringLiteral("x")));
    QVERIFY(!sr->SaveRegINI(QString(), 5));
    QVERIFY(!QFile::exists(StorePath()));
    QVERIFY(sr->SaveRegINI(QStringLiteral("k"), QStringLiteral("v")));
    QCOMPARE(sr->ReadRegINI(QString(), true), true);
    QCOMPARE(sr->ReadRegINI(QString(), "def"), QStringLiteral("def"));
    QCOMPARE(sr->ReadRegINI(QString(), 9), 9);
}

void TestSettings::absentStoreAndKey() {
    const auto sr = Make();
    QCOMPARE(sr->ReadRegINI(QStringLiteral("k"), 11), 11);
    QVERIFY(!sr->OptionStore().KeyExists());
    // Only a subkey exists: the program key's values are still absent.
    QVERIFY(sr->OptionStore().Write(settings::kMainWindowGroup, settings::kPosTop,
                                    RegValue::String(QStringLiteral("5"))));
    QCOMPARE(sr->ReadRegINI(settings::kPosTop, 11), 11);
    QVERIFY(sr->SaveRegINI(QStringLiteral("k"), 12));
    QCOMPARE(sr->ReadRegINI(QStringLiteral("k"), 11), 12);
    QCOMPARE(sr->ReadRegINI(QStringLiteral("other"), 11), 11);
}

void TestSettings::unusableStoreWritesFalse() {
    // A file where the store's folder should be: nothing can be created there.
    QVERIFY(WriteAll(ConfigDir() + "/Tarnwick", "not a folder"));
    const auto sr = Make();
    QVERIFY(!sr->SaveRegINI(settings::kAutoClose, false));
    QVERIFY(!sr->SaveRegINI(settings::kZipDir, QStringLiteral("/x/")));
    QCOMPARE(sr->ReadRegINI(settings::kAutoClose, true), true);
}

void TestSettings::instancesSeeEachOthersWrites() {
    const auto a = Make();
    const auto b = Make();
    QVERIFY(a->SaveRegINI(settings::kAutoClose, false));
    QCOMPARE(b->ReadRegINI(settings::kAutoClose, true), false);
    QVERIFY(b->SaveRegINI(settings::kAutoClose, true));
    QCOMPARE(a->ReadRegINI(settings::kAutoClose, false), true);
    // A copy of the program under the same base name (".exe" dropped) shares the options.
    const auto copy = Make(QStringLiteral("Tarnwick.exe"));
    QCOMPARE(copy->ReadRegINI(settings::kAutoClose, false), true);
}

void TestSettings::storeFileKeepsItsOtherLines() {
    QVERIFY(WriteAll(StorePath(), "; kept comment\n[Tarnwick]\n\"zip_dir\"=\"/z/\"\n\n"
                                  "[Tarnwick\\Form1]\n\"Top\"=\"7\"\n"));
    const auto sr = Make();
    QVERIFY(sr->SaveRegINI(settings::kAutoClose, false));
    QVERIFY(sr->OptionStore().Write(settings::kMainWindowGroup, settings::kPosLeft,
                                    RegValue::String(QStringLiteral("9"))));
    QCOMPARE(ReadAll(StorePath()), QStringLiteral("; kept comment\n[Tarnwick]\n"
                                                  "\"zip_dir\"=\"/z/\"\n"
                                                  "\"auto_close\"=dword:00000000\n\n"
                                                  "[Tarnwick\\Form1]\n\"Top\"=\"7\"\n"
                                                  "\"Left\"=\"9\"\n"));
    // Nothing but the store is left in its folder (no temporary or lock files).
    QCOMPARE(QDir(ConfigDir() + "/Tarnwick").entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Tarnwick.reg")});
}

void TestSettings::executableNames_data() {
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("ini");
    QTest::newRow("linux name") << "/opt/t/Tarnwick"
                                << "Tarnwick"
                                << "/opt/t/Tarnwick.ini";
    QTest::newRow("exe") << "/opt/t/Tarnwick.exe"
                         << "Tarnwick"
                         << "/opt/t/Tarnwick.ini";
    QTest::newRow("EXE") << "/opt/t/Tool.EXE"
                         << "Tool"
                         << "/opt/t/Tool.ini";
    QTest::newRow("other dot") << "/opt/t/tarnwick-1.2"
                               << "tarnwick-1.2"
                               << "/opt/t/tarnwick-1.2.ini";
    QTest::newRow("exe inside") << "/opt/t/a.exe.bak"
                                << "a.exe.bak"
                                << "/opt/t/a.exe.bak.ini";
    QTest::newRow("short") << "/opt/t/ab"
                           << "ab"
                           << "/opt/t/ab.ini";
}

void TestSettings::executableNames() {
    QFETCH(QString, exe);
    QFETCH(QString, base);
    QFETCH(QString, ini);
    QCOMPARE(ExecutableBaseName(exe), base);
    QCOMPARE(ExecutableIniPath(exe), ini);
    TOrvFormSR sr(nullptr, exe);
    QCOMPARE(sr.BaseName(), base);
    QCOMPARE(sr.IniFileName(), ini);
    QCOMPARE(sr.TypeIniName(), TOrvFormSR::asAppIniName);
}

void TestSettings::renamedExecutableHasOwnStoreAndIni() {
    {
        const auto sr = Make();
        QVERIFY(sr->SaveRegINI(settings::kAutoClose, false));
        QVERIFY(sr->SaveRegINI(settings::kZipDir, QStringLiteral("/old/")));
        sr->IniFile()->WriteInteger(settings::kAutoCloseTimeSection, settings::kAutoCloseTimeKey,
                                    500);
    }
    const auto other = Make(QStringLiteral("Other"));
    QCOMPARE(other->IniFileName(), fExeDir->filePath(QStringLiteral("Other.ini")));
    QCOMPARE(other->ReadRegINI(settings::kAutoClose, true), true);
    QCOMPARE(other->ReadRegINI(settings::kZipDir, "def"), QStringLiteral("def"));
    QCOMPARE(other->IniFile()->ReadInteger(settings::kAutoCloseTimeSection,
                                           settings::kAutoCloseTimeKey, -1),
             -1);
    QVERIFY(other->SaveRegINI(settings::kZipDir, QStringLiteral("/new/")));
    QVERIFY(QFile::exists(StorePath(QStringLiteral("Other"))));
    QCOMPARE(Make()->ReadRegINI(settings::kZipDir, "def"), QStringLiteral("/old/"));
}

void TestSettings::iniFileNameCustom() {
    TOrvFormSR sr(nullptr, fExeDir->filePath(QStringLiteral("Tarnwick")));
    const QString exeIni = fExeDir->filePath(QStringLiteral("Tarnwick.ini"));
    QCOMPARE(sr.IniFileName(), exeIni);

    sr.SetIniFileName(QStringLiteral(" custom.ini "));
    QCOMPARE(sr.TypeIniName(), TOrvFormSR::asCustom);
    QCOMPARE(sr.IniFileName(), QStringLiteral(" custom.ini "));

    sr.SetTypeIniName(TOrvFormSR::asAppIniName);
    QCOMPARE(sr.IniFileName(), exeIni);

    // The placeholder always means "named after the executable", never a file of that name.
    sr.SetTypeIniName(TOrvFormSR::asCustom);
    sr.SetIniFileName(QStringLiteral("  [ApplicationExeName.ini] "));
    QCOMPARE(sr.TypeIniName(), TOrvFormSR::asAppIniName);
    QCOMPARE(sr.IniFileName(), exeIni);

    // The INI file object is made on the name in force when loading.
    const QString custom = fExeDir->filePath(QStringLiteral("my.ini"));
    sr.SetIniFileName(custom);
    sr.Loaded();
    QCOMPARE(sr.IniFile()->FileName(), custom);
}

void TestSettings::textToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "3000" << true << 3000;
    QTest::newRow("negative") << "-1" << true << -1;
    QTest::newRow("plus") << "+5" << true << 5;
    QTest::newRow("int min") << "-2147483648" << true << INT_MIN;
    QTest::newRow("over int max") << "2147483648" << false << 0;
    QTest::newRow("hex 0x") << "0x1F" << true << 31;
    QTest::newRow("hex dollar") << "$ff" << true << 255;
    QTest::newRow("hex 32 bits") << "0xFFFFFFFF" << true << -1;
    QTest::newRow("hex too long") << "0x100000000" << false << 0;
    QTest::newRow("letters after digits") << "12ab" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("prefix only") << "0x" << false << 0;
    QTest::newRow("inner space") << "1 2" << false << 0;
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0662") << false << 0;
}

void TestSettings::textToInt() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto result = TextToInt(text);
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, value);
}

void TestSettings::iniFileWrittenAsProfileFunctionsDo() {
    {
        const auto sr = Make();
        sr->IniFile()->WriteInteger(settings::kAutoCloseTimeSection, settings::kAutoCloseTimeKey,
                                    settings::kAutoCloseTimeWritten);
        QCOMPARE(ReadAll(sr->IniFileName()), QStringLiteral("[Autoclose time]\nms=3000\n"));
    }
    const auto again = Make();
    QCOMPARE(again->IniFile()->ReadInteger(settings::kAutoCloseTimeSection,
                                           settings::kAutoCloseTimeKey, -1),
             3000);
}

void TestSettings::iniOtherSectionsSurvive() {
    const QString path = fExeDir->filePath(QStringLiteral("Tarnwick.ini"));
    QVERIFY(WriteAll(path, "; note\n[Other]\nkey=1\n\n[autoclose TIME]\nMS=5\nx=y\n\n"
                           "[Last]\nz=2\n"));
    TIniFile ini(path);
    ini.WriteInteger(QStringLiteral("Autoclose time"), QStringLiteral("ms"), 500);
    ini.WriteString(QStringLiteral("Other"), QStringLiteral("added"), QStringLiteral("v"));
    ini.WriteString(QStringLiteral("New"), QStringLiteral("n"), QStringLiteral("w"));
    QCOMPARE(ReadAll(path), QStringLiteral("; note\n[Other]\nkey=1\nadded=v\n\n"
                                           "[autoclose TIME]\nms=500\nx=y\n\n"
                                           "[Last]\nz=2\n[New]\nn=w\n"));
    QCOMPARE(ini.ReadInteger(QStringLiteral("AUTOCLOSE TIME"), QStringLiteral("Ms"), -1), 500);
    QCOMPARE(ini.ReadString(QStringLiteral("Last"), QStringLiteral("z"), QString()), "2");
}

void TestSettings::iniKeepsWindowsLineEnds() {
    const QString path = fExeDir->filePath(QStringLiteral("Tarnwick.ini"));
    QVERIFY(WriteAll(path, "[Autoclose time]\r\nms=3000\r\n"));
    TIniFile ini(path);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Autoclose time"), QStringLiteral("ms"), -1), 3000);
    ini.WriteInteger(QStringLiteral("Autoclose time"), QStringLiteral("ms"), 700);
    QCOMPARE(ReadAll(path), QStringLiteral("[Autoclose time]\r\nms=700\r\n"));
}

void TestSettings::iniReadInteger_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QByteArray("ms=500") << 500;
    QTest::newRow("spaces around") << QByteArray("  ms =  500  ") << 500;
    QTest::newRow("quoted") << QByteArray("ms=\"500\"") << 500;
    QTest::newRow("hex") << QByteArray("ms=0x10") << 16;
    QTest::newRow("letters after digits") << QByteArray("ms=12ab") << -1;
    QTest::newRow("empty") << QByteArray("ms=") << -1;
    QTest::newRow("no equals sign") << QByteArray("ms") << -1;
    QTest::newRow("other key") << QByteArray("mss=5") << -1;
}

void TestSettings::iniReadInteger() {
    QFETCH(QByteArray, line);
    QFETCH(int, value);
    const QString path = fExeDir->filePath(QStringLiteral("t.ini"));
    QVERIFY(WriteAll(path, "[Autoclose time]\n" + line + "\n[Next]\nms=9\n"));
    QCOMPARE(TIniFile(path).ReadInteger(QStringLiteral("Autoclose time"), QStringLiteral("ms"), -1),
             value);
}

void TestSettings::iniUnwritableRaisesNamingFile_data() {
    QTest::addColumn<QString>("exeFolder");
    QTest::newRow("missing folder") << "missing/sub";
    QTest::newRow("folder is a file") << "plainfile";
    QTest::newRow("system folder") << "/proc";
}

// The file is given by name: the one named after the executable would move to the per-user
// folder when the executable's folder cannot be written (tst_ini_location).
void TestSettings::iniUnwritableRaisesNamingFile() {
    QFETCH(QString, exeFolder);
    QVERIFY(WriteAll(fExeDir->filePath(QStringLiteral("plainfile")), "x"));
    const QString folder =
        QDir::isAbsolutePath(exeFolder) ? exeFolder : fExeDir->filePath(exeFolder);
    TOrvFormSR sr(nullptr, folder + QStringLiteral("/Tarnwick"));
    const QString iniPath = folder + QStringLiteral("/Tarnwick.ini");
    sr.SetIniFileName(iniPath);
    sr.Loaded();
    QCOMPARE(sr.IniFileName(), iniPath);
    try {
        sr.IniFile()->WriteInteger(settings::kAutoCloseTimeSection, settings::kAutoCloseTimeKey,
                                   3000);
        QFAIL("no error raised");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromStdString(e.what()).contains(iniPath), e.what());
    }
}

void TestSettings::iniRefusesTextItCannotHold() {
    const QString path = fExeDir->filePath(QStringLiteral("t.ini"));
    QVERIFY(WriteAll(path, "[S]\nk=1\n"));
    TIniFile ini(path);
    QVERIFY_THROWS_EXCEPTION(TIniFileError,
                             ini.WriteString("S", "k", QStringLiteral("1\n[Evil]\nx=2")));
    QVERIFY_THROWS_EXCEPTION(TIniFileError, ini.WriteString("S", "a=b", "1"));
    QVERIFY_THROWS_EXCEPTION(TIniFileError, ini.WriteString("S]", "k", "1"));
    QVERIFY_THROWS_EXCEPTION(TIniFileError, ini.WriteString("", "k", "1"));
    QCOMPARE(ReadAll(path), QStringLiteral("[S]\nk=1\n"));
}

// Names are compared without surrounding blanks, the same way when read as when written.
void TestSettings::iniNamesTrimmedWhenRead_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("line"); // the key's line once written
    QTest::newRow("as written") << "Autoclose time"
                                << "ms"
                                << "ms=2500";
    QTest::newRow("blanks around the section") << "  Autoclose time "
                                               << "ms"
                                               << "ms=2500";
    QTest::newRow("blanks around the key") << "Autoclose time"
                                           << " ms  "
                                           << "ms=2500";
    QTest::newRow("other case and blanks") << " AUTOCLOSE TIME"
                                           << "MS "
                                           << "MS=2500";
}

void TestSettings::iniNamesTrimmedWhenRead() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, line);
    const QString path = fExeDir->filePath(QStringLiteral("t.ini"));
    QVERIFY(WriteAll(path, "[Autoclose time]\nms=1500\n"));
    TIniFile ini(path);
    QCOMPARE(ini.ReadInteger(section, key, -1), 1500);
    ini.WriteInteger(section, key, 2500);
    QCOMPARE(ReadAll(path), "[Autoclose time]\n" + line + "\n");
    QCOMPARE(ini.ReadInteger(section, key, -1), 2500);
}

// Writing one value leaves every other line of the file as it was, byte for byte, also what
// is not UTF-8 (Windows-1250 text written by another program).
void TestSettings::otherLinesKeepTheirBytes_data() {
    QTest::addColumn<bool>("ini"); // the INI file, else the option store
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("ini: Windows-1250 name in another section")
        << true << QByteArray("[Osoba]\nimi\xea=\xa3ukasz \xc6wik\n")
        << QByteArray("[Osoba]\nimi\xea=\xa3ukasz \xc6wik\n[Autoclose time]\nms=3000\n");
    QTest::newRow("ini: bad bytes in the same section, CR LF kept")
        << true << QByteArray("[Autoclose time]\r\nnote=\xff\xfe  \r\nms=5\r\n")
        << QByteArray("[Autoclose time]\r\nnote=\xff\xfe  \r\nms=3000\r\n");
    QTest::newRow("store: Windows-1250 folder in another entry")
        << false << QByteArray("[Tarnwick]\n\"zip_dir\"=\"/home/\xa3ukasz/\"\n")
        << QByteArray("[Tarnwick]\n\"zip_dir\"=\"/home/\xa3ukasz/\"\n"
                      "\"auto_close\"=dword:00000000\n");
    QTest::newRow("ini: CR line ends kept, no second section")
        << true << QByteArray("[Autoclose time]\rms=5\r")
        << QByteArray("[Autoclose time]\rms=3000\r");
    QTest::newRow("store: CR line ends kept, no second key")
        << false << QByteArray("[Tarnwick]\r\"auto_close\"=dword:00000001\r\"zip_dir\"=\"/z/\"\r")
        << QByteArray("[Tarnwick]\r\"auto_close\"=dword:00000000\r\"zip_dir\"=\"/z/\"\r");
    QTest::newRow("store: blanks and a foreign comment kept")
        << false
        << QByteArray("; \xb9\xea komentarz  \n[Tarnwick]\n  \"auto_close\"=dword:00000001\n")
        << QByteArray("; \xb9\xea komentarz  \n[Tarnwick]\n\"auto_close\"=dword:00000000\n");
}

void TestSettings::otherLinesKeepTheirBytes() {
    QFETCH(bool, ini);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const auto sr = Make();
    const QString path = ini ? sr->IniFileName() : StorePath();
    QVERIFY(WriteAll(path, before));
    if (ini)
        sr->IniFile()->WriteInteger(settings::kAutoCloseTimeSection, settings::kAutoCloseTimeKey,
                                    3000);
    else
        QVERIFY(sr->SaveRegINI(settings::kAutoClose, false));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
}

// An option that cannot be saved is reported with its name and the store's place, once.
void TestSettings::unsavedOptionIsReported_data() {
    QTest::addColumn<QString>("obstacle"); // what stands in the store's way
    QTest::newRow("a folder in the store file's place") << "folder";
    QTest::newRow("a file in the store folder's place") << "file";
}

void TestSettings::unsavedOptionIsReported() {
    QFETCH(QString, obstacle);
    if (obstacle == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(StorePath()));
    else
        QVERIFY(WriteAll(ConfigDir() + "/Tarnwick", "not a folder"));
    const auto sr = Make();
    QStringList reports;
    sr->SetSaveFailureHandler([&reports](const QString& key, const QString& store) {
        reports << key + QStringLiteral(" @ ") + store;
    });
    QVERIFY(!sr->SaveRegINI(settings::kOpenFolder, QStringLiteral("/data/")));
    QVERIFY(!sr->SaveRegINI(QString(), true)); // no name: nothing to report
    QCOMPARE(reports, QStringList{settings::kOpenFolder + QStringLiteral(" @ ") + StorePath()});
}

// A value over 1 MiB is not read (it would stall every read): it reads as absent, is
// reported once, and the values around it are unharmed.
void TestSettings::tooLongValueReadsAsAbsent_data() {
    QTest::addColumn<qsizetype>("lineBytes"); // of the "zip_dir" line
    QTest::addColumn<bool>("readable");
    QTest::newRow("a line of exactly 1 MiB") << qsizetype(1 << 20) << true;
    QTest::newRow("one byte more") << qsizetype((1 << 20) + 1) << false;
    QTest::newRow("10 MB") << qsizetype(10'000'000) << false;
}

void TestSettings::tooLongValueReadsAsAbsent() {
    QFETCH(qsizetype, lineBytes);
    QFETCH(bool, readable);
    const QByteArray head("\"zip_dir\"=\"");
    const QByteArray value(lineBytes - head.size() - 1, 'a');
    QVERIFY(WriteAll(StorePath(),
                     "[Tarnwick]\n" + head + value +
                         "\"\n"
                         "\"auto_close\"=dword:00000000\n[Tarnwick\\Form1]\n\"Top\"=\"5\"\n"));
    const auto sr = Make();
    QStringList reports;
    sr->SetReadProblemHandler([&reports](const QString& text) { reports << text; });
    for (int i = 0; i < 2; ++i)
        QCOMPARE(sr->ReadRegINI(settings::kZipDir, "def"),
                 readable ? QString::fromLatin1(value) : QStringLiteral("def"));
    QCOMPARE(sr->ReadRegINI(settings::kAutoClose, true), false);
    QCOMPARE(TRegStore::ForBaseName("Tarnwick").Read("Form1", "Top")->text, "5");
    if (readable) {
        QVERIFY(reports.isEmpty());
        return;
    }
    QCOMPARE(reports,
             QStringList{QStringLiteral("the setting \"zip_dir\" in %1 is longer than 1 MiB; it "
                                        "is read as not set")
                             .arg(StorePath())});
    // Saving the option replaces the long line.
    QVERIFY(sr->SaveRegINI(settings::kZipDir, QStringLiteral("/z/")));
    QCOMPARE(sr->ReadRegINI(settings::kZipDir, "def"), "/z/");
    QCOMPARE(ReadAll(StorePath()), QStringLiteral("[Tarnwick]\n\"zip_dir\"=\"/z/\"\n"
                                                  "\"auto_close\"=dword:00000000\n"
                                                  "[Tarnwick\\Form1]\n\"Top\"=\"5\"\n"));
}

// What could not be read back is not written.
void TestSettings::tooLongValueIsNotWritten() {
    const auto sr = Make();
    QVERIFY(sr->SaveRegINI(settings::kZipDir, QStringLiteral("/before/")));
    QStringList reports;
    sr->SetSaveFailureHandler([&reports](const QString& key, const QString&) { reports << key; });
    QVERIFY(!sr->SaveRegINI(settings::kZipDir, QString(1 << 20, QLatin1Char('b'))));
    QCOMPARE(reports, QStringList{settings::kZipDir});
    QCOMPARE(sr->ReadRegINI(settings::kZipDir, "def"), "/before/");
}

// A home or configuration folder whose name is not UTF-8: the options are kept in that very
// folder (not in a look-alike one with U+FFFD in its name), and saved and read back.
void TestSettings::storeInFolderThatIsNotUtf8_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("storeBelow"); // the store's folder below the variable's value
    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("XDG_CONFIG_HOME") << QByteArray("/Tarnwick");
    QTest::newRow("HOME") << QByteArray("HOME") << QByteArray("/.config/Tarnwick");
}

void TestSettings::storeInFolderThatIsNotUtf8() {
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, storeBelow);
    const QTemporaryDir base(tw::test::ThrowawayHome() + "/env-XXXXXX");
    const QByteArray folder = QFile::encodeName(base.path()) + "/h\xe9me";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    // Qt cannot list that name, so the folder goes by its bytes.
    const auto removeFolder =
        qScopeGuard([&] { std::filesystem::remove_all(folder.toStdString()); });
    const tw::test::ScopedEnv set(variable.constData(), folder);
    const tw::test::ScopedEnv unsetConfig("XDG_CONFIG_HOME",
                                          variable == "HOME" ? QByteArray() : folder);
    const auto sr = Make();
    QCOMPARE(NativePath(sr->OptionStore().FilePath()), folder + storeBelow + "/Tarnwick.reg");
    QVERIFY(sr->SaveRegINI(settings::kZipDir, QStringLiteral("/z/")));
    QVERIFY(sr->SaveRegINI(settings::kAutoClose, false));
    QCOMPARE(sr->ReadRegINI(settings::kZipDir, "def"), "/z/");
    QCOMPARE(sr->ReadRegINI(settings::kAutoClose, true), false);
    struct stat st {};
    QCOMPARE(::stat(folder + storeBelow + "/Tarnwick.reg", &st), 0);
    QVERIFY(::stat(QFile::encodeName(base.path()) + "/h\xef\xbf\xbdme", &st) != 0);
    if (variable == "HOME")
        QCOMPARE(NativePath(settings::DefaultFolder()), folder + "/");
}

// Something else than a settings file in the store's or the INI file's place: a named pipe
// (which would block the opening for ever), a link to /dev/zero (which never ends), a folder,
// a file over 16 MiB. Nothing waits on it or reads it all: the settings read as not set, the
// store says so once, nothing is saved over it, and it stays as it was.
void TestSettings::onlyRegularFilesOfBoundedSizeAreRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // in the report, after the file's path
    QTest::newRow("named pipe") << "fifo"
                                << "a named pipe";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "a device";
    QTest::newRow("folder") << "folder"
                            << "a folder";
    QTest::newRow("file over 16 MiB") << "huge"
                                      << "larger than 16 MiB";
}

void TestSettings::onlyRegularFilesOfBoundedSizeAreRead() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString iniPath = fExeDir->filePath(QStringLiteral("Tarnwick.ini"));
    for (const QString& path : {StorePath(), iniPath}) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray native = QFile::encodeName(path);
        if (kind == "fifo")
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else if (kind == "zero")
            QCOMPARE(::symlink("/dev/zero", native.constData()), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(WriteAll(path, "[Tarnwick]\n\"auto_close\"=dword:00000000\n[Autoclose time]\n"
                                   "ms=5\n; " +
                                       QByteArray((16 << 20) - 50, 'x') + "\n"));
    }
    struct stat before {};
    QCOMPARE(::lstat(QFile::encodeName(StorePath()).constData(), &before), 0);

    const auto sr = Make();
    QStringList reports;
    sr->SetReadProblemHandler([&reports](const QString& text) { reports << text; });
    QStringList unsaved;
    sr->SetSaveFailureHandler([&unsaved](const QString& key, const QString&) { unsaved << key; });
    QCOMPARE(sr->ReadRegINI(settings::kAutoClose, true), true);
    QCOMPARE(sr->ReadRegINI(settings::kZipDir, "def"), "def");
    QVERIFY(!sr->ReadStoredText(settings::kZipDir));
    QCOMPARE(reports, QStringList{QStringLiteral("the settings file cannot be read (%1: %2); the "
                                                 "settings read as not set and none is saved")
                                      .arg(StorePath(), reason)});
    QVERIFY(!sr->SaveRegINI(settings::kAutoClose, false));
    QCOMPARE(unsaved, QStringList{settings::kAutoClose});

    QCOMPARE(sr->IniFileName(), iniPath);
    TIniFile& ini = *sr->IniFile();
    QCOMPARE(ini.ReadInteger(settings::kAutoCloseTimeSection, settings::kAutoCloseTimeKey, -1), -1);
    QVERIFY_THROWS_EXCEPTION(TIniFileError, ini.WriteInteger(settings::kAutoCloseTimeSection,
                                                             settings::kAutoCloseTimeKey, 3000));

    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(StorePath()).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
}

// A write that would make a file too large to be read back is refused, and the file keeps
// what it held: the store and the INI file alike.
void TestSettings::writeThatWouldOutgrowTheCapIsRefused() {
    const QByteArray filler = "; " + QByteArray((16 << 20) - (1 << 19), 'x') + "\n";
    QVERIFY(WriteAll(StorePath(), "[Tarnwick]\n\"zip_dir\"=\"/z/\"\n" + filler));
    const QString iniPath = fExeDir->filePath(QStringLiteral("Tarnwick.ini"));
    QVERIFY(WriteAll(iniPath, "[Autoclose time]\nms=5\n" + filler));
    const auto sr = Make();
    const QString big(1 << 19, QLatin1Char('b'));
    QVERIFY(sr->SaveRegINI(settings::kOpenFolder, QStringLiteral("/small/")));
    QVERIFY(!sr->SaveRegINI(settings::kWorkspaceConfigured, big));
    QCOMPARE(sr->ReadRegINI(settings::kZipDir, "def"), "/z/");
    QCOMPARE(sr->ReadRegINI(settings::kOpenFolder, "def"), "/small/");

    TIniFile& ini = *sr->IniFile();
    QVERIFY_THROWS_EXCEPTION(TIniFileError,
                             ini.WriteString(QStringLiteral("Autoclose time"), "x", big));
    QCOMPARE(ini.ReadInteger(QStringLiteral("Autoclose time"), QStringLiteral("ms"), -1), 5);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
