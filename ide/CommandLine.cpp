#include "CommandLine.h"

#include <QFileInfo>

namespace tw {

namespace {
bool NonBlank(const QString& s) {
    return !s.trimmed().isEmpty();
}
} // namespace

CommandLine::CommandLine(const QStringList& args)
    : BuildBase(args.value(0)), ProjectDir(args.value(1) + QLatin1Char('/')),
      ProjectName(args.value(2)), BuildConfig(args.value(3)) {
    IdeMode = NonBlank(BuildBase) && NonBlank(ProjectDir) && NonBlank(ProjectName) &&
              NonBlank(BuildConfig);
    if (args.size() == 1 && NonBlank(BuildBase))
        FileToOpen = BuildBase;
}

QString CommandLine::FileToOpenProblem() const {
    const QFileInfo info(FileToOpen);
    if (!info.exists())
        return QStringLiteral("The file to open does not exist: ") + FileToOpen;
    const QString suffix = info.suffix().toLower();
    if (!info.isFile() || (suffix != u"hex" && suffix != u"bin" && suffix != u"elf"))
        return QStringLiteral("Not a firmware file (.hex, .bin or .elf): ") + FileToOpen;
    return {};
}

} // namespace tw
