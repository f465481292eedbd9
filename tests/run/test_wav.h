#pragma once

// A 16-bit stereo WAV at 44.1 kHz for the tests and tools that run the real encoder; both
// channels carry the same sample, `sampleAt(i)` for frame i.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

inline bool writeStereoWav(const QString& path, int seconds, const std::function<qint16(quint32)>& sampleAt)
{
    const quint32 frames = 44100u * quint32(seconds);
    QByteArray data(int(frames * 4), Qt::Uninitialized);
    for (quint32 i = 0; i < frames; ++i) {
        const qint16 sample = sampleAt(i);
        for (int channel = 0; channel < 2; ++channel) {
            data[int(i * 4 + quint32(channel) * 2)] = char(sample & 0xFF);
            data[int(i * 4 + quint32(channel) * 2 + 1)] = char((sample >> 8) & 0xFF);
        }
    }
    auto le32 = [](quint32 v) {
        const char bytes[] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    QByteArray header = "RIFF" + le32(36 + quint32(data.size())) + "WAVEfmt " + le32(16);
    header += QByteArray("\x01\x00\x02\x00", 4) + le32(44100) + le32(44100 * 4) + QByteArray("\x04\x00\x10\x00", 4);
    header += "data" + le32(quint32(data.size()));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header + data) == header.size() + data.size();
}
