// The IDE launch configuration: the template carried by the program, and the line that names
// the program to start, for folders with spaces, XML's reserved characters and non-ASCII
// letters.

#include "LaunchFile.h"

#include <QFile>
#include <QMap>
#include <QXmlStreamReader>
#include <QtTest>

using namespace tw::ide;

namespace {

const QString kTemplatePath = QStringLiteral(TARNWICK_LAUNCH_TEMPLATE);

QByteArray Template() {
    QFile f(kTemplatePath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What an XML parser reads from a launch configuration.
struct Parsed {
    QString error;
    QString rootType;
    QMap<QString, QString> strings;   // stringAttribute key -> value
    QMap<QString, QStringList> lists; // listAttribute key -> listEntry values
};

Parsed Parse(const QByteArray& xml) {
    Parsed p;
    QXmlStreamReader r(xml);
    QString list;
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement) {
            const auto a = r.attributes();
            if (r.name() == QLatin1String("launchConfiguration"))
                p.rootType = a.value(QLatin1String("type")).toString();
            else if (r.name() == QLatin1String("stringAttribute"))
                p.strings[a.value(QLatin1String("key")).toString()] =
                    a.value(QLatin1String("value")).toString();
            else if (r.name() == QLatin1String("listAttribute"))
                list = a.value(QLatin1String("key")).toString();
            else if (r.name() == QLatin1String("listEntry"))
                p.lists[list] << a.value(QLatin1String("value")).toString();
        }
    }
    if (r.hasError())
        p.error = r.errorString();
    return p;
}

QList<QByteArray> CrLfLines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last line's break
    for (QByteArray& l : lines)
        l.chop(1); // the CR
    return lines;
}

const QString kLocationKey = QStringLiteral("org.eclipse.ui.externaltools.ATTR_LOCATION");

} // namespace

class TestLaunchFile : public QObject {
    Q_OBJECT
private slots:
    void templateBytes();
    void templateReadsAsExternalTool();
    void installedFileByteForByte();
    void location_data();
    void location();
    void onlyFirstLocationLineReplaced();
    void withoutLocationLineUnchanged();
};

void TestLaunchFile::templateBytes() {
    const QByteArray t = Template();
    QVERIFY2(!t.isEmpty(), qPrintable(kTemplatePath));
    QVERIFY(!t.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(t.count("\r\n"), 10);
    QCOMPARE(t.count('\n'), 10); // no line ends with LF alone
    QCOMPARE(t.count('\r'), 10); // nor with CR alone
    QVERIFY(t.endsWith("\r\n"));
    for (const char c : t)
        QVERIFY(uchar(c) < 0x80);
    for (const QByteArray& line : CrLfLines(t))
        QVERIFY2(!line.startsWith(' ') && !line.startsWith('\t'), line.constData());
}

void TestLaunchFile::templateReadsAsExternalTool() {
    const Parsed p = Parse(Template());
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QCOMPARE(p.rootType,
             QStringLiteral("org.eclipse.ui.externaltools.ProgramLaunchConfigurationType"));
    QCOMPARE(p.lists.value(QStringLiteral("org.eclipse.debug.ui.favoriteGroups")),
             QStringList{QStringLiteral("org.eclipse.ui.externaltools.launchGroup")});
    QCOMPARE(p.strings.value(QStringLiteral(
                 "org.eclipse.ui.externaltools.ATTR_LAUNCH_CONFIGURATION_BUILD_SCOPE")),
             QStringLiteral("${project}"));
    // The four arguments, one a line.
    QCOMPARE(p.strings.value(QStringLiteral("org.eclipse.ui.externaltools.ATTR_TOOL_ARGUMENTS")),
             QStringLiteral("${project_loc}/${config_name:${project_name}}/${project_name}\r\n"
                            "${project_loc}\r\n${project_name}\r\n"
                            "${config_name:${project_name}}"));
    QCOMPARE(p.strings.value(QStringLiteral("org.eclipse.ui.externaltools.ATTR_WORKING_DIRECTORY")),
             QStringLiteral("${workspace_loc}/${project_path}/${config_name:${project_name}}"));
    QVERIFY(p.strings.contains(kLocationKey));
}

void TestLaunchFile::installedFileByteForByte() {
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"
        "<launchConfiguration "
        "type=\"org.eclipse.ui.externaltools.ProgramLaunchConfigurationType\">\r\n"
        "<listAttribute key=\"org.eclipse.debug.ui.favoriteGroups\">\r\n"
        "<listEntry value=\"org.eclipse.ui.externaltools.launchGroup\"/>\r\n"
        "</listAttribute>\r\n"
        "<stringAttribute "
        "key=\"org.eclipse.ui.externaltools.ATTR_LAUNCH_CONFIGURATION_BUILD_SCOPE\" "
        "value=\"${project}\"/>\r\n"
        "<stringAttribute key=\"org.eclipse.ui.externaltools.ATTR_LOCATION\" "
        "value=\"/home/ana/Documents/Tarnwick/Tarnwick\"/>\r\n"
        "<stringAttribute key=\"org.eclipse.ui.externaltools.ATTR_TOOL_ARGUMENTS\" "
        "value=\"${project_loc}/${config_name:${project_name}}/${project_name}&#13;&#10;"
        "${project_loc}&#13;&#10;${project_name}&#13;&#10;${config_name:${project_name}}\"/>\r\n"
        "<stringAttribute key=\"org.eclipse.ui.externaltools.ATTR_WORKING_DIRECTORY\" "
        "value=\"${workspace_loc}/${project_path}/${config_name:${project_name}}\"/>\r\n"
        "</launchConfiguration>\r\n";
    QCOMPARE(WithProgramLocation(Template(), QStringLiteral("/home/ana/Documents/Tarnwick/")),
             expected);
}

void TestLaunchFile::location_data() {
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<QByteArray>("line7");

    const QByteArray start =
        "<stringAttribute key=\"org.eclipse.ui.externaltools.ATTR_LOCATION\" value=\"";
    QTest::newRow("plain") << QStringLiteral("/home/ana/Documents/Tarnwick/")
                           << start + "/home/ana/Documents/Tarnwick/Tarnwick\"/>";
    QTest::newRow("spaces") << QStringLiteral("/home/ana/My Documents/Tarnwick/")
                            << start + "/home/ana/My Documents/Tarnwick/Tarnwick\"/>";
    QTest::newRow("ampersand") << QStringLiteral("/home/R&D/Documents/Tarnwick/")
                               << start + "/home/R&amp;D/Documents/Tarnwick/Tarnwick\"/>";
    QTest::newRow("quote and angle brackets")
        << QStringLiteral("/home/a\"<b>/Documents/Tarnwick/")
        << start + "/home/a&quot;&lt;b&gt;/Documents/Tarnwick/Tarnwick\"/>";
    QTest::newRow("apostrophe stays") << QStringLiteral("/home/o'neil/Documents/Tarnwick/")
                                      << start + "/home/o'neil/Documents/Tarnwick/Tarnwick\"/>";
    QTest::newRow("already an entity")
        << QStringLiteral("/home/a&amp;b/Documents/Tarnwick/")
        << start + "/home/a&amp;amp;b/Documents/Tarnwick/Tarnwick\"/>";
    QTest::newRow("polish letters in UTF-8")
        << QStringLiteral("/home/łucja/Dokumenty/Tarnwick/")
        << start + "/home/\xC5\x82ucja/Dokumenty/Tarnwick/Tarnwick\"/>";
    QTest::newRow("line break and tab in a folder name")
        << QStringLiteral("/home/a\nb\tc/Documents/Tarnwick/")
        << start + "/home/a&#10;b&#9;c/Documents/Tarnwick/Tarnwick\"/>";
}

void TestLaunchFile::location() {
    QFETCH(QString, installDir);
    QFETCH(QByteArray, line7);

    const QByteArray before = Template();
    const QByteArray after = WithProgramLocation(before, installDir);
    const QList<QByteArray> oldLines = CrLfLines(before);
    const QList<QByteArray> newLines = CrLfLines(after);
    QCOMPARE(newLines.size(), 10);
    QCOMPARE(after.count('\n'), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(newLines[i], i == 6 ? line7 : oldLines[i]);

    // An XML parser reads the folder back unchanged.
    const Parsed p = Parse(after);
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QCOMPARE(p.strings.value(kLocationKey), installDir + QStringLiteral("Tarnwick"));
}

void TestLaunchFile::onlyFirstLocationLineReplaced() {
    // Lines ended by LF alone, one ended by CR alone, and no break after the last one.
    const QByteArray text = "<a>\n"
                            "  <stringAttribute key=\"org.eclipse.ui.externaltools.ATTR_LOCATION\" "
                            "value=\"old1\"/>\r"
                            "<stringAttribute key=\"org.eclipse.ui.externaltools.ATTR_LOCATION\" "
                            "value=\"old2\"/>\n"
                            "</a>";
    QCOMPARE(WithProgramLocation(text, QStringLiteral("/d/")),
             QByteArray("<a>\r\n"
                        "<stringAttribute key=\"org.eclipse.ui.externaltools.ATTR_LOCATION\" "
                        "value=\"/d/Tarnwick\"/>\r\n"
                        "<stringAttribute key=\"org.eclipse.ui.externaltools.ATTR_LOCATION\" "
                        "value=\"old2\"/>\r\n"
                        "</a>\r\n"));
}

void TestLaunchFile::withoutLocationLineUnchanged() {
    const QByteArray text = "<a>\n<stringAttribute key=\"other\" value=\"x\"/>\n</a>";
    QCOMPARE(WithProgramLocation(text, QStringLiteral("/d/")), text);
}

QTEST_GUILESS_MAIN(TestLaunchFile)
#include "tst_launchfile.moc"
