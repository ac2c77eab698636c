#pragma once
// A drop-down list that says when its list is about to open, whatever opened it: a click,
// F4, Alt+Down, Alt+Up or Space.

#include <QComboBox>

namespace tw {

class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    // Emitted before the list opens; handlers may refill the items.
    void dropDown();
};

} // namespace tw
