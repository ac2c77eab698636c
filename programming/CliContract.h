#pragma once
// Everything the program passes to the vendor programmer (STM32_Programmer_CLI): where it
// lives and the argument lists of its four uses. The tool is started directly, never through
// a shell: the fixed option texts are split at their spaces, while the firmware path, the
// port and the start address are each kept as one argument whatever they hold (spaces,
// quotes, shell characters), so they can neither break apart nor smuggle in a command.

#include <QString>
#include <QStringList>

namespace tw {

enum class Transport { SWD, UART };

// installDir ends with "/".
QString CliPath(const QString& installDir);
QString ToolFolder(const QString& installDir);

// Connected-chip query: -c port=swd -hardRst
QStringList QueryArguments();
// Hardware reset and start of the firmware at startAddr.
QStringList ResetArguments(const QString& startAddr);
// Full-chip erase.
QStringList EraseArguments();

// True when the file's extension, lower-cased, is ".bin" (a raw image without addresses).
bool IsRawBinary(const QString& firmwareFile);

// The upload. A raw binary over SWD is always loaded at 0x08000000 and startAddr only names
// where it starts; over UART startAddr is both load and start address. Images with their own
// addresses (.hex, .elf) get no load address. verify adds "-v" in front of "--start".
QStringList UploadArguments(Transport transport, const QString& port, const QString& firmwareFile,
                            bool verify, const QString& startAddr);

} // namespace tw
