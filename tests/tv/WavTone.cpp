#include "WavTone.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace {

constexpr int headerBytes = 44;
// Quieter than this the stretch counts as silence (underruns, the start of a stream).
constexpr int silenceLevel = 1000;

// Frequency of one stretch from the first to the last rising zero crossing, which does not
// depend on where the stretch cuts the wave; 0 for silence.
double stretchFrequency(const std::vector<qint16> &samples, unsigned sampleRate)
{
    int peak = 0;
    for (const qint16 sample : samples)
        peak = std::max(peak, qAbs(int(sample)));
    if (peak < silenceLevel)
        return 0.0;
    long first = -1;
    long last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (first < 0)
                first = long(i);
            last = long(i);
            ++crossings;
        }
    }
    if (crossings < 2 || last == first)
        return 0.0;
    return double(crossings - 1) * sampleRate / double(last - first);
}

} // namespace

double WavTone::recentFrequency(const QString &path, double seconds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= headerBytes)
        return 0.0;
    const QByteArray header = file.read(headerBytes);
    if (header.size() != headerBytes || !header.startsWith("RIFF"))
        return 0.0;
    const auto *raw = reinterpret_cast<const uchar *>(header.constData());
    const unsigned channels = qFromLittleEndian<quint16>(raw + 22);
    const unsigned sampleRate = qFromLittleEndian<quint32>(raw + 24);
    const unsigned bits = qFromLittleEndian<quint16>(raw + 34);
    if (channels == 0 || sampleRate == 0 || bits != 16)
        return 0.0;

    const qint64 frameBytes = qint64(channels) * 2;
    const qint64 frames = (file.size() - headerBytes) / frameBytes;
    const qint64 wanted = std::min<qint64>(frames, qint64(seconds * sampleRate));
    if (!file.seek(headerBytes + (frames - wanted) * frameBytes))
        return 0.0;
    const QByteArray data = file.read(wanted * frameBytes);

    // Short stretches, so that a gap of silence spoils only its own; the median of the rest.
    const std::size_t stretchFrames = sampleRate / 5;
    std::vector<double> found;
    std::vector<qint16> stretch;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    for (qint64 frame = 0; frame < data.size() / frameBytes; ++frame) {
        stretch.push_back(qFromLittleEndian<qint16>(bytes + frame * frameBytes));
        if (stretch.size() == stretchFrames) {
            if (const double hz = stretchFrequency(stretch, sampleRate); hz > 0)
                found.push_back(hz);
            stretch.clear();
        }
    }
    if (found.empty())
        return 0.0;
    std::sort(found.begin(), found.end());
    return found[found.size() / 2];
}
