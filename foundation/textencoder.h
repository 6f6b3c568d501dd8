#pragma once
// Texts in a codec's bytes, exactly as QTextCodec::fromUnicode gives them, without asking the
// codec for every text.
//
// Qt's ICU codecs open a converter of their own at each fromUnicode call, which costs many
// times what converting a short name does, and an upload converts tens of thousands of
// names. A single-byte codec gives every UTF-16 unit outside the surrogates a byte of its own
// whatever stands around it, so its answer for each such unit, asked once, encodes every text
// made of them. Everything else goes to the codec as before: texts holding a surrogate (a
// pair gives one byte for two units, a lone one depends on what follows it) or a unit the
// codec does not answer with exactly one byte (ICU drops the default-ignorable characters it
// cannot map, U+200B say), and every text of a codec that gives some unit more than one byte.

#include <QByteArray>
#include <QString>

class QTextCodec;

class MTextEncoder
{
public:
    // No codec: every text gives empty bytes.
    MTextEncoder() = default;
    // A single-byte codec's table is built at the first encoder for it in the process (a few
    // milliseconds) and kept for the process's life, as Qt keeps the codec.
    explicit MTextEncoder(QTextCodec* aCodec);

    QTextCodec* codec() const { return mCodec; }
    // Whether the codec is single-byte, so that its texts go through the table.
    bool usesTable() const { return mTable != nullptr; }

    // codec()->fromUnicode(aText).
    QByteArray encode(const QString& aText) const;

private:
    struct MTable;
    // Null when the codec is not single-byte.
    static const MTable* tableOf(QTextCodec* aCodec);

    QTextCodec* mCodec = nullptr;
    const MTable* mTable = nullptr;
};
