#pragma once
// JSON text written piece by piece, in the one form the smart scale reads: "{ ", " : ",
// ", ", " }", "[ ", " ]"; texts quoted, escaped as jsonWriteEscapedAscii says and encoded
// as UTF-8; doubles with six decimals. jsonSerialize writes variant trees with it, and the
// driver writes its most frequent requests with it directly, without a tree; so the form
// is kept here and nowhere else.
//
// The writer only writes: which piece follows which (a separator between members, keys in
// the order the reader expects) is up to its caller.

#include <QByteArray>
#include <QLatin1String>
#include <QStringView>

#include <cstring>
#include <memory>

class MJsonWriter
{
public:
    MJsonWriter() = default;
    MJsonWriter(const MJsonWriter&) = delete;
    MJsonWriter& operator=(const MJsonWriter&) = delete;

    void openObject() { append("{ ", 2); }
    void closeObject() { append(" }", 2); }
    void openArray() { append("[ ", 2); }
    void closeArray() { append(" ]", 2); }
    // Between two members of an object or two elements of an array.
    void separator() { append(", ", 2); }
    // A member's key with the colon after it.
    void key(QStringView aKey)
    {
        text(aKey);
        append(" : ", 3);
    }
    void key(QLatin1String aKey)
    {
        text(aKey);
        append(" : ", 3);
    }

    void text(QStringView aText);
    void text(QLatin1String aText);
    void integer(qlonglong aValue);
    void unsignedInteger(qulonglong aValue);
    // False, with nothing written, for a value JSON has no form for (an infinity, NaN): the
    // scale must never receive "inf" or "nan".
    bool real(double aValue);
    void boolean(bool aValue) { aValue ? append("true", 4) : append("false", 5); }
    void null() { append("null", 4); }
    // Text that a writer has written before, kept and inserted again as it is.
    void appendWritten(const QByteArray& aText) { append(aText.constData(), aText.size()); }

    // What has been written, in an array of its own exact size: requests are kept by the
    // thousand until they are sent.
    QByteArray toByteArray() const { return QByteArray(mBegin, int(mEnd - mBegin)); }

private:
    // Room for aMost more bytes at the end, to be written through the pointer returned and
    // then ended with commit.
    char* room(int aMost)
    {
        if (mLimit - mEnd < aMost)
            grow(aMost);
        return mEnd;
    }
    void commit(char* aEnd) { mEnd = aEnd; }
    void append(const char* aBytes, int aSize)
    {
        std::memcpy(room(aSize), aBytes, size_t(aSize));
        mEnd += aSize;
    }
    void grow(int aMost);
    void appendEscapedBytes(const char* aBegin, const char* aEnd);

    // A whole request of the smart scale fits here, without a heap allocation.
    char mLocal[2048];
    std::unique_ptr<char[]> mHeap;
    char* mBegin = mLocal;
    char* mEnd = mLocal;
    char* mLimit = mLocal + sizeof mLocal;
};
