#pragma once
// The IDE's launch configuration for starting this program as an external tool after a
// build, and the names of the files the installation keeps in the program's folder.

#include <QByteArray>
#include <QString>

namespace tw::ide {

// The program's own executable, as the launch configuration starts it.
inline const QString kProgramName = QStringLiteral("Tarnwick");
// The USB device lister library kept beside the program's copy (an embedded item too).
inline const QString kUsbLibraryName = QStringLiteral("libwdi.so");
// The launch configuration: the embedded item, the file in the program's folder and the
// file in a workspace share this name.
inline const QString kLaunchFileName = QStringLiteral("TarnwickTOOL.launch");
// The folder under the program's folder that holds the launch configuration.
inline const QString kLaunchFolderName = QStringLiteral("Launch");

// The start of the line that names the program to start.
inline const QString kLocationLineStart =
    QStringLiteral("<stringAttribute key=\"org.eclipse.ui.externaltools.ATTR_LOCATION\" value=\"");

// `text` with XML's reserved characters (& < > ") and the line breaks and tab written as
// references, so it reads back unchanged from an attribute value in double quotes.
QString XmlAttributeEscaped(const QString& text);

// The line naming `installDir` (ending with "/") + the program as the program to start.
QString LocationLine(const QString& installDir);

// The launch configuration `launch` (UTF-8 text) with its first line that contains the
// location attribute replaced by LocationLine(installDir). The lines are written back
// ended by CR LF, in UTF-8 without a byte-order mark. Returns `launch` itself, untouched,
// when no line holds the attribute.
QByteArray WithProgramLocation(const QByteArray& launch, const QString& installDir);

} // namespace tw::ide
