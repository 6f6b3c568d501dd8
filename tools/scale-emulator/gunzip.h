#pragma once
// Gzip decompression for the emulators: what a scale does with the driver's gzip data.

#include <QByteArray>

// Inflates one complete gzip stream. False when the data is not a complete, valid gzip
// stream, when bytes follow it, or when it would inflate beyond aMaxSize bytes.
bool gunzip(const QByteArray& aInput, QByteArray& aOutput, qint64 aMaxSize = 64 * 1024 * 1024);
