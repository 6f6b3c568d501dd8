#include "linkgroups.h"

#include <QHash>

#include <algorithm>
#include <vector>

QList<MGroupData> buildLinkGroups(QList<MLabelData>& aGoods, const QMap<int, MGroupLink>& aLinks,
                                  const std::function<void(const QString&)>& aLog)
{
    // The first item of each PLU number, visited in ascending order of the number: the
    // same order as walking the link map, but without visiting entries no item carries
    // (a link file may hold a million numbers).
    QHash<int, int> firstItem;
    firstItem.reserve(aGoods.size());
    std::vector<int> numbers;
    numbers.reserve(size_t(aGoods.size()));
    for (int i = 0; i < aGoods.size(); ++i) {
        const int number = aGoods.at(i).number;
        if (!firstItem.contains(number)) {
            firstItem.insert(number, i);
            numbers.push_back(number);
        }
    }
    std::sort(numbers.begin(), numbers.end());

    QList<MGroupData> groups;
    QHash<int, int> groupIndex;
    for (const int number : numbers) {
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

        const auto known = groupIndex.constFind(group.number);
        if (known != groupIndex.cend()) {
            MGroupData& existing = groups[*known];
            existing.name = group.name;
            if (!group.pictureFileName.isEmpty())
                existing.pictureFileName = group.pictureFileName;
            if (!group.secondPictureFileName.isEmpty())
                existing.secondPictureFileName = group.secondPictureFileName;
            continue;
        }
        groupIndex.insert(group.number, groups.size());
        groups.append(group);
        aLog(QStringLiteral("Add group #%1 (%2) from link file.").arg(group.number).arg(group.name));
    }
    return groups;
}
