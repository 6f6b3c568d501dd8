#include "goodstable.h"

#include "numbersworks.h"
#include "plaintablescan.h"
#include "tableentities.h"
#include "tablereferences.h"

#include <QVector>
#include <QXmlDefaultHandler>
#include <QXmlSimpleReader>

#include <climits>

namespace {

// Ranges on the session's values are checked unsigned, so a negative value is out of range.
bool inRange(int aValue, unsigned aMax)
{
    return static_cast<unsigned>(aValue) <= aMax;
}

// The number in aText when it is written as 1C writes numbers, digits after an optional
// minus, at most 18 of them; false for any other text. QString's own conversion goes
// through the locale machinery, which costs more than the rest of a record together.
bool plainInteger(const QString& aText, qint64& aValue)
{
    const QChar* at = aText.constData();
    const QChar* const end = at + aText.size();
    const bool negative = at != end && *at == QLatin1Char('-');
    if (negative)
        ++at;
    if (at == end || end - at > 18)
        return false;
    qint64 value = 0;
    for (; at != end; ++at) {
        const ushort unit = at->unicode();
        if (unit < '0' || unit > '9')
            return false;
        value = value * 10 + (unit - '0');
    }
    aValue = negative ? -value : value;
    return true;
}

int toInt(const QString& aText)
{
    qint64 value = 0;
    if (plainInteger(aText, value))
        return value >= INT_MIN && value <= INT_MAX ? int(value) : 0;
    return aText.toInt(); // not a 32-bit number: 0
}

int intAttribute(const MTableRecord& aRecord, const QString& aName, const QString& aAbsent = QString())
{
    return toInt(aRecord.attribute(aName, aAbsent));
}

// 1C's item codes outgrow 32 bits; the scales hold them in 64.
qint64 codeAttribute(const MTableRecord& aRecord)
{
    const QString text = aRecord.attribute(QStringLiteral("Code"));
    qint64 value = 0;
    return plainInteger(text, value) ? value : text.toLongLong(nullptr, 10);
}

// People type prices with blanks of every kind between the thousands; whitespace runs
// become one blank first so that the no-break space goes with the others.
QString cleanPrice(const QString& aText)
{
    QString text = aText.simplified();
    text.remove(QLatin1Char(' '));
    return text;
}

} // namespace

// QDomDocument builds its tree from the events of QXmlSimpleReader; a tree of 20000
// records with all their attributes costs about a second, the reading alone a tenth of
// that. So the tables are read from the same reader, set up as QDomDocument sets it up
// and refusing what its tree builder refuses, which keeps the same tables accepted and
// the same message, line and column for a table that is not XML. The reader is
// deprecated in Qt 5.15 only in favour of QXmlStreamReader, which would accept and
// report differently.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

namespace {

// A record as the full reader hands it over.
class ReaderRecord : public MTableRecord
{
public:
    explicit ReaderRecord(const QXmlAttributes& aAttributes) : mAttributes(aAttributes) {}

    QString attribute(const QString& aName, const QString& aAbsent) const override
    {
        for (int i = mAttributes.length() - 1; i >= 0; --i) {
            if (mAttributes.qName(i) == aName)
                return mAttributes.value(i);
        }
        return aAbsent;
    }

private:
    const QXmlAttributes& mAttributes;
};

// A record of a plain table, read where it stands in the text.
class ScannedRecord : public MTableRecord
{
public:
    ScannedRecord(const QString& aXml, const MPlainTableScan& aScan, int aFirst, int aEnd)
        : mXml(aXml), mScan(aScan), mFirst(aFirst), mEnd(aEnd)
    {
    }

    QString attribute(const QString& aName, const QString& aAbsent) const override
    {
        const QChar* const text = mXml.constData();
        for (int i = mEnd - 1; i >= mFirst; --i) {
            const MScannedAttribute& attribute = mScan.attributes[size_t(i)];
            if (QStringView(text + attribute.name, attribute.nameLength) != aName)
                continue;
            if (attribute.decoded >= 0)
                return mScan.decodedValues.at(attribute.decoded);
            return QString(text + attribute.value, attribute.valueLength);
        }
        return aAbsent;
    }

private:
    const QString& mXml;
    const MPlainTableScan& mScan;
    const int mFirst;
    const int mEnd;
};

// What no table of goods or pictures comes near, and the reader must not be led past: it
// descends one call per element level and per parenthesis of a content model, and a
// thread of the host may have no more than a megabyte of stack. Refused tables report
// these texts as the reader's own message.
const int maxElementDepth = 256;
const int maxContentModelDepth = 256;
const qint64 maxEntityText = 4000000; // characters that entity references may expand to
const char* const elementDepthMessage = "tag nesting too deep";
const char* const contentModelMessage = "content model nesting too deep";
const char* const entityTextMessage = "entity expansion too large";

// 1C writes no document type at all. At each general entity declared, the reader goes
// once more over the names of all entities declared before and over the text of the one
// before, shifting that text for each reference it finds; the expansion bound above
// starts over as often as a declaration completes a reference made before it. Both take
// time that grows with the square of the declarations, so these are bounded, in number
// and in the text they hold together (after character references), where both still
// take a small fraction of a second.
const int maxEntityDeclarations = 1000;
const qint64 maxEntityDeclarationText = 64 * 1024;
const char* const entityDeclarationsMessage = "entity declarations too large";

// Past the last character there is (tablereferences.h); the reader would take any number
// of 32 bits.
const char* const referenceRangeMessage = "character reference out of range";
// The reader reads an entity's text without the source below, so it would keep the low
// 16 bits of a reference beyond U+FFFF there; one left unfinished at the end of the text
// may be completed into such a reference by what follows the entity's reference.
const char* const entityReferenceMessage = "character reference beyond U+FFFF in an entity";
const char* const entityReferenceCutMessage = "character reference cut at the end of an entity";

// The deepest parenthesis in aText, counted without regard to quotes or comments, so
// never less deep than any content model in it.
int deepestParenthesis(const QString& aText)
{
    int depth = 0;
    int deepest = 0;
    for (const QChar c : aText) {
        if (c == QLatin1Char('('))
            deepest = qMax(deepest, ++depth);
        else if (c == QLatin1Char(')') && depth > 0)
            --depth;
    }
    return deepest;
}

// The reader announces no element declaration before it has read the whole content
// model, so the parentheses of the document type are counted as the reader takes them
// from the text. Past the limit the text ends there; the reader refuses it as cut short
// at that parenthesis and the message is replaced.
// The reader makes one QChar of a character reference's number, so one beyond U+FFFF
// would put another character on the scale, or a NUL. It is handed such a reference as
// the two references of the UTF-16 halves, which it takes as they stand, wherever it
// reads references; the text ends at one beyond U+10FFFF, which names no character. The
// reader counts columns in what it is handed, so a column is taken back to the table's
// own text by the characters handed in place of references before it on its line.
class TableSource : public QXmlInputSource
{
public:
    explicit TableSource(const QString& aText) : mText(aText), mPlaces(mText) { setData(aText); }

    void setInDocumentType(bool aInside) { mInDocumentType = aInside; }
    void setLocator(const QXmlLocator* aLocator) { mLocator = aLocator; }
    // The message of the reader's refusal when the text was ended early, else null.
    const char* refusal() const { return mRefusal; }

    // aColumn of aLine as the reader counts them, as a column of the table's text.
    int tableColumn(int aLine, int aColumn) const
    {
        int shift = 0;
        for (const Replaced& replaced : mReplaced) {
            if (replaced.line != aLine || aColumn <= replaced.column)
                continue;
            if (aColumn >= replaced.column + replaced.handed)
                shift += replaced.handed - replaced.length;
            else
                shift += aColumn - replaced.column; // inside the halves: at the reference
        }
        return aColumn - shift;
    }

    QChar next() override
    {
        if (mRefusal)
            return QChar(EndOfDocument);
        if (mHalvesAt < mHalves.size()) {
            // The reader stands on the first '&' now, and tells where.
            if (mHalvesAt == 1)
                noteReplaced();
            return mHalves.at(mHalvesAt++);
        }
        if (mAt == mText.size())
            return QXmlInputSource::next();
        const int at = mAt++;
        const QChar c = QXmlInputSource::next();
        const bool references = mPlaces.readsReferencesAt(at);
        if (mInDocumentType) {
            if (c == QLatin1Char('(') && ++mDepth > maxContentModelDepth)
                return refuse(contentModelMessage);
            if (c == QLatin1Char(')') && mDepth > 0)
                --mDepth;
        }
        if (c != QLatin1Char('&') || !references)
            return c;
        const MCharacterReference reference = characterReferenceAt(mText, at);
        if (reference.code > lastCharacter)
            return refuse(referenceRangeMessage);
        if (reference.code <= 0xFFFF)
            return c;
        // The rest of the reference is passed over: no parenthesis, and no markup.
        for (int i = 1; i < reference.length; ++i) {
            mPlaces.readsReferencesAt(mAt++);
            QXmlInputSource::next();
        }
        mHalves = QStringLiteral("&#x%1;&#x%2;")
                      .arg(QChar::highSurrogate(reference.code), 0, 16)
                      .arg(QChar::lowSurrogate(reference.code), 0, 16);
        mHalvesAt = 1;
        mReplacedLength = reference.length;
        return mHalves.at(0);
    }

private:
    // Where the reader had the '&' of the halves, as it counts, and what they replaced.
    struct Replaced
    {
        int line;
        int column;
        int handed;
        int length;
    };

    QChar refuse(const char* aMessage)
    {
        mRefusal = aMessage;
        return QChar(EndOfDocument);
    }

    void noteReplaced()
    {
        if (!mLocator)
            return;
        const int line = mLocator->lineNumber();
        if (!mReplaced.isEmpty() && mReplaced.last().line != line)
            mReplaced.clear();
        mReplaced.append(Replaced {line, mLocator->columnNumber(), mHalves.size(), mReplacedLength});
    }

    const QString mText;
    MReferencePlaces mPlaces;
    const QXmlLocator* mLocator = nullptr;
    int mAt = 0; // of the next character of mText
    QString mHalves;
    int mHalvesAt = 0;
    int mReplacedLength = 0;
    QVector<Replaced> mReplaced; // on the line where the reader had the last halves
    const char* mRefusal = nullptr;
    bool mInDocumentType = false;
    int mDepth = 0;
};

class TableReader : public QXmlDefaultHandler
{
public:
    TableReader(const QString& aXml, const std::function<void(const MTableRecord&)>& aRecord)
        : mRecord(aRecord), mSource(aXml), mEntities(aXml, maxEntityText)
    {
    }

    void setDocumentLocator(QXmlLocator* aLocator) override
    {
        mLocator = aLocator;
        mSource.setLocator(aLocator);
    }

    bool startElement(const QString&, const QString&, const QString& aName,
                      const QXmlAttributes& aAttributes) override
    {
        // Refused here, before the reader descends into the element's content.
        if (mDepth >= maxElementDepth)
            return refuse(elementDepthMessage);
        if (mDepth == 0)
            mIsTable = aName == QLatin1String("Table");
        else if (mDepth == 1 && mIsTable && aName == QLatin1String("Record"))
            mRecord(ReaderRecord(aAttributes));
        ++mDepth;
        return true;
    }

    bool endElement(const QString&, const QString&, const QString&) override
    {
        --mDepth;
        return true;
    }

    // The document tree refuses text outside its element. The reader reports none there
    // today; should it ever, the table is refused as the tree would refuse it.
    bool characters(const QString&) override { return mDepth > 0; }

    bool startDTD(const QString&, const QString&, const QString&) override
    {
        mSource.setInDocumentType(true);
        return true;
    }

    bool endDTD() override
    {
        mSource.setInDocumentType(false);
        return true;
    }

    // An entity is expanded only after its declaration, so refusing at a declaration
    // comes before any text it could make. A parameter entity's text may hold whole
    // declarations, read from the entity rather than from the table.
    bool internalEntityDecl(const QString& aName, const QString& aValue) override
    {
        if (!mEntities.declare(aName, aValue))
            return refuse(entityTextMessage);
        if (aName.startsWith(QLatin1Char('%')) && deepestParenthesis(aValue) > maxContentModelDepth)
            return refuse(contentModelMessage);
        // Counted here rather than as the reader takes the text, since declarations may
        // come from a parameter entity's text. The reader has not yet gone over this one's.
        mEntityDeclarationText += aValue.size();
        if (++mEntityDeclarations > maxEntityDeclarations || mEntityDeclarationText > maxEntityDeclarationText)
            return refuse(entityDeclarationsMessage);
        // No table of 1C's declares an entity, so refusing is enough here: reading such a
        // reference as its character would take the reader's own expansion.
        switch (entityTextReference(aValue)) {
        case MEntityTextReference::None:
            break;
        case MEntityTextReference::BeyondBmp:
            return refuse(entityReferenceMessage);
        case MEntityTextReference::BeyondUnicode:
            return refuse(referenceRangeMessage);
        case MEntityTextReference::Cut:
            return refuse(entityReferenceCutMessage);
        }
        return true;
    }

    QString errorString() const override
    {
        return mRefusal.isEmpty() ? QXmlDefaultHandler::errorString() : mRefusal;
    }

    bool fatalError(const QXmlParseException& aException) override
    {
        mError.kind = MTableError::NotXml;
        mError.message = mSource.refusal() ? QString::fromLatin1(mSource.refusal()) : aException.message();
        mError.line = aException.lineNumber();
        mError.column = mSource.tableColumn(aException.lineNumber(), aException.columnNumber());
        return false;
    }

    MTableError read()
    {
        QXmlSimpleReader reader;
        reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespaces"), false);
        reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespace-prefixes"), true);
        reader.setFeature(QStringLiteral("http://trolltech.com/xml/features/report-whitespace-only-CharData"),
                          false);
        reader.setContentHandler(this);
        reader.setErrorHandler(this);
        reader.setLexicalHandler(this);
        reader.setDeclHandler(this);
        reader.setDTDHandler(this);
        if (!reader.parse(&mSource, false)) {
            if (mError.kind == MTableError::None)
                mError.kind = MTableError::NotXml; // refused without a parse error
        } else if (mSource.refusal()) {
            // Ended after the document element, where a text may end: the reader stands
            // where it was ended.
            mError.kind = MTableError::NotXml;
            mError.message = QString::fromLatin1(mSource.refusal());
            mError.line = mLocator->lineNumber();
            mError.column = mSource.tableColumn(mError.line, mLocator->columnNumber());
        } else if (!mIsTable) {
            mError.kind = MTableError::NotTable;
        }
        return mError;
    }

private:
    bool refuse(const char* aMessage)
    {
        mRefusal = QString::fromLatin1(aMessage);
        return false;
    }

    const std::function<void(const MTableRecord&)>& mRecord;
    TableSource mSource;
    const QXmlLocator* mLocator = nullptr;
    MEntityExpansion mEntities;
    QString mRefusal;
    int mEntityDeclarations = 0;
    qint64 mEntityDeclarationText = 0;
    int mDepth = 0;
    bool mIsTable = false;
    MTableError mError;
};

} // namespace

MTableError forEachTableRecord(const QString& aXml,
                               const std::function<void(const MTableRecord&)>& aRecord)
{
    // Tables as 1C writes them take the quick road; the reader below would spend several
    // times as long on each record.
    const MPlainTableScan scan = scanPlainTable(aXml, maxElementDepth);
    if (scan.outcome == MPlainTableScan::Unsure)
        return TableReader(aXml, aRecord).read();
    MTableError error;
    if (scan.outcome == MPlainTableScan::NotTable) {
        error.kind = MTableError::NotTable;
        return error;
    }
    const int records = int(scan.recordStarts.size());
    for (int i = 0; i < records; ++i) {
        const int end = i + 1 < records ? scan.recordStarts[size_t(i) + 1] : int(scan.attributes.size());
        aRecord(ScannedRecord(aXml, scan, scan.recordStarts[size_t(i)], end));
    }
    return error;
}

QT_WARNING_POP

MGoodsTable parseGoodsTable(const QString& aXml, const MGoodsDefaults& aDefaults)
{
    // What every item of this table starts from. Built once: a fresh MLabelData per
    // record would cost more than reading the record.
    MLabelData sessionItem;
    sessionItem.ownerGroup = 1;
    if (inRange(aDefaults.defaultDep, 99))
        sessionItem.dep = aDefaults.defaultDep;
    sessionItem.barCode = aDefaults.defaultBarCode;
    if (inRange(aDefaults.defaultBarCodeStruct, 999))
        sessionItem.barCodeType = aDefaults.defaultBarCodeStruct;
    const int recordLabel = sessionItem.labelNumber;
    const int absentLabel = inRange(aDefaults.defaultLabel, 30) ? aDefaults.defaultLabel : recordLabel;
    const MWeightUnit pieceGoods(MWeightUnit::wuPCSKg);
    const MWeightUnit weighedGoods(MWeightUnit::wuKg);

    MGoodsTable table;
    const auto readRecord = [&](const MTableRecord& aRecord) {
        const QString pluText = aRecord.attribute(QStringLiteral("PLU"));
        const int plu = toInt(pluText);
        const qint64 code = codeAttribute(aRecord);
        const QString name = aRecord.attribute(QStringLiteral("Name"));
        const QString priceText = aRecord.attribute(QStringLiteral("Price"));

        const auto skip = [&](MSkippedGoods::Reason aReason) {
            table.skipped.append(MSkippedGoods {pluText, aReason});
        };
        if (plu <= 0)
            return skip(MSkippedGoods::BadPlu);
        if (code <= 0)
            return skip(MSkippedGoods::BadCode);
        if (name.isEmpty())
            return skip(MSkippedGoods::NoName);
        if (priceText.isEmpty())
            return skip(MSkippedGoods::NoPrice);

        MLabelData item = sessionItem;
        // A PLU beyond the scales' nine digits still brings its goods, under number 0.
        if (plu < 1000000000)
            item.number = plu;
        else
            table.wideNumbers.append(plu);
        item.addCode = code;
        item.name = name;

        const QString price = cleanPrice(priceText);
        bool priceOk = false;
        item.price = MNumbersWorks::parseNumber(price, &priceOk);
        if (!price.isEmpty() && !priceOk)
            table.badPrices.append(MBadPrice {plu, priceText});

        const QString description = aRecord.attribute(QStringLiteral("Description"));
        if (!description.isEmpty())
            stringListAt(item.messages, 1) = description; // line 0 stays empty

        // Absent, the shelf life is 0, not the record's 364.
        const int shelfLife = intAttribute(aRecord, QStringLiteral("ShelfLife"));
        if (shelfLife >= -9999 && shelfLife <= 9999)
            item.shelfLife = shelfLife;

        const bool isPiece =
            aRecord.attribute(QStringLiteral("IsWeightGoods")).toLower() == QLatin1String("false");
        item.weightUnit = isPiece ? pieceGoods : weighedGoods;

        const int label = intAttribute(aRecord, QStringLiteral("LabelFormat"), QStringLiteral("-1"));
        if (label == -1)
            item.labelNumber = absentLabel;
        else
            item.labelNumber = inRange(label, 30) ? label : recordLabel;

        const int button = intAttribute(aRecord, QStringLiteral("ButtonNumber"), QStringLiteral("-1"));
        if (button >= 0 && button < 1000000000)
            item.buttonNumber = button;

        table.goods.append(item);
    };
    table.error = forEachTableRecord(aXml, readRecord);
    if (table.error.failed()) {
        table.goods.clear();
        table.skipped.clear();
        table.badPrices.clear();
        table.wideNumbers.clear();
    }
    return table;
}
