#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

// Writes a Windows icon file (.ico) holding several images of one picture.
// Images of 4 and 8 bits per pixel are stored as palette bitmaps, 32-bit images as BGRA
// bitmaps with straight alpha; all bitmaps carry the 1-bit transparency mask that older
// readers expect. A 256-pixel 32-bit image is stored as PNG, as Windows Vista introduced.
class IconWriter
{
public:
    // Adds one image; the directory lists images in the order they were added.
    // Returns false (and adds nothing) for a non-square image, a side outside 1..256 or a
    // depth other than 4, 8 or 32.
    bool addImage(const QImage &image, int bitsPerPixel);

    int imageCount() const { return m_entries.size(); }
    QByteArray toByteArray() const;
    bool write(const QString &path, QString *error) const;

private:
    struct Entry
    {
        int size;
        int bitsPerPixel;
        QByteArray data;
    };

    static QByteArray encodeBitmap(const QImage &image, int bitsPerPixel);
    static QByteArray encodePng(const QImage &image);
    static QVector<QRgb> paletteFor(const QImage &image, int colours);
    static QByteArray andMask(const QImage &image);
    static bool isTransparent(QRgb pixel) { return qAlpha(pixel) < 128; }

    QVector<Entry> m_entries;
};
