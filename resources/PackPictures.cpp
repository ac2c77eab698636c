// Build-time tool: decodes PNG pictures into a C++ source file holding their pixels.
//
//   tarnwick_pictures <output.cpp> <picture.png>...
//
// Each picture is named after its file without the suffix. The pixels are premultiplied
// ARGB32 as 32-bit numbers, so the build machine's byte order is the running program's.

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarnwick_pictures <output.cpp> <picture.png>...\n");
        return 1;
    }
    QByteArray out = "// Made by tarnwick_pictures from the PNG files; do not edit.\n"
                     "#include <QtGlobal>\n\n"
                     "namespace tw {\nnamespace {\n";
    QByteArray table;
    for (int i = 2; i < argc; ++i) {
        const QString path = QFile::decodeName(argv[i]);
        QImage image;
        if (!image.load(path, "PNG")) {
            std::fprintf(stderr, "tarnwick_pictures: cannot read %s\n", argv[i]);
            return 1;
        }
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QByteArray name = QFileInfo(path).completeBaseName().toUtf8();
        out += "const quint32 k_" + name + "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                out += ((x + y * image.width()) % 8 == 0 ? "\n    0x" : " 0x") +
                       QByteArray::number(row[x], 16).rightJustified(8, '0') + ',';
        }
        out += "\n};\n";
        table += "    {\"" + name + "\", " + QByteArray::number(image.width()) + ", " +
                 QByteArray::number(image.height()) + ", reinterpret_cast<const uchar*>(k_" + name +
                 ")},\n";
    }
    out += "} // namespace\n\n"
           "struct FormPictureData {\n    const char* name;\n    int width;\n    int height;\n"
           "    const uchar* pixels;\n};\n"
           "extern const FormPictureData kFormPictures[];\n"
           "extern const int kFormPictureCount;\n"
           "const FormPictureData kFormPictures[] = {\n" +
           table + "};\n" + "const int kFormPictureCount = " + QByteArray::number(argc - 2) +
           ";\n\n} // namespace tw\n";
    QSaveFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        std::fprintf(stderr, "tarnwick_pictures: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
