#include "DropDownComboBox.h"

namespace tw {

void DropDownComboBox::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
}

} // namespace tw
