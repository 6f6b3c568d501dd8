#include "textencoder.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

#include <array>
#include <bitset>
#include <map>
#include <memory>

namespace {

constexpr int unitCount = 0x10000;

} // namespace

struct MTextEncoder::MTable
{
    std::array<char, unitCount> bytes {};
    std::bitset<unitCount> covered; // the codec answers the unit with exactly one byte
};

MTextEncoder::MTextEncoder(QTextCodec* aCodec)
    : mCodec(aCodec)
    , mTable(aCodec ? tableOf(aCodec) : nullptr)
{
}

const MTextEncoder::MTable* MTextEncoder::tableOf(QTextCodec* aCodec)
{
    // Codecs live as long as the process does, and so may their tables: a driver is made at
    // every session, and a short upload would not earn back a table built for it alone.
    static QMutex mutex;
    static std::map<QTextCodec*, std::unique_ptr<const MTable>> tables;
    const QMutexLocker locker(&mutex);
    const auto known = tables.find(aCodec);
    if (known != tables.end())
        return known->second.get();

    // One encoder for all the units: a converter each would take seconds. Each unit is asked
    // alone, so that what it gives is known to be its own.
    auto table = std::make_unique<MTable>();
    const std::unique_ptr<QTextEncoder> encoder(aCodec->makeEncoder());
    bool singleByte = true;
    for (int unit = 0; unit < unitCount && singleByte; ++unit) {
        if (QChar::isSurrogate(uint(unit)))
            continue;
        const QChar character {ushort(unit)};
        const QByteArray bytes = encoder->fromUnicode(&character, 1);
        if (bytes.size() == 1) {
            table->bytes[size_t(unit)] = bytes.at(0);
            table->covered.set(size_t(unit));
        }
        singleByte = bytes.size() <= 1;
    }
    if (!singleByte)
        table.reset();
    return tables.emplace(aCodec, std::move(table)).first->second.get();
}

QByteArray MTextEncoder::encode(const QString& aText) const
{
    if (!mTable)
        return mCodec ? mCodec->fromUnicode(aText) : QByteArray();
    const int size = aText.size();
    QByteArray bytes(size, Qt::Uninitialized);
    // constData, not utf16: the latter may copy a text made with fromRawData.
    const ushort* units = reinterpret_cast<const ushort*>(aText.constData());
    char* out = bytes.data();
    for (int i = 0; i < size; ++i) {
        const ushort unit = units[i];
        if (!mTable->covered.test(unit))
            return mCodec->fromUnicode(aText);
        out[i] = mTable->bytes[unit];
    }
    return bytes;
}
