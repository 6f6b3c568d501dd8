/*
 * Carries the link state of one goods upload across calls. link takes only the goods appended
 * since the previous call and records each new PLU number once. It moves the first item of each
 * number into its linked owner group and makes or updates the named groups, and groups lists them
 * by lowest key. mLinked, mNumbers, mGroups and mGroupIndex must stay in step, and clear resets
 * them together. buildLinkGroups runs one fresh object over a whole list.
 */
#include "linkgroups.h"

#include <algorithm>
#include <vector>

void MLinkGroups::link(QList<MLabelData>& aGoods, const QMap<int, MGroupLink>& aLinks, quint64 aSource,
                       const MLinkLog& aLog)
{
    // A changed source or a list shorter than what was linked leaves the stored offset and numbers
    // meaningless, so everything is dropped and the whole list is linked again from item 0.
    if (!mLinkedAny || aSource != mSource || mLinked > aGoods.size())
        clear();
    mLinkedAny = true;
    mSource = aSource;

    // The first new item of each PLU number, visited in ascending order of the number: the
    // same order as walking the link map, but without visiting entries no item carries
    // (a link file may hold a million numbers).
    QHash<int, int> firstItem;
    std::vector<int> numbers;
    for (int i = mLinked; i < aGoods.size(); ++i) {
        const int number = aGoods.at(i).number;
        // mNumbers holds the numbers taken by earlier calls, whether or not the link map has them.
        // For example, goods [5, 3, 5] give firstItem {5: 0, 3: 1} and numbers [5, 3], sorted to
        // [3, 5], and a 5 in a later call is skipped.
        if (!mNumbers.contains(number) && !firstItem.contains(number)) {
            firstItem.insert(number, i);
            numbers.push_back(number);
        }
    }
    mLinked = aGoods.size();
    std::sort(numbers.begin(), numbers.end());

    for (const int number : numbers) {
        mNumbers.insert(number);
        const auto link = aLinks.constFind(number);
        if (link == aLinks.cend())
            continue;
        MLabelData& item = aGoods[firstItem.value(number)];
        if (item.ownerGroup != link->owner) {
            aLog(QStringLiteral("Change PLU #%1 group from %2 to #%3 from link file.")
                     .arg(item.number)
                     .arg(item.ownerGroup)
                     .arg(link->owner));
            item.ownerGroup = link->owner;
        }
        // An entry without a name still moves the item but makes or updates no group.
        if (link->name.isEmpty())
            continue;

        MGroupData group;
        group.number = link->owner;
        group.name = link->name;
        if (!link->picture.isEmpty())
            group.pictureFileName = link->picture;
        if (!link->secondPicture.isEmpty())
            group.secondPictureFileName = link->secondPicture;
        aLog(QStringLiteral("Try add group: #%1 (%2) [%3] [%4]")
                 .arg(group.number)
                 .arg(group.name, group.pictureFileName, group.secondPictureFileName));

        // Keys of a later call may lie below those seen: each value is kept from the
        // highest key that gives one, as the ascending pass over all goods leaves it.
        const auto known = mGroupIndex.constFind(group.number);
        // Example: group 7 is made from key 10 with name A, and a later call's key 4 names it B.
        // lowestKey becomes 4 and the name stays A, as a single ascending pass would have written
        // B at key 4 and then A at key 10.
        if (known != mGroupIndex.cend()) {
            MGroup& existing = mGroups[*known];
            existing.lowestKey = std::min(existing.lowestKey, number);
            if (number > existing.nameKey) {
                existing.data.name = group.name;
                existing.nameKey = number;
            }
            if (!group.pictureFileName.isEmpty() && number > existing.pictureKey) {
                existing.data.pictureFileName = group.pictureFileName;
                existing.pictureKey = number;
            }
            if (!group.secondPictureFileName.isEmpty() && number > existing.secondPictureKey) {
                existing.data.secondPictureFileName = group.secondPictureFileName;
                existing.secondPictureKey = number;
            }
            continue;
        }
        MGroup made;
        made.data = group;
        made.lowestKey = number;
        made.nameKey = number;
        // none marks a picture not yet given, so any real key later beats it.
        made.pictureKey = group.pictureFileName.isEmpty() ? none : number;
        made.secondPictureKey = group.secondPictureFileName.isEmpty() ? none : number;
        mGroupIndex.insert(group.number, mGroups.size());
        mGroups.append(made);
        aLog(QStringLiteral("Add group #%1 (%2) from link file.").arg(group.number).arg(group.name));
    }
}

void MLinkGroups::clear()
{
    mLinkedAny = false;
    mSource = 0;
    mLinked = 0;
    mNumbers.clear();
    mGroups.clear();
    mGroupIndex.clear();
}

QList<MGroupData> MLinkGroups::groups() const
{
    std::vector<const MGroup*> ordered;
    ordered.reserve(size_t(mGroups.size()));
    for (const MGroup& group : mGroups)
        ordered.push_back(&group);
    // Each PLU key is taken once and names one owner, so lowestKey values are distinct and the
    // unstable sort still gives one fixed order.
    std::sort(ordered.begin(), ordered.end(),
              [](const MGroup* aLeft, const MGroup* aRight) { return aLeft->lowestKey < aRight->lowestKey; });
    QList<MGroupData> list;
    list.reserve(int(ordered.size()));
    for (const MGroup* group : ordered)
        list.append(group->data);
    return list;
}

QList<MGroupData> buildLinkGroups(QList<MLabelData>& aGoods, const QMap<int, MGroupLink>& aLinks,
                                  const MLinkLog& aLog)
{
    MLinkGroups groups;
    groups.link(aGoods, aLinks, 0, aLog);
    return groups.groups();
}
