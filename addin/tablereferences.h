#pragma once
// Character references in a table's text as the full reader reads them: where it reads
// them as references and what number each names. The reader makes one QChar of that
// number, so the goods table's source hands it those beyond U+FFFF in another form.

#include <QString>

// The value of one digit of a reference, decimal or (aHex) hexadecimal of either case;
// false when aUnit is no such digit.
inline bool referenceDigit(ushort aUnit, bool aHex, uint& aDigit)
{
    if (aUnit >= '0' && aUnit <= '9')
        aDigit = aUnit - '0';
    else if (aHex && aUnit >= 'a' && aUnit <= 'f')
        aDigit = aUnit - 'a' + 10;
    else if (aHex && aUnit >= 'A' && aUnit <= 'F')
        aDigit = aUnit - 'A' + 10;
    else
        return false;
    return true;
}

// The last character there is.
constexpr uint lastCharacter = 0x10FFFF;

// A reference "&#digits;" or "&#xdigits;", any number of digits.
struct MCharacterReference
{
    int length = 0; // of its text; 0 where there is none, or its number passes 32 bits
                    // (the reader refuses that one by itself)
    uint code = 0;
};

// The reference whose '&' stands at aAt of aText.
MCharacterReference characterReferenceAt(const QString& aText, int aAt);

// The reader reads an entity's text again wherever it expands the entity, as content, as an
// attribute value or as declarations, and it takes that text from the entity, not from the
// table's source. What in that text the reader would make one QChar of, the first such
// reference found: one beyond U+FFFF (BeyondBmp), one beyond U+10FFFF (BeyondUnicode),
// or one cut at the end of the text (Cut), which whatever follows the entity's reference
// completes. Each place in the text counts, literal ones too.
enum class MEntityTextReference { None, BeyondBmp, BeyondUnicode, Cut };
MEntityTextReference entityTextReference(const QString& aText);

// Follows a table's text one character after the other, as the reader takes it, and tells
// whether a reference standing there is read as one. Comments, CDATA sections, processing
// instructions and the literals after SYSTEM or PUBLIC in a declaration are taken as they
// stand; anywhere else the reader reads a reference, or refuses the text where it stands.
class MReferencePlaces
{
public:
    // aText must outlive this object.
    explicit MReferencePlaces(const QString& aText);

    // Takes the character at aAt, the one after the character taken before.
    bool readsReferencesAt(int aAt);

private:
    enum Place { Content, Subset, Declaration };

    bool textAt(int aAt, QLatin1String aText) const;
    int endAfter(int aFrom, QLatin1String aEnd) const;
    void markup(int aAt);
    void declaration(int aAt, ushort aUnit);
    void endWord();
    bool wordIs(const char* aText) const;

    const QString& mText;
    Place mPlace = Content;
    Place mAfterDeclaration = Content;
    int mLiteralEnd = 0; // the text before it is taken as it stands
    int mQuotedEnd = 0;  // the quoted value of a declaration that ends before it
    // The words of the declaration being read, outside its quoted values. Only the first
    // letters of each matter: the keywords are short.
    static const int wordCapacity = 9;
    ushort mWord[wordCapacity] = {};
    int mWordLength = 0;
    int mWords = 0;
    bool mMayBeExternal = false; // a DOCTYPE, ENTITY or NOTATION declaration
    bool mExternal = false;      // and its literals are identifiers
};
