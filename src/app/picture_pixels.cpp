// Build tool: writes the window's PNG pictures into a C++ source as the pixels Qt paints with, so
// that the program shows them with no image reader started. (Even told the format, Qt's image
// reader first opens every image plugin installed to ask which formats it reads.)
//
// Usage: picture_pixels OUTPUT.cpp NAME=PICTURE.png...
// For each NAME the source defines `QImage nuxa::pictures::NAME()`, declared in app/pictures.h.

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The picture's pixels as an array in `arrays`, and the function that shows them in `functions`.
bool writePicture(std::ostringstream& arrays, std::ostringstream& functions, const QString& name,
                  const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        std::fprintf(stderr, "picture_pixels: %s: %s\n", qPrintable(path), qPrintable(reader.errorString()));
        return false;
    }
    // Whole 32-bit pixels, 0xAARRGGBB, as Qt holds them in memory on any byte order.
    const std::string id = name.toStdString();
    arrays << "alignas(4) const std::uint32_t k_" << id << "[] = {";
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            char word[12];
            std::snprintf(word, sizeof word, "0x%08x,", row[x]);
            arrays << (x % 8 == 0 ? "\n    " : " ") << word;
        }
    }
    arrays << "\n};\n\n";
    functions << "\nQImage " << id << "()\n{\n    return QImage(reinterpret_cast<const uchar*>(k_" << id << "), "
              << image.width() << ", " << image.height() << ", " << image.width() * 4
              << ", QImage::Format_ARGB32_Premultiplied);\n}\n";
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "uso: picture_pixels SALIDA.cpp NOMBRE=IMAGEN.png...\n");
        return 2;
    }
    std::ostringstream arrays;
    std::ostringstream functions;
    for (int i = 2; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals <= 0 || !writePicture(arrays, functions, argument.left(equals), argument.mid(equals + 1)))
            return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Made at build time by picture_pixels from the window's PNG pictures.\n"
        << "#include \"app/pictures.h\"\n\n#include <cstdint>\n\nnamespace nuxa::pictures {\nnamespace {\n\n"
        << arrays.str() << "} // namespace\n" << functions.str() << "\n} // namespace nuxa::pictures\n";
    out.close();
    if (!out) {
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
