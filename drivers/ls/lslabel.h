#pragma once
// The LS215 label template (layout in lslabelformat.h). The driver's label upload loads one
// from the file's bytes, checks valid() and sends the 480-byte block at blockOffset() and
// the bitmap after it to the scale as they stand.
//
// A version-1 template is usable only when it is loaded from its file: the file is then
// converted to version 2 on disk once, keeping the old file beside it with ".$$$"
// appended. The same bytes given to loadFromData() are refused.

#include "baselabel.h"
#include "lslabelelement.h"

#include <QList>
#include <QMap>

class MLS215Label : public MBaseLabel
{
    Q_OBJECT
public:
    // Element kinds, numbered as the template's slots.
    enum MLabelElementTypes {
        letv_BarCode = 0,
        letv_Name = 1,
        letv_Price = 2,
        letv_Weight = 3,
        letv_Total = 4,
        letv_ValidDate = 5,
        letv_PackageDate = 6,
        letv_Message1 = 7,
        letv_Message2 = 8,
        letv_Number = 9,
        letv_Head = 10,
        letv_Bottom = 11,
        letv_Rebate = 12,
        letv_Count = 13,
        letv_AddCode = 14,
        letv_Traceability = 15,
        letv_SaleNumber = 16,
        letv_Dummy1 = 17,
        letv_Tare = 18,
        letv_Dummy2 = 19,
        letv_Dummy3 = 20,
        letv_IcePercent = 21,
        letv_ValidTime = 22,
        letv_PackageTime = 23,
        letv_ShelfDays = 24,
        letv_ProductionTime = 25,
        letv_ClerkNumber = 26,
        letv_WeightNoIce = 27,
        letv_ProductionDate = 28,
        letv_Dummy4 = 29,
        letv_Dummy5 = 30,
        letv_PartsCount = 31
    };
    Q_ENUM(MLabelElementTypes)

    // The kinds of a version-1 layout. Its conversion keeps each slot in its place, so a
    // converted template is read with the kinds above.
    enum MLabelElementTypesV1 {
        letv1_BarCode = 0,
        letv1_Name = 1,
        letv1_UnitPrice = 2,
        letv1_Weight = 3,
        letv1_Price = 4,
        letv1_ValidDate = 5,
        letv1_PackageDate = 6,
        letv1_Message1 = 7,
        letv1_Message2 = 8,
        letv1_CompanyInfo = 9,
        letv1_Head = 10,
        letv1_Bottom = 11,
        letv1_Rebate = 12,
        letv1_Count = 13,
        letv1_PartsCount = 14
    };
    Q_ENUM(MLabelElementTypesV1)

    explicit MLS215Label(QObject* aParent = nullptr);
    ~MLS215Label() override;

    // Always true. Entries it does not set keep their earlier texts.
    bool fillValues(const MLabelData& aData) override;
    bool load(const QFileInfo& aFile) override;
    bool loadFromData(const QByteArray& aData) override;
    // Refused for a template that is not valid; the file is replaced only by a whole
    // write.
    bool saveToFile(const QFileInfo& aFile) override;
    // 0 to 7 as they are, 8 as 0; anything else is ignored.
    void setType(int aType) override;
    int elementCount() const override;
    // Forgets what the last parse found (elements, texts, bitmap, block offset); the base
    // members stay.
    void clear() override;

    // The bitmap.
    QByteArray tail() const { return mTail; }
    // The elements marked present, in slot order; owned by the template.
    const QList<MLS215LabelElement*>& elements() const { return mElements; }
    // Keys are MLabelElementTypes values.
    QMap<int, QString> texts() const { return mTexts; }
    // 2 or 4 after a parse, 0 before.
    int blockOffset() const { return mBlockOffset; }
    // The 16-bit value a version-3 template carries before its block; 0 otherwise.
    quint16 version3Value() const { return mVersion3Value; }

private:
    bool parse();
    bool convertVersion1();

    QByteArray mTail;
    QList<MLS215LabelElement*> mElements;
    QMap<int, QString> mTexts;
    qint32 mBlockOffset = 0;
    quint16 mVersion3Value = 0;
};
