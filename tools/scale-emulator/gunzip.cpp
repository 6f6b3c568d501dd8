/*
 * Inflates one gzip buffer with zlib in 16 KiB chunks, appending each chunk to aOutput and giving
 * up as soon as the output grows past aMaxSize.
 */
#include "gunzip.h"

#include <zlib.h>

bool gunzip(const QByteArray& aInput, QByteArray& aOutput, qint64 aMaxSize)
{
    aOutput.clear();
    z_stream stream {};
    // 16 + MAX_WBITS: a gzip header and trailer, not a zlib one.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aInput.constData()));
    stream.avail_in = uInt(aInput.size());
    char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof(chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        aOutput.append(chunk, int(sizeof(chunk) - stream.avail_out));
        if (aOutput.size() > aMaxSize) {
            status = Z_MEM_ERROR;
            break;
        }
        // inflate returned Z_OK with all input consumed yet output room to spare, so the stream
        // needs more bytes than the input holds.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            status = Z_BUF_ERROR;  // input ended before the stream did
            break;
        }
    }
    // Success requires both the stream's end and no input left over, so trailing bytes fail the
    // call. Either way, aOutput keeps whatever was already inflated.
    const bool complete = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return complete;
}
