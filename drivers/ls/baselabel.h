#pragma once
// A label template as the drivers upload it: a file with the label's layout and bitmap
// that the driver checks and sends to the scale as it stands. Each scale family reads its
// own format; every failure is a false result, the driver reports it in its own words.

#include <QByteArray>
#include <QFileInfo>
#include <QObject>
#include <QString>

class MLabelData;

class MBaseLabel : public QObject
{
    Q_OBJECT
public:
    enum MLabelType {
        LS515Label = 0,
        LS215Label = 1,
        UniLabel = 2,
        DigiLabel = 3
    };
    Q_ENUM(MLabelType)

    enum MLabelRotate {
        RotateAngle0 = 0,
        RotateAngle90 = 1,
        RotateAngle180 = 2,
        RotateAngle270 = 3
    };
    Q_ENUM(MLabelRotate)

    explicit MBaseLabel(QObject* aParent = nullptr);
    ~MBaseLabel() override;

    // The texts of the label's elements for one goods item.
    virtual bool fillValues(const MLabelData& aData) = 0;
    virtual bool load(const QFileInfo& aFile) = 0;
    virtual bool loadFromData(const QByteArray& aData) = 0;
    virtual bool saveToFile(const QFileInfo& aFile) = 0;
    virtual void setType(int aType);
    virtual int elementCount() const = 0;
    virtual void clear();

    // Empty for a template made from data.
    QString path() const { return mPath; }
    // After a version conversion, the converted bytes.
    QByteArray bytes() const { return mBytes; }
    QString dateFormat() const { return mDateFormat; }
    void setDateFormat(const QString& aFormat) { mDateFormat = aFormat; }
    QString timeFormat() const { return mTimeFormat; }
    void setTimeFormat(const QString& aFormat) { mTimeFormat = aFormat; }
    // The last parse succeeded.
    bool valid() const { return mValid; }
    // "1", "2" or "3": the version the template was read as.
    QString formatVersion() const { return mFormatVersion; }
    // -1 before any parse.
    int labelType() const { return mLabelType; }
    MLabelType templateKind() const { return mTemplateKind; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // The data holds a bitmap after the layout.
    bool hasTail() const { return mHasTail; }

protected:
    QString mPath;
    QByteArray mBytes;
    QString mDateFormat;
    QString mTimeFormat;
    bool mValid = false;
    QString mFormatVersion;
    qint32 mLabelType = -1;
    MLabelType mTemplateKind = UniLabel;
    qint32 mWidth = 0;
    qint32 mHeight = 0;
    bool mHasTail = false;
};
