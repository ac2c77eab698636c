#include "ZipWindowView.h"

#include "LogPalette.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QUrl>

namespace tw {

namespace {
constexpr quint32 kClRed = 255; // the splash panel's colour
}

ZipWindowView::ZipWindowView(QWidget* mainWindow, std::function<SplashParts()> splash)
    : fMain(mainWindow), fSplash(std::move(splash)) {
    fSaveDialog = [this](const QString& folder, const QString& name) {
        QFileDialog dialog(fMain, QString(), folder, QStringLiteral("(ZIP Files) (*.zip)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("zip"));
        dialog.selectFile(name);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
}

QString ZipWindowView::AskArchivePath(const QString& folder, const QString& proposedName) {
    return fSaveDialog(folder, proposedName);
}

void ZipWindowView::BeginProgress(const QString& message) {
    const SplashParts s = fSplash ? fSplash() : SplashParts{};
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (s.label2)
        s.label2->setText(message);
    QCoreApplication::processEvents();
    if (fMain)
        fMain->setWindowOpacity(0.0);
    if (s.pbar) {
        s.pbar->setEnabled(true);
        s.pbar->show();
    }
    if (s.lbZipProgress)
        s.lbZipProgress->show();
    if (s.window)
        s.window->show();
    QCoreApplication::processEvents();
}

void ZipWindowView::ShowProgress(const QString& percentText) {
    const SplashParts s = fSplash ? fSplash() : SplashParts{};
    if (s.window && s.window->isVisible() && s.lbZipProgress)
        s.lbZipProgress->setText(percentText);
}

void ZipWindowView::EndProgress(const QString& message) {
    const SplashParts s = fSplash ? fSplash() : SplashParts{};
    QGuiApplication::restoreOverrideCursor();
    if (s.label2)
        s.label2->setText(message);
    if (s.window)
        s.window->hide();
    if (s.panel1) {
        s.panel1->setAutoFillBackground(true);
        QPalette pal = s.panel1->palette();
        pal.setColor(QPalette::Window, QColor(Palette::RedOf(kClRed), Palette::GreenOf(kClRed),
                                              Palette::BlueOf(kClRed)));
        s.panel1->setPalette(pal);
    }
    if (s.pbar)
        s.pbar->setEnabled(false); // stops; stays marked visible
    if (s.lbZipProgress)
        s.lbZipProgress->hide();
    if (fMain)
        fMain->setWindowOpacity(1.0);
}

bool ZipWindowView::OpenFolder(const QString& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace tw
