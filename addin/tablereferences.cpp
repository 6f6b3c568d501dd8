#include "tablereferences.h"

#include <cstring>

namespace {

bool isBlank(ushort aUnit)
{
    return aUnit == ' ' || aUnit == '\n' || aUnit == '\t' || aUnit == '\r';
}

} // namespace

// The reader takes the digits whole and converts them to a 32-bit number: leading zeros
// are no limit, and only a lower-case x opens hexadecimal digits.
MCharacterReference characterReferenceAt(const QString& aText, int aAt)
{
    MCharacterReference reference;
    const QChar* const text = aText.constData();
    const int size = aText.size();
    int at = aAt + 1;
    if (at >= size || text[at] != QLatin1Char('#'))
        return reference;
    ++at;
    const bool hex = at < size && text[at] == QLatin1Char('x');
    if (hex)
        ++at;
    const int digits = at;
    quint64 code = 0;
    for (; at < size; ++at) {
        uint digit;
        if (!referenceDigit(text[at].unicode(), hex, digit))
            break;
        code = code * (hex ? 16 : 10) + digit;
        if (code > 0xFFFFFFFFu)
            return reference;
    }
    if (at == digits || at >= size || text[at] != QLatin1Char(';'))
        return reference;
    reference.length = at + 1 - aAt;
    reference.code = uint(code);
    return reference;
}

namespace {

// From aAt to the end, aText is the start of a character reference: "&", "&#", "&#x" and
// digits.
bool referenceCutAt(const QString& aText, int aAt)
{
    const int size = aText.size();
    int at = aAt + 1;
    if (at == size)
        return true;
    if (aText.at(at) != QLatin1Char('#'))
        return false;
    ++at;
    const bool hex = at < size && aText.at(at) == QLatin1Char('x');
    if (hex)
        ++at;
    uint digit;
    while (at < size && referenceDigit(aText.at(at).unicode(), hex, digit))
        ++at;
    return at == size;
}

} // namespace

MEntityTextReference entityTextReference(const QString& aText)
{
    for (int at = aText.indexOf(QLatin1Char('&')); at >= 0; at = aText.indexOf(QLatin1Char('&'), at + 1)) {
        const MCharacterReference reference = characterReferenceAt(aText, at);
        if (reference.code > lastCharacter)
            return MEntityTextReference::BeyondUnicode;
        if (reference.code > 0xFFFF)
            return MEntityTextReference::BeyondBmp;
        if (reference.length == 0 && referenceCutAt(aText, at))
            return MEntityTextReference::Cut;
    }
    return MEntityTextReference::None;
}

MReferencePlaces::MReferencePlaces(const QString& aText) : mText(aText) {}

bool MReferencePlaces::readsReferencesAt(int aAt)
{
    if (aAt < mLiteralEnd)
        return false;
    if (aAt < mQuotedEnd)
        return true;
    const ushort unit = mText.at(aAt).unicode();
    if (mPlace == Declaration)
        declaration(aAt, unit);
    else if (unit == '<')
        markup(aAt);
    else if (unit == ']' && mPlace == Subset)
        mPlace = Content; // what follows is the end of the document type
    return true;
}

bool MReferencePlaces::textAt(int aAt, QLatin1String aText) const
{
    return QStringView(mText).mid(aAt).startsWith(aText);
}

// The end of the first aEnd from aFrom on; one never closed runs to the end of the text.
int MReferencePlaces::endAfter(int aFrom, QLatin1String aEnd) const
{
    const int found = mText.indexOf(aEnd, aFrom);
    return found < 0 ? mText.size() : found + aEnd.size();
}

void MReferencePlaces::markup(int aAt)
{
    if (textAt(aAt, QLatin1String("<!--"))) {
        mLiteralEnd = endAfter(aAt + 4, QLatin1String("-->"));
    } else if (textAt(aAt, QLatin1String("<![CDATA["))) {
        mLiteralEnd = endAfter(aAt + 9, QLatin1String("]]>"));
    } else if (textAt(aAt, QLatin1String("<?"))) {
        mLiteralEnd = endAfter(aAt + 2, QLatin1String("?>"));
    } else if (textAt(aAt, QLatin1String("<!"))) {
        mAfterDeclaration = mPlace;
        mPlace = Declaration;
        mWordLength = 0;
        mWords = 0;
        mMayBeExternal = false;
        mExternal = false;
    }
}

// A quoted text in a declaration is an entity's value or an attribute's default, where
// references are read, unless it follows SYSTEM or PUBLIC where those name an external
// identifier: after the name of a document type, entity or notation. An entity may be
// called SYSTEM itself.
void MReferencePlaces::declaration(int aAt, ushort aUnit)
{
    if (!isBlank(aUnit) && aUnit != '"' && aUnit != '\'' && aUnit != '[' && aUnit != '>') {
        if (mWordLength < wordCapacity)
            mWord[mWordLength] = aUnit;
        ++mWordLength;
        return;
    }
    endWord();
    if (aUnit == '"' || aUnit == '\'') {
        const QChar quote(aUnit);
        const int found = mText.indexOf(quote, aAt + 1);
        const int end = found < 0 ? mText.size() : found + 1;
        if (mExternal)
            mLiteralEnd = end;
        else
            mQuotedEnd = end;
    } else if (aUnit == '[') {
        mPlace = Subset;
    } else if (aUnit == '>') {
        mPlace = mAfterDeclaration;
    }
}

void MReferencePlaces::endWord()
{
    if (mWordLength == 0)
        return;
    if (mWords == 0) {
        mMayBeExternal = wordIs("!DOCTYPE") || wordIs("!ENTITY") || wordIs("!NOTATION");
    } else if (mWords == 1 && wordIs("%")) {
        // A parameter entity's mark, before its name.
        mWordLength = 0;
        return;
    } else if (mWords == 2 && mMayBeExternal && (wordIs("SYSTEM") || wordIs("PUBLIC"))) {
        mExternal = true;
    }
    ++mWords;
    mWordLength = 0;
}

bool MReferencePlaces::wordIs(const char* aText) const
{
    const int length = int(std::strlen(aText));
    if (mWordLength != length)
        return false;
    for (int i = 0; i < length; ++i) {
        if (mWord[i] != ushort(uchar(aText[i])))
            return false;
    }
    return true;
}
