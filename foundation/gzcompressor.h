#pragma once
// Gzip (RFC 1952) compression in memory, on zlib's deflate.

#include <QByteArray>
#include <QObject>

class MGZCompressor : public QObject
{
    Q_OBJECT
public:
    // Compresses aInput into one gzip member in aOutput. aLevel above 9 is taken as 9,
    // below 0 as zlib's default level; 0 stores without compression. Empty input gives
    // true and an empty output (no header). False on any zlib failure; the output is then
    // not to be used.
    static bool gzipCompress(QByteArray aInput, QByteArray& aOutput, int aLevel);
};
