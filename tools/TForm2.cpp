#include "TForm2.h"

#include "LogPalette.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QShowEvent>

namespace tw {

namespace {

constexpr int kClientWidth = 505;
constexpr int kClientHeight = 28;
constexpr quint32 clRed = 255;

QColor ColorOf(quint32 v) {
    return QColor(Palette::RedOf(v), Palette::GreenOf(v), Palette::BlueOf(v));
}

QFont PanelFont(bool bold) {
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(16);
    f.setBold(bold);
    return f;
}

} // namespace

QString TForm2::DefaultTaskText() {
    return QStringLiteral("tools preparation, wait a moment...");
}

TForm2::TForm2(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window | Qt::FramelessWindowHint), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    setFixedSize(kClientWidth, kClientHeight);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    panel1_ = new QFrame(this);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    panel1_->setAutoFillBackground(true);
    QPalette pal = panel1_->palette();
    pal.setColor(QPalette::Window, ColorOf(clRed));
    pal.setColor(QPalette::WindowText, ColorOf(Palette::clWhite));
    panel1_->setPalette(pal);
    panel1_->setFont(PanelFont(false));
    outer->addWidget(panel1_);

    auto* row = new QHBoxLayout(panel1_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(10);

    label1_ = new QLabel(QStringLiteral("Tarnwick"), panel1_);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setFont(PanelFont(true));
    QPalette yellow = label1_->palette();
    yellow.setColor(QPalette::WindowText, ColorOf(Palette::clYellow));
    label1_->setPalette(yellow);
    row->addWidget(label1_);

    label2_ = new QLabel(DefaultTaskText(), panel1_);
    label2_->setObjectName(QStringLiteral("Label2"));
    row->addWidget(label2_, 1);

    pbar_ = new QProgressBar(panel1_);
    pbar_->setObjectName(QStringLiteral("pbar"));
    pbar_->setRange(0, 0); // busy
    pbar_->setTextVisible(false);
    pbar_->setFixedSize(40, 12);
    pbar_->setEnabled(false);
    pbar_->hide();
    row->addWidget(pbar_);

    lbZipProgress_ = new QLabel(QStringLiteral("0 %"), panel1_);
    lbZipProgress_->setObjectName(QStringLiteral("lbZipProgress"));
    lbZipProgress_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbZipProgress_->setMinimumWidth(50);
    lbZipProgress_->hide();
    row->addWidget(lbZipProgress_);
}

TForm2::~TForm2() = default;

void TForm2::SetMainWindow(QWidget* mainWindow) {
    mainWindow_ = mainWindow;
}

void TForm2::CenterOverMainWindow() {
    if (mainWindow_ == nullptr)
        return;
    const QRect main = mainWindow_->frameGeometry();
    move(main.left() + main.width() / 2 - width() / 2,
         main.top() + main.height() / 2 - height() / 2);
}

void TForm2::showEvent(QShowEvent* e) {
    CenterOverMainWindow();
    QWidget::showEvent(e);
}

} // namespace tw
