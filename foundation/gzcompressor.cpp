/*
 * Compresses a byte array into one gzip member with zlib's deflate: input is fed to zlib in chunks
 * of at most 32 KiB, and output is gathered through one stack buffer.
 */
#include "gzcompressor.h"

#include <zlib.h>

namespace {

constexpr int gzipWindowBits = 31; // a 32 KiB window with the gzip header and trailer
constexpr int deflateMemoryLevel = 8;
constexpr int chunkSize = 32768;

} // namespace

bool MGZCompressor::gzipCompress(QByteArray aInput, QByteArray& aOutput, int aLevel)
{
    aOutput.clear();
    if (aInput.isEmpty())
        return true;

    if (aLevel > 9)
        aLevel = 9;
    else if (aLevel < 0)
        aLevel = Z_DEFAULT_COMPRESSION;

    z_stream stream {};
    if (deflateInit2(&stream, aLevel, Z_DEFLATED, gzipWindowBits, deflateMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;

    // Chunks go to zlib straight from the input's memory; output comes through one buffer.
    char buffer[chunkSize];
    const char* input = aInput.constData();
    int remaining = aInput.size();
    int result = Z_OK;
    while (remaining > 0) {
        const int chunk = qMin(remaining, chunkSize);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
        stream.avail_in = uInt(chunk);
        input += chunk;
        remaining -= chunk;
        // Only the last chunk asks for Z_FINISH, so the stream ends exactly once; for 40000 bytes,
        // 32768 go with Z_NO_FLUSH, then 7232 with Z_FINISH.
        const int flush = remaining > 0 ? Z_NO_FLUSH : Z_FINISH;

        // deflate is called again while it fills the whole buffer, since more output may still be
        // waiting.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = uInt(chunkSize);
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) {
                deflateEnd(&stream);
                return false;
            }
            const int produced = chunkSize - int(stream.avail_out);
            if (produced > 0)
                aOutput.append(buffer, produced);
        } while (stream.avail_out == 0);
    }

    deflateEnd(&stream);
    // Z_STREAM_END comes only after Z_FINISH has flushed everything, so any other final result
    // means an unfinished stream.
    return result == Z_STREAM_END;
}
