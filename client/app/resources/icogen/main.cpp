// icogen: renders the Telora logo into the program's multi-image Windows icon, or into one
// PNG image of the desktop's icon theme.
// Usage: icogen SOURCE.svg OUTPUT.ico
//        icogen SOURCE.svg OUTPUT.png SIZE

#include "IconWriter.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

namespace {

// One image of the icon: its side in pixels and the depth passed to IconWriter::addImage.
struct IconImage
{
    int size;
    int bitsPerPixel;
};

// Order matters: icon readers list the images in directory order.
const IconImage kImages[] = {
    {256, 4},  {48, 4},  {32, 4},  {16, 4},  {256, 8}, {48, 8},  {32, 8},  {16, 8},  {256, 32},
    {128, 32}, {96, 32}, {80, 32}, {72, 32}, {64, 32}, {48, 32}, {32, 32}, {16, 32},
};

QImage render(QSvgRenderer &renderer, int size)
{
    // The transparent fill keeps every pixel the drawing leaves untouched see-through, in the
    // icon's images and in the PNG alike.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each size is rendered afresh from the vector source, not scaled down from a larger bitmap.
    renderer.render(&painter);
    // Ends painting before the image is returned, so the painter no longer works on it.
    painter.end();
    return image;
}

int fail(const QString &message)
{
    QTextStream(stderr) << "icogen: " << message << '\n';
    // Returns 1 so that callers can hand it straight back as the exit status.
    return 1;
}

int writeIcon(QSvgRenderer &renderer, const QString &path)
{
    IconWriter writer;
    // The table's order becomes the directory's order; the first image that cannot be added ends
    // the run before anything is written.
    for (const IconImage &entry : kImages) {
        if (!writer.addImage(render(renderer, entry.size), entry.bitsPerPixel))
            return fail(QString("cannot add the %1 px image").arg(entry.size));
    }
    QString error;
    if (!writer.write(path, &error))
        return fail("cannot write " + path + ": " + error);
    return 0;
}

int writePng(QSvgRenderer &renderer, const QString &path, const QString &sizeText)
{
    bool ok = false;
    const int size = sizeText.toInt(&ok);
    // Accepts whole numbers from 1 to 1024: "48" renders 48 x 48, while "0", "2048" or "abc" fail.
    if (!ok || size < 1 || size > 1024)
        return fail("no image size: " + sizeText);
    if (!render(renderer, size).save(path, "PNG"))
        return fail("cannot write " + path);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // PNG mode needs the program name plus three arguments and an output ending in ".png"; any
    // three-argument call writes an icon, whatever the extension.
    const bool png = args.size() == 4 && args.at(2).endsWith(QLatin1String(".png"));
    if (args.size() != 3 && !png)
        return fail("usage: icogen SOURCE.svg OUTPUT.ico | icogen SOURCE.svg OUTPUT.png SIZE");

    // The SVG is read once here and rendered again for each size.
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid())
        return fail("cannot read " + args.at(1));
    return png ? writePng(renderer, args.at(2), args.at(3)) : writeIcon(renderer, args.at(2));
}
