#pragma once
// The window's pictures (buttons, the chip, the success and failure marks), carried as
// decoded pixels: no file is read and no image decoder runs when the window is built.

#include <QPixmap>
#include <QStringView>

namespace tw {

// The picture of that name ("ok", "fail", "reset", "workspace", "update", "zip", "folder",
// "chip": the PNG files under resources/icons it was made from); null for any other name.
QPixmap FormPicture(QStringView name);

} // namespace tw
