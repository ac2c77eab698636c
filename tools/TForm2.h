#pragma once
// The small splash window shown while the tools are unpacked, and reused as the progress
// display of the project ZIP: a borderless red strip with the product name, a task text,
// a busy spinner and a percentage. It is not modal and centres itself over the main window
// every time it is shown.

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;

namespace tw {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` is the window to centre over (and the owner); may be null.
    explicit TForm2(QWidget* mainWindow = nullptr);
    ~TForm2() override;

    QFrame* Panel1() const { return panel1_; }
    QLabel* Label1() const { return label1_; }
    QLabel* Label2() const { return label2_; }
    QProgressBar* pbar() const { return pbar_; }
    QLabel* lbZipProgress() const { return lbZipProgress_; }

    // The task text shown by default.
    static QString DefaultTaskText();

    void SetMainWindow(QWidget* mainWindow);
    // Moves the window to the centre of the main window (no-op without one).
    void CenterOverMainWindow();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QPointer<QWidget> mainWindow_;
    QFrame* panel1_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QProgressBar* pbar_ = nullptr;
    QLabel* lbZipProgress_ = nullptr;
};

} // namespace tw
