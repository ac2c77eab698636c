#include "FormPictures.h"

#include <QImage>

namespace tw {

// Filled by the generated source: one entry per picture, pixels as premultiplied ARGB32 in
// the machine's byte order, rows without padding.
struct FormPictureData {
    const char* name;
    int width;
    int height;
    const uchar* pixels;
};
extern const FormPictureData kFormPictures[];
extern const int kFormPictureCount;

QPixmap FormPicture(QStringView name) {
    for (int i = 0; i < kFormPictureCount; ++i) {
        const FormPictureData& p = kFormPictures[i];
        if (name == QLatin1String(p.name)) {
            // The image only borrows the pixels; the pixmap takes its own copy.
            const QImage image(p.pixels, p.width, p.height, p.width * 4,
                               QImage::Format_ARGB32_Premultiplied);
            return QPixmap::fromImage(image);
        }
    }
    return {};
}

} // namespace tw
