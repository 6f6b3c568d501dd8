#pragma once
// The smart scale's goods groups as the goods-to-group link file makes them. Pure apart
// from the log lines it hands to aLog.

#include "groupdata.h"
#include "importwork.h"
#include "labeldata.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QVector>

#include <functional>
#include <limits>

using MLinkLog = std::function<void(const QString&)>;

// The link groups of one goods upload, built as its calls append goods. For each link
// entry, in ascending order of its PLU key, whose PLU a goods item carries: the first such
// item (in list order) moves into the entry's owner group, and an entry with a group name
// makes or updates the group of that number (a higher key renames it and replaces each
// picture it names).
//
// Each call links only the goods appended since the last one, so an upload of many calls
// costs time linear in its goods, and the groups it ends with are those one pass over all
// its goods would make. A pass over all of them again, as each call once made, would only
// find the items already moved and the groups already made.
class MLinkGroups
{
public:
    // Links the goods of aGoods after those linked before. When aSource (what the link map
    // was read from, MImportWork::generation) differs from that of the earlier calls, or
    // aGoods holds fewer goods than were linked, it starts afresh: every item is linked
    // again and the groups are made anew from aLinks, as a pass over all of them.
    void link(QList<MLabelData>& aGoods, const QMap<int, MGroupLink>& aLinks, quint64 aSource, const MLinkLog& aLog);

    // Forgets everything linked: the next link starts afresh.
    void clear();

    int groupCount() const { return mGroups.size(); }
    // The groups in the order one pass makes them: by the lowest PLU key that names them.
    QList<MGroupData> groups() const;

private:
    static constexpr int none = std::numeric_limits<int>::min();

    struct MGroup
    {
        MGroupData data;
        int lowestKey = none;          // orders the list
        int nameKey = none;            // the key the name is from
        int pictureKey = none;         // the key each picture is from; none while empty
        int secondPictureKey = none;
    };

    bool mLinkedAny = false;
    quint64 mSource = 0;
    int mLinked = 0;             // goods at the front of the list linked so far
    QSet<int> mNumbers;          // PLU numbers whose first item is among them
    QVector<MGroup> mGroups;     // in the order they were made
    QHash<int, int> mGroupIndex; // group number to its index in mGroups
};

// One pass over aGoods: the groups a single upload call of all of them makes.
QList<MGroupData> buildLinkGroups(QList<MLabelData>& aGoods, const QMap<int, MGroupLink>& aLinks,
                                  const MLinkLog& aLog);
