#include "k7requestwriter.h"

#include "k7protocolsimpleprepare.h"

#include <algorithm>
#include <cstring>

namespace {

// The order of QString's comparison, which orders a variant map's keys: for Latin-1 texts
// that is the order of their bytes taken unsigned, a text before any longer text it begins.
int compareKeys(QLatin1String aLeft, const QByteArray& aRight)
{
    const int common = std::min(aLeft.size(), aRight.size());
    const int bytes = common == 0 ? 0 : std::memcmp(aLeft.data(), aRight.constData(), size_t(common));
    if (bytes != 0)
        return bytes;
    return aLeft.size() - aRight.size();
}

} // namespace

MK7RequestWriter::MK7RequestWriter(const MK7ProtocolSimplePrepare& aProtocol, int aId, const QString& aCommand)
    : mProtocol(aProtocol)
    , mId(aId)
{
    // The envelope's keys in their order: "command", "data", "id".
    mOut.openObject();
    mOut.key(QLatin1String("command"));
    mOut.text(aCommand);
    mOut.separator();
    mOut.key(QLatin1String("data"));
    mOut.openObject();
}

void MK7RequestWriter::writeDefaultsBefore(QLatin1String aKey)
{
    const auto& defaults = mProtocol.writtenDefaults();
    for (; mNextDefault < defaults.size(); ++mNextDefault) {
        const int order = aKey.isNull() ? 1 : compareKeys(aKey, defaults.at(mNextDefault).key);
        if (order < 0)
            return;
        if (order == 0) {
            ++mNextDefault;
            return;
        }
        if (!mFirstMember)
            mOut.separator();
        mFirstMember = false;
        mOut.appendWritten(defaults.at(mNextDefault).member);
    }
}

void MK7RequestWriter::beginMember(QLatin1String aKey)
{
    writeDefaultsBefore(aKey);
    if (!mFirstMember)
        mOut.separator();
    mFirstMember = false;
    mOut.key(aKey);
}

void MK7RequestWriter::text(QLatin1String aKey, const QString& aValue)
{
    beginMember(aKey);
    mOut.text(aValue);
}

void MK7RequestWriter::integer(QLatin1String aKey, qlonglong aValue)
{
    beginMember(aKey);
    mOut.integer(aValue);
}

void MK7RequestWriter::number(QLatin1String aKey, double aValue)
{
    beginMember(aKey);
    if (!mOut.real(aValue))
        mWritten = false;
}

QByteArray MK7RequestWriter::finish(bool* aOk)
{
    if (aOk)
        *aOk = mWritten;
    if (!mWritten)
        return QByteArray();
    // The defaults after the last parameter.
    writeDefaultsBefore(QLatin1String());
    mOut.closeObject();
    mOut.separator();
    mOut.key(QLatin1String("id"));
    mOut.integer(mId);
    mOut.closeObject();
    return mOut.toByteArray();
}
