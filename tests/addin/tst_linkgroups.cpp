// The smart scale's goods groups as the link file makes them from the goods held.
#include "linkgroups.h"

#include <QtTest>

namespace {

MGroupLink link(qint32 aOwner, const QString& aName, const QString& aPicture = QString(),
                const QString& aSecond = QString())
{
    MGroupLink entry;
    entry.owner = aOwner;
    entry.name = aName;
    entry.picture = aPicture;
    entry.secondPicture = aSecond;
    return entry;
}

QList<MLabelData> goods(std::initializer_list<int> aNumbers)
{
    QList<MLabelData> list;
    for (const int number : aNumbers) {
        MLabelData item;
        item.number = number;
        item.ownerGroup = 1;
        list.append(item);
    }
    return list;
}

// "number:name:picture:second" for each group, in list order.
QStringList describe(const QList<MGroupData>& aGroups)
{
    QStringList lines;
    for (const MGroupData& group : aGroups) {
        lines.append(QStringLiteral("%1:%2:%3:%4").arg(group.number).arg(group.name, group.pictureFileName,
                                                                         group.secondPictureFileName));
        if (group.ownerGroup != -1)
            lines.append(QStringLiteral("owner %1").arg(group.ownerGroup));
    }
    return lines;
}

QList<int> owners(const QList<MLabelData>& aGoods)
{
    QList<int> list;
    for (const MLabelData& item : aGoods)
        list.append(item.ownerGroup);
    return list;
}

using LinkMap = QMap<int, MGroupLink>;

} // namespace

Q_DECLARE_METATYPE(LinkMap)

class TestLinkGroups : public QObject
{
    Q_OBJECT
private slots:
    void groups_data()
    {
        QTest::addColumn<QList<MLabelData>>("held");
        QTest::addColumn<LinkMap>("links");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QList<int>>("ownersAfter");

        QTest::newRow("one entry") << goods({5}) << LinkMap{{5, link(3, "Молочное", "milk.png")}}
                                   << QStringList{"3:Молочное:milk.png:"} << QList<int>{3};
        QTest::newRow("keys match no goods") << goods({1, 2}) << LinkMap{{7, link(3, "A")}, {8, link(4, "B")}}
                                             << QStringList() << QList<int>{1, 1};
        QTest::newRow("entry without name moves only") << goods({1}) << LinkMap{{1, link(9, QString())}}
                                                       << QStringList() << QList<int>{9};
        // The higher key renames the group; its pictures win where it has them.
        QTest::newRow("two keys, one owner") << goods({10, 20})
                                             << LinkMap{{10, link(4, "Low", "low1.png", "low2.png")},
                                                        {20, link(4, "High", QString(), "high2.png")}}
                                             << QStringList{"4:High:low1.png:high2.png"} << QList<int>{4, 4};
        QTest::newRow("groups in key order") << goods({30, 10, 20})
                                             << LinkMap{{10, link(2, "B")}, {20, link(1, "A")}, {30, link(3, "C")}}
                                             << QStringList{"2:B::", "1:A::", "3:C::"} << QList<int>{3, 2, 1};
        QTest::newRow("only the first item of a PLU moves") << goods({6, 6, 6}) << LinkMap{{6, link(8, "G")}}
                                                            << QStringList{"8:G::"} << QList<int>{8, 1, 1};
        QTest::newRow("no entries") << goods({1}) << LinkMap() << QStringList() << QList<int>{1};
    }

    void groups()
    {
        QFETCH(QList<MLabelData>, held);
        QFETCH(LinkMap, links);
        QFETCH(QStringList, groups);
        QFETCH(QList<int>, ownersAfter);
        QStringList log;
        const QList<MGroupData> made = buildLinkGroups(held, links, [&log](const QString& aLine) { log.append(aLine); });
        QCOMPARE(describe(made), groups);
        QCOMPARE(owners(held), ownersAfter);
    }

    void logLines()
    {
        QList<MLabelData> held = goods({5, 7});
        const LinkMap links {{5, link(3, "Хлеб", "a.png")}, {7, link(3, "Хлеб2")}};
        QStringList log;
        buildLinkGroups(held, links, [&log](const QString& aLine) { log.append(aLine); });
        QCOMPARE(log, (QStringList{"Change PLU #5 group from 1 to #3 from link file.",
                                   "Try add group: #3 (Хлеб) [a.png] []",
                                   "Add group #3 (Хлеб) from link file.",
                                   "Change PLU #7 group from 1 to #3 from link file.",
                                   "Try add group: #3 (Хлеб2) [] []"}));
    }
};

QTEST_GUILESS_MAIN(TestLinkGroups)
#include "tst_linkgroups.moc"
