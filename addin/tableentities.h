#pragma once
// How much text the entities of a table's document type can expand to, bounded from
// above while the reader declares them, so that a table is refused before a few
// kilobytes of declarations and references become gigabytes of text.

#include <QHash>
#include <QString>
#include <QVector>

class MEntityExpansion
{
public:
    // aDocument is the whole text being read; it must outlive this object.
    MEntityExpansion(const QString& aDocument, qint64 aLimit);

    // Takes an entity the reader has just declared (a parameter entity's name begins with
    // '%', as the reader reports it) and answers whether all the text that the references
    // of the document can still expand to stays within the limit.
    bool declare(const QString& aName, const QString& aValue);

private:
    struct Entity
    {
        qint64 length = 0;
        qint64 documentReferences = 0;
        bool openEnded = false;          // ends in a reference the text after it completes
        QHash<QString, qint64> references;
        QVector<QPair<int, qint64>> edges; // declared entities referred to, with counts
    };

    qint64 expansion(int aEntity) const;
    void recount();
    qint64 sum(qint64 aLeft, qint64 aRight) const;
    qint64 product(qint64 aCount, qint64 aLength) const;

    const QString& mDocument;
    const qint64 mCap;                   // every bound above the limit counts as this
    bool mDocumentCounted = false;
    QHash<QString, qint64> mDocumentReferences;
    QVector<Entity> mEntities;
    QHash<QString, int> mIndex;
    QHash<QString, QVector<int>> mWaiting; // names referred to before their declaration
    QVector<qint64> mExpanded;           // the most text one reference to each may become
    qint64 mTotal = 0;                   // the most text all references of the document may become
    qint64 mLevels = 0;                  // nesting depth the groups below were bounded for
    bool mCircular = false;              // some entities refer to each other
};
