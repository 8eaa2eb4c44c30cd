#pragma once

// Bodies as a server that compresses its replies sends them: gzip and deflate (a zlib stream),
// built with the zlib inside Qt, so that a test needs no compression library of its own.
#include <QByteArray>
#include <QtGlobal>
#include <array>

namespace Compressed {

inline quint32 crc32(const QByteArray& data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int bit = 0; bit < 8; ++bit) {
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            }
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc = table[(crc ^ quint8(c)) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

// "Content-Encoding: deflate": a zlib stream (qCompress puts the decoded length before it).
inline QByteArray deflate(const QByteArray& data)
{
    return qCompress(data, 9).mid(4);
}

// "Content-Encoding: gzip": the same compressed blocks between a gzip header and trailer.
inline QByteArray gzip(const QByteArray& data)
{
    const QByteArray zlib = deflate(data);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
    out += zlib.mid(2, zlib.size() - 6); // without the zlib header and its Adler-32
    for (const quint32 value : {crc32(data), quint32(data.size())}) {
        for (int i = 0; i < 4; ++i) {
            out += char((value >> (8 * i)) & 0xff);
        }
    }
    return out;
}

} // namespace Compressed
