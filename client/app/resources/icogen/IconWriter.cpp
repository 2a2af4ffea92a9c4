/*
 * Builds a Windows icon file in memory from square images. addImage() checks each image and
 * encodes it at once, either as PNG (256 pixels at 32 bits) or as a bottom-up bitmap with an
 * optional palette and a 1-bit transparency mask. toByteArray() writes the header and one
 * directory entry per image, then all bodies in the order they were added. write() saves the
 * result through QSaveFile.
 */
#include "IconWriter.h"

#include <QBuffer>
#include <QDataStream>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace {

// Byte sizes of the icon file header, one directory entry and a bitmap info header.
const int kDirectoryHeaderSize = 6;
const int kDirectoryEntrySize = 16;
const int kBitmapInfoHeaderSize = 40;

// Each row is padded to a multiple of 4 bytes. For example, width 16 at 4 bits gives ((64 + 31) /
// 32) * 4 = 8 bytes, and width 16 at 1 bit gives 4 bytes.
int rowStride(int width, int bitsPerPixel)
{
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

// Squared RGB distance with alpha ignored. At most 3 × 255² = 195075, so it fits an int.
int distance(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b);
    const int db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// On a tie, the lowest index wins, so black at index 0 is preferred. An empty palette gives 0.
int nearestIndex(const QVector<QRgb> &palette, QRgb colour)
{
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < palette.size(); ++i) {
        const int d = distance(palette.at(i), colour);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

bool IconWriter::addImage(const QImage &image, int bitsPerPixel)
{
    const int size = image.width();
    // The side is taken from the width. Anything non-square, empty or over 256 is rejected before
    // encoding.
    if (image.isNull() || image.height() != size || size < 1 || size > 256)
        return false;
    if (bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 32)
        return false;

    // ARGB32 lets both encoders read every scanline as an array of QRgb.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const bool asPng = size == 256 && bitsPerPixel == 32;
    m_entries.append(
        {size, bitsPerPixel, asPng ? encodePng(argb) : encodeBitmap(argb, bitsPerPixel)});
    return true;
}

QByteArray IconWriter::toByteArray() const
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);

    // Reserved 0, type 1 (icon), then the number of images.
    stream << quint16(0) << quint16(1) << quint16(m_entries.size());
    // Offset of the first body. With two images, 6 + 2 × 16 = 38. Each later offset adds the
    // previous body's length.
    quint32 offset = kDirectoryHeaderSize + kDirectoryEntrySize * m_entries.size();
    for (const Entry &entry : m_entries) {
        // A side of 256 does not fit the byte and is written as 0.
        stream << quint8(entry.size % 256) << quint8(entry.size % 256)
               << quint8(entry.bitsPerPixel == 4 ? 16 : 0) << quint8(0) << quint16(1)
               << quint16(entry.bitsPerPixel) << quint32(entry.data.size()) << offset;
        offset += entry.data.size();
    }
    // Bodies follow in the same order as the directory, so the offsets computed above match.
    for (const Entry &entry : m_entries)
        stream.writeRawData(entry.data.constData(), entry.data.size());
    return out;
}

// QSaveFile replaces `path` only on commit, so a failed write leaves any existing file untouched.
// On failure, `error` gets the file's message.
bool IconWriter::write(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = toByteArray();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QByteArray IconWriter::encodeBitmap(const QImage &image, int bitsPerPixel)
{
    const int size = image.width();
    const int colourStride = rowStride(size, bitsPerPixel);
    const QByteArray mask = andMask(image);
    // The palette has 16 entries for 4 bits or 256 for 8 bits; 32 bits uses none.
    const QVector<QRgb> palette =
        bitsPerPixel == 32 ? QVector<QRgb>() : paletteFor(image, 1 << bitsPerPixel);

    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);

    // The height counts the colour bitmap and the mask together.
    stream << quint32(kBitmapInfoHeaderSize) << qint32(size) << qint32(size * 2) << quint16(1)
           << quint16(bitsPerPixel) << quint32(0) << quint32(colourStride * size + mask.size())
           << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    // Palette entries are written blue, green, red plus a zero byte, as bitmaps store them.
    for (QRgb colour : palette)
        stream << quint8(qBlue(colour)) << quint8(qGreen(colour)) << quint8(qRed(colour))
               << quint8(0);

    // Caches the nearest index per distinct colour, so the palette is scanned once per colour, not
    // once per pixel.
    QHash<QRgb, int> indexOf;
    // Bitmap rows run bottom-up, so the image's last scanline is written first.
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(colourStride, '\0');
        const QRgb *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = pixels[x];
            // At 32 bits, alpha is kept per pixel, and the mask is still appended.
            if (bitsPerPixel == 32) {
                row[x * 4] = char(qBlue(pixel));
                row[x * 4 + 1] = char(qGreen(pixel));
                row[x * 4 + 2] = char(qRed(pixel));
                row[x * 4 + 3] = char(qAlpha(pixel));
                continue;
            }
            // Masked pixels use index 0 (black), so the mask alone makes them transparent.
            int index = 0;
            if (!isTransparent(pixel)) {
                auto it = indexOf.constFind(pixel);
                if (it == indexOf.constEnd())
                    it = indexOf.insert(pixel, nearestIndex(palette, pixel));
                index = it.value();
            }
            // In 4-bit rows, an even x sets the high nibble and an odd x ORs in the low one. For
            // example, index 5 at x = 2, then index 9 at x = 3, gives byte 1 = 0x59.
            if (bitsPerPixel == 8)
                row[x] = char(index);
            else if (x % 2 == 0)
                row[x / 2] = char(index << 4);
            else
                row[x / 2] = char(row.at(x / 2) | index);
        }
        stream.writeRawData(row.constData(), row.size());
    }
    stream.writeRawData(mask.constData(), mask.size());
    return out;
}

QByteArray IconWriter::encodePng(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // The image is written as PNG into the buffer.
    image.save(&buffer, "PNG");
    return out;
}

// The most frequent colours of the opaque pixels; index 0 stays black for masked pixels.
QVector<QRgb> IconWriter::paletteFor(const QImage &image, int colours)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!isTransparent(pixels[x]))
                ++counts[pixels[x] | 0xff000000u];
        }
    }
    QVector<QPair<int, QRgb>> byFrequency;
    byFrequency.reserve(counts.size());
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        byFrequency.append({it.value(), it.key()});
    // Sorts by descending count, breaking ties by colour value, so the palette does not depend on
    // hash order.
    std::sort(byFrequency.begin(), byFrequency.end(),
              [](const QPair<int, QRgb> &a, const QPair<int, QRgb> &b) {
                  return a.first != b.first ? a.first > b.first : a.second < b.second;
              });

    // Slot 0 and any slots beyond the distinct colours stay black. At most colours − 1 image
    // colours get a slot; the rest map to their nearest entry.
    QVector<QRgb> palette(colours, qRgb(0, 0, 0));
    for (int i = 1; i < colours && i - 1 < byFrequency.size(); ++i)
        palette[i] = byFrequency.at(i - 1).second;
    return palette;
}

// One bit per pixel, high bit first, set for pixels that isTransparent() reports. Rows are
// bottom-up and padded to 4 bytes. For example, x = 9 sets 0x40 in byte 1.
QByteArray IconWriter::andMask(const QImage &image)
{
    const int size = image.width();
    const int stride = rowStride(size, 1);
    QByteArray mask;
    mask.reserve(stride * size);
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        const QRgb *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            if (isTransparent(pixels[x]))
                row[x / 8] = char(row.at(x / 8) | (0x80 >> (x % 8)));
        }
        mask.append(row);
    }
    return mask;
}
