/*
 * Walks the UTF-16 units of an XML text once with a cursor, accepting only the plain forms; any
 * other form is a failure, which scan turns into the Unsure outcome. document drives the walk: an
 * optional declaration, then start tags, end tags and the text between them, with a stack of open
 * names used for matching and for depth. Attributes of Record elements directly under a Table root
 * are stored as offsets into the text, and values that hold references are also decoded into
 * decodedValues.
 */
#include "plaintablescan.h"

#include "tablereferences.h"

#include <cstring>

namespace {

bool isBlank(ushort aUnit)
{
    // Exactly the four XML whitespace characters.
    return aUnit == ' ' || aUnit == '\n' || aUnit == '\t' || aUnit == '\r';
}

bool isNameStart(ushort aUnit)
{
    // ASCII letters, '_' and ':' only: a name starting with any other character sends the text to
    // the full reader.
    return (aUnit >= 'a' && aUnit <= 'z') || (aUnit >= 'A' && aUnit <= 'Z') || aUnit == '_' || aUnit == ':';
}

bool isNameUnit(ushort aUnit)
{
    return isNameStart(aUnit) || (aUnit >= '0' && aUnit <= '9') || aUnit == '.' || aUnit == '-';
}

// A character the reader takes as it stands in a value or in text: no control character
// but the blanks, no surrogate (a pair is left to the full reader), no non-character.
bool isPlainCharacter(uint aCode)
{
    // For example, 0x0B fails, 0x0A passes, 0xDC00 fails, 0xFFFD passes and 0xFFFE fails.
    if (aCode < 0x20)
        return aCode == '\t' || aCode == '\n' || aCode == '\r';
    return aCode < 0xD800 || (aCode >= 0xE000 && aCode < 0xFFFE);
}

class PlainScanner
{
public:
    // The pointers view aXml's own buffer, so aXml must outlive the scanner, and every reported
    // offset counts UTF-16 units from mBegin.
    PlainScanner(const QString& aXml, int aMaxDepth)
        : mBegin(reinterpret_cast<const ushort*>(aXml.constData())),
          mAt(mBegin),
          mEnd(mBegin + aXml.size()),
          mMaxDepth(aMaxDepth)
    {
    }

    MPlainTableScan scan()
    {
        MPlainTableScan result;
        mResult = &result;
        // On failure a fresh default result is returned, so records gathered before the failure
        // are dropped and the outcome is Unsure.
        if (!document())
            return MPlainTableScan();
        result.outcome = mIsTable ? MPlainTableScan::Table : MPlainTableScan::NotTable;
        return result;
    }

private:
    struct Name
    {
        const ushort* at;
        int length;
    };

    bool atText(const char* aText) const
    {
        const size_t length = std::strlen(aText);
        if (size_t(mEnd - mAt) < length)
            return false;
        for (size_t i = 0; i < length; ++i) {
            if (mAt[i] != ushort(uchar(aText[i])))
                return false;
        }
        return true;
    }

    bool nameIs(const Name& aName, const char* aText) const
    {
        if (size_t(aName.length) != std::strlen(aText))
            return false;
        for (int i = 0; i < aName.length; ++i) {
            if (aName.at[i] != ushort(uchar(aText[i])))
                return false;
        }
        return true;
    }

    bool skipBlanks()
    {
        const ushort* const from = mAt;
        while (mAt != mEnd && isBlank(*mAt))
            ++mAt;
        return mAt != from;
    }

    bool name(Name& aName)
    {
        if (mAt == mEnd || !isNameStart(*mAt))
            return false;
        aName.at = mAt;
        while (++mAt != mEnd && isNameUnit(*mAt)) {
        }
        aName.length = int(mAt - aName.at);
        return true;
    }

    // A quoted value with nothing but plain characters: the forms of the declaration.
    bool plainQuoted(Name& aValue)
    {
        if (mAt == mEnd || (*mAt != '"' && *mAt != '\''))
            return false;
        const ushort quote = *mAt++;
        aValue.at = mAt;
        // Only name units are allowed, so values such as 1.0 or UTF-8 pass, while a blank or any
        // other character makes the text Unsure.
        while (mAt != mEnd && *mAt != quote) {
            if (!isNameUnit(*mAt))
                return false;
            ++mAt;
        }
        if (mAt == mEnd)
            return false;
        aValue.length = int(mAt - aValue.at);
        ++mAt;
        return true;
    }

    bool equalsSign()
    {
        skipBlanks();
        if (mAt == mEnd || *mAt != '=')
            return false;
        ++mAt;
        skipBlanks();
        return true;
    }

    // <?xml version="1.0" encoding="..." standalone="yes|no"?>, the last two optional, in
    // this order.
    bool declaration()
    {
        // Skips "<?xml", which document has already matched and seen followed by a blank.
        mAt += 5;
        Name pseudo {};
        Name value {};
        if (!skipBlanks() || !name(pseudo) || !nameIs(pseudo, "version") || !equalsSign() || !plainQuoted(value)
            || !nameIs(value, "1.0"))
            return false;
        // named records whether another pseudo-attribute follows. encoding may only come before
        // standalone, and any other name here fails.
        bool named = skipBlanks() && name(pseudo);
        if (named && nameIs(pseudo, "encoding")) {
            if (!equalsSign() || !plainQuoted(value) || !encodingName(value))
                return false;
            named = skipBlanks() && name(pseudo);
        }
        if (named) {
            if (!nameIs(pseudo, "standalone") || !equalsSign() || !plainQuoted(value)
                || !(nameIs(value, "yes") || nameIs(value, "no")))
                return false;
            skipBlanks();
        }
        if (!atText("?>"))
            return false;
        mAt += 2;
        return true;
    }

    // A letter, then letters, digits, '.', '_' and '-'.
    static bool encodingName(const Name& aValue)
    {
        if (aValue.length == 0 || !isNameStart(aValue.at[0]) || aValue.at[0] == '_' || aValue.at[0] == ':')
            return false;
        for (int i = 1; i < aValue.length; ++i) {
            if (aValue.at[i] == ':')
                return false;
        }
        return true;
    }

    // A reference after '&' in a value; its character goes to aOut.
    bool reference(QString& aOut)
    {
        static const struct {
            const char* name;
            char character;
        } predefined[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
        for (const auto& entity : predefined) {
            if (atText(entity.name)) {
                mAt += std::strlen(entity.name);
                aOut.append(QLatin1Char(entity.character));
                return true;
            }
        }
        if (mAt == mEnd || *mAt != '#')
            return false;
        ++mAt;
        const bool hex = mAt != mEnd && *mAt == 'x';
        if (hex)
            ++mAt;
        uint code = 0;
        int digits = 0;
        // Digits accumulate until ';'. For example, "#x41;" gives 0x41 and "#65;" gives 65, both
        // 'A'.
        for (; mAt != mEnd && *mAt != ';'; ++mAt, ++digits) {
            uint digit;
            if (!referenceDigit(*mAt, hex, digit))
                return false;
            // Far past any character: left to the reader, which has its own view of it.
            if (digits >= 7)
                return false;
            code = code * (hex ? 16 : 10) + digit;
        }
        // Refusing codes from 0xFFFE up makes the cast to ushort lossless. An empty reference such
        // as "&#;" fails, and so does "&#0;".
        if (mAt == mEnd || digits == 0 || !isPlainCharacter(code))
            return false;
        ++mAt;
        aOut.append(QChar(ushort(code)));
        return true;
    }

    bool attributeValue(MScannedAttribute& aAttribute, bool aKeep)
    {
        if (mAt == mEnd || (*mAt != '"' && *mAt != '\''))
            return false;
        const ushort quote = *mAt++;
        // value starts after the quote, and valueLength covers the raw characters, references
        // included. For example, a&amp;b gives length 7 and the decoded value a&b.
        aAttribute.value = int(mAt - mBegin);
        const ushort* run = mAt;
        QString decoded;
        bool hasReferences = false;
        for (;;) {
            if (mAt == mEnd)
                return false;
            const ushort unit = *mAt;
            if (unit == quote)
                break;
            if (unit == '&') {
                // The raw run before each '&' is copied only when the record is kept, since only
                // kept values are decoded.
                if (aKeep)
                    decoded.append(reinterpret_cast<const QChar*>(run), int(mAt - run));
                ++mAt;
                hasReferences = true;
                if (!reference(decoded))
                    return false;
                run = mAt;
                continue;
            }
            // A raw '<' is refused inside attribute values, as XML requires.
            if (unit == '<' || !isPlainCharacter(unit))
                return false;
            ++mAt;
        }
        aAttribute.valueLength = int(mAt - mBegin) - aAttribute.value;
        if (hasReferences && aKeep) {
            decoded.append(reinterpret_cast<const QChar*>(run), int(mAt - run));
            aAttribute.decoded = mResult->decodedValues.size();
            mResult->decodedValues.append(decoded);
        }
        ++mAt;
        return true;
    }

    // A start tag after its '<'; aEmpty tells whether it closed itself.
    bool startTag(bool& aEmpty)
    {
        Name element {};
        if (!name(element))
            return false;
        // This is checked before the tag is known to be empty. So with aMaxDepth 2, a Table
        // holding Records passes, but any element inside a Record fails, even a self-closing one.
        if (int(mOpen.size()) >= mMaxDepth)
            return false;
        // The root element alone decides mIsTable.
        if (mOpen.empty())
            mIsTable = nameIs(element, "Table");
        // When mOpen holds one name, only the root is open, so this element is a direct child of
        // the root.
        const bool keep = mOpen.size() == 1 && mIsTable && nameIs(element, "Record");
        // This record's attributes start at the current end of attributes, which is how
        // recordStarts marks off records.
        if (keep)
            mResult->recordStarts.push_back(int(mResult->attributes.size()));
        for (;;) {
            const bool blank = skipBlanks();
            if (mAt == mEnd)
                return false;
            if (*mAt == '>') {
                ++mAt;
                aEmpty = false;
                break;
            }
            if (*mAt == '/') {
                if (++mAt == mEnd || *mAt != '>')
                    return false;
                ++mAt;
                aEmpty = true;
                break;
            }
            Name attributeName {};
            // An attribute must follow at least one blank, so <a b="1"c="2"> fails.
            if (!blank || !name(attributeName) || !equalsSign())
                return false;
            MScannedAttribute attribute;
            attribute.name = int(attributeName.at - mBegin);
            attribute.nameLength = attributeName.length;
            if (!attributeValue(attribute, keep))
                return false;
            if (keep)
                mResult->attributes.push_back(attribute);
        }
        // A self-closing element is never pushed, so it needs no end tag.
        if (!aEmpty)
            mOpen.push_back(element);
        return true;
    }

    // An end tag after its "</".
    bool endTag()
    {
        Name element {};
        if (mOpen.empty() || !name(element))
            return false;
        const Name& open = mOpen.back();
        // The name must match the innermost open name unit for unit.
        if (element.length != open.length
            || std::memcmp(element.at, open.at, size_t(element.length) * sizeof(ushort)) != 0)
            return false;
        skipBlanks();
        if (mAt == mEnd || *mAt != '>')
            return false;
        ++mAt;
        mOpen.pop_back();
        return true;
    }

    // Text inside an element, up to the next '<'; not reported, so only checked.
    bool text()
    {
        for (; mAt != mEnd && *mAt != '<'; ++mAt) {
            const ushort unit = *mAt;
            // An '&' sends any reference in text to the full reader. Refusing every ']' also keeps
            // out the sequence "]]>", which XML bars from text.
            if (unit == '&' || unit == ']' || !isPlainCharacter(unit))
                return false;
        }
        return true;
    }

    bool document()
    {
        // A declaration is parsed only when "<?xml" is followed by a blank. "<?xml?>" or
        // "<?xml-stylesheet" goes on to startTag, whose name check rejects '?'.
        if (atText("<?xml") && mEnd - mAt > 5 && isBlank(mAt[5]) && !declaration())
            return false;
        // Before the root only blanks may appear: a comment or document type reaches startTag and
        // fails on '!'.
        skipBlanks();
        bool rootDone = false;
        while (!rootDone) {
            if (mAt == mEnd || *mAt != '<')
                return false;
            ++mAt;
            if (mAt != mEnd && *mAt == '/') {
                ++mAt;
                if (!endTag())
                    return false;
            } else {
                bool empty = false;
                if (!startTag(empty))
                    return false;
            }
            // The root's end tag, or a self-closing root such as <Table/>, ends the loop; text is
            // checked only while an element is open.
            rootDone = mOpen.empty();
            if (!rootDone && !text())
                return false;
        }
        // Only blanks may follow the root.
        skipBlanks();
        return mAt == mEnd;
    }

    const ushort* const mBegin;
    const ushort* mAt;
    const ushort* const mEnd;
    const int mMaxDepth;
    std::vector<Name> mOpen;
    bool mIsTable = false;
    MPlainTableScan* mResult = nullptr;
};

} // namespace

MPlainTableScan scanPlainTable(const QString& aXml, int aMaxDepth)
{
    return PlainScanner(aXml, aMaxDepth).scan();
}
