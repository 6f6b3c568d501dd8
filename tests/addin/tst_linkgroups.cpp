// The smart scale's goods groups as the link file makes them from the goods held.
#include "linkgroups.h"

#include <QtTest>

#include <algorithm>

namespace {

// Builds a link entry whose owner is the group the item is moved to. An empty name or picture, the
// default, means the entry has none.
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
        // Every held item starts in group 1, which is why the log lines read "from 1".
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
        // -1 means no owner group; any other owner adds its own line, so a changed owner fails the
        // comparison.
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

// One upload call: the PLU numbers it appends and the link map read for it.
struct Call
{
    // PLUs appended in this call, in order; the same PLU may appear twice.
    QList<int> numbers;
    int map;   // index into the row's maps
};

// The groups one call of the upload makes, written out step by step as the link map is
// walked: every key in ascending order, the first item of all goods held that carries it.
QList<MGroupData> fullRelink(QList<MLabelData>& aGoods, const LinkMap& aLinks)
{
    QList<MGroupData> groups;
    // QMap walks its keys in ascending order, so each group takes its place from the lowest key
    // that names its owner.
    for (auto entry = aLinks.cbegin(); entry != aLinks.cend(); ++entry) {
        // Only the first held item with this PLU is found, so later duplicates keep their owner.
        auto item = std::find_if(aGoods.begin(), aGoods.end(),
                                 [&entry](const MLabelData& aItem) { return aItem.number == entry.key(); });
        // A key that matches no held item moves nothing and makes no group.
        if (item == aGoods.end())
            continue;
        // The owner changes even when the entry has no name; only the group is left out.
        item->ownerGroup = entry->owner;
        if (entry->name.isEmpty())
            continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&entry](const MGroupData& aGroup) { return aGroup.number == entry->owner; });
        // A group is created at the first named entry for its owner, and later entries for the
        // same owner update it in place.
        if (group == groups.end()) {
            groups.append(MGroupData());
            group = groups.end() - 1;
            group->number = entry->owner;
        }
        // Every named entry overwrites the name, so the highest key wins. A picture changes only
        // when the entry has one, so an earlier picture stays when a later key leaves it empty.
        group->name = entry->name;
        if (!entry->picture.isEmpty())
            group->pictureFileName = entry->picture;
        if (!entry->secondPicture.isEmpty())
            group->secondPictureFileName = entry->secondPicture;
    }
    return groups;
}

// Like goods(), but adds to an existing list, so one list can grow over several calls.
void append(QList<MLabelData>& aGoods, const QList<int>& aNumbers)
{
    for (const int number : aNumbers) {
        MLabelData item;
        item.number = number;
        item.ownerGroup = 1;
        aGoods.append(item);
    }
}

// The range includes both ends: range(1, 3, ...) gives keys 1, 2 and 3.
LinkMap range(int aFirst, int aLast, const MGroupLink& aLink)
{
    LinkMap links;
    for (int number = aFirst; number <= aLast; ++number)
        links.insert(number, aLink);
    return links;
}

} // namespace

// Registers the custom column types used by the data slots.
Q_DECLARE_METATYPE(LinkMap)
Q_DECLARE_METATYPE(QList<Call>)
Q_DECLARE_METATYPE(QList<LinkMap>)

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
        // The unnamed entry still moves the item to group 9 but adds no group.
        QTest::newRow("entry without name moves only") << goods({1}) << LinkMap{{1, link(9, QString())}}
                                                       << QStringList() << QList<int>{9};
        // The higher key renames the group; its pictures win where it has them.
        QTest::newRow("two keys, one owner") << goods({10, 20})
                                             << LinkMap{{10, link(4, "Low", "low1.png", "low2.png")},
                                                        {20, link(4, "High", QString(), "high2.png")}}
                                             << QStringList{"4:High:low1.png:high2.png"} << QList<int>{4, 4};
        // Keys 10, 20 and 30 map to owners 2, 1 and 3, so the groups follow key order, not owner
        // number. The goods 30, 10 and 20 get 3, 2 and 1 from their own PLUs.
        QTest::newRow("groups in key order") << goods({30, 10, 20})
                                             << LinkMap{{10, link(2, "B")}, {20, link(1, "A")}, {30, link(3, "C")}}
                                             << QStringList{"2:B::", "1:A::", "3:C::"} << QList<int>{3, 2, 1};
        // Three items share PLU 6, and only the first moves to group 8.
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
        // buildLinkGroups changes held in place, which owners(held) then checks; the log is
        // collected but not checked in this test.
        const QList<MGroupData> made = buildLinkGroups(held, links, [&log](const QString& aLine) { log.append(aLine); });
        QCOMPARE(describe(made), groups);
        QCOMPARE(owners(held), ownersAfter);
    }

    // Call by call, the goods linked so far and the groups the upload would send match what
    // a pass over all the goods held makes, as each call once made it.
    void overSeveralCalls_data()
    {
        QTest::addColumn<QList<LinkMap>>("maps");
        QTest::addColumn<QList<Call>>("calls");

        // Owner 3 is named by keys 1, 5 and 7, and owner 2 by keys 3 and 11. Key 9 has no name and
        // key 13 is the highest, so the calls bring keys both below and above those already
        // linked.
        const LinkMap mixed {{1, link(3, "Low", "low.png")},
                             {3, link(2, "B")},
                             {5, link(3, "A", "a.png")},
                             {7, link(3, "A2", QString(), "a2.png")},
                             {9, link(4, QString())},
                             {11, link(2, "B2", "b.png")},
                             {13, link(5, "Late", QString(), "late2.png")}};
        // A later call brings lower keys of groups made before, PLUs seen before, and PLUs
        // without an entry.
        QTest::newRow("one map") << QList<LinkMap>{mixed}
                                 << QList<Call>{{{7, 5}, 0}, {{3, 7, 9, 20}, 0}, {{13, 1, 5, 11}, 0}, {{}, 0}};
        // Keys 4 and 6 share owner 8. PLU 6 is brought twice in the first call and again later, so
        // every copy after the first keeps group 1.
        QTest::newRow("a PLU twice in one call and in later ones")
            << QList<LinkMap>{{{6, link(8, "G")}, {4, link(8, "F", "f.png")}}}
            << QList<Call>{{{6, 6}, 0}, {{6, 4}, 0}, {{4, 6}, 0}};

        // dairy puts PLUs 1 to 3 in group 2 and 5 in group 3. all puts 2 to 6 in group 4,
        // overlapping dairy, and elsewhere names only 100 to 200.
        LinkMap dairy = range(1, 3, link(2, "Dairy", "milk.png"));
        dairy.insert(5, link(3, "Bread"));
        const LinkMap all = range(2, 6, link(4, "All"));
        const LinkMap elsewhere = range(100, 200, link(6, "Elsewhere"));
        QTest::newRow("file changed before the last call")
            << QList<LinkMap>{dairy, all} << QList<Call>{{{1, 2, 3}, 0}, {{3, 4, 5}, 0}, {{6}, 1}};
        // Map indices 0, 1, 0 give sources 0, 1 and 2, so going back to an earlier map still
        // counts as a new source.
        QTest::newRow("file changed between every call")
            << QList<LinkMap>{dairy, all} << QList<Call>{{{1, 2, 3}, 0}, {{3, 4, 5}, 1}, {{6, 1}, 0}};
        QTest::newRow("file changed to one naming none of the goods")
            << QList<LinkMap>{dairy, elsewhere} << QList<Call>{{{1, 2, 3}, 0}, {{4, 5}, 1}, {{150}, 1}};
    }

    void overSeveralCalls()
    {
        QFETCH(QList<LinkMap>, maps);
        QFETCH(QList<Call>, calls);

        // relinked is rebuilt from scratch on every call by fullRelink. linked goes only through
        // groups.link, and the same MLinkGroups object keeps its state from one call to the next.
        QList<MLabelData> relinked;
        QList<MLabelData> linked;
        MLinkGroups groups;
        quint64 source = 0;
        for (int i = 0; i < calls.size(); ++i) {
            const Call& call = calls.at(i);
            const LinkMap& links = maps.at(call.map);
            // The link file is read anew for each change.
            if (i > 0 && call.map != calls.at(i - 1).map)
                ++source;
            // Both lists get the same new items, each starting in group 1.
            append(relinked, call.numbers);
            append(linked, call.numbers);
            // expected links every item held so far against the current map.
            const QList<MGroupData> expected = fullRelink(relinked, links);
            groups.link(linked, links, source, [](const QString&) {});
            const QByteArray where = "call " + QByteArray::number(i + 1);
            // QVERIFY2 tags a failure with the call number, because a plain comparison of lists
            // would not say which call went wrong.
            QVERIFY2(owners(linked) == owners(relinked), where.constData());
            QCOMPARE(describe(groups.groups()), describe(expected));
            // The count is checked as well, in case groupCount() is worked out separately from
            // groups().
            QCOMPARE(groups.groupCount(), expected.size());
        }
    }

    // Each item's lines come once, in the call that brings it; a group is added once.
    void logLinesOverSeveralCalls()
    {
        // Keys 5 and 7 both name owner 3, key 3 names owner 2, and key 9 has no name.
        const LinkMap links {{3, link(2, "B")}, {5, link(3, "A", "a.png")}, {7, link(3, "A2")}, {9, link(4, QString())}};
        QList<MLabelData> held;
        MLinkGroups groups;
        QStringList log;
        const auto logLine = [&log](const QString& aLine) { log.append(aLine); };
        append(held, {7, 5});
        groups.link(held, links, 1, logLine);
        // Each moved item logs a Change line, then a Try line if its entry is named. The Add line
        // comes only with the first entry for an owner, so PLU 7 logs Try but no Add; items are
        // logged in key order, 5 before 7.
        QCOMPARE(log, (QStringList{"Change PLU #5 group from 1 to #3 from link file.",
                                   "Try add group: #3 (A) [a.png] []",
                                   "Add group #3 (A) from link file.",
                                   "Change PLU #7 group from 1 to #3 from link file.",
                                   "Try add group: #3 (A2) [] []"}));
        log.clear();
        append(held, {9, 7, 3});
        groups.link(held, links, 1, logLine);
        // Only the new items 3 and 9 are logged, in key order. The second copy of PLU 7 stays in
        // group 1, and the unnamed 9 logs no group lines.
        QCOMPARE(log, (QStringList{"Change PLU #3 group from 1 to #2 from link file.",
                                   "Try add group: #2 (B) [] []",
                                   "Add group #2 (B) from link file.",
                                   "Change PLU #9 group from 1 to #4 from link file."}));
        log.clear();
        // The same source with nothing new logs nothing. The groups keep what was built so far: A2
        // renamed group 3, but a.png stays.
        groups.link(held, links, 1, logLine);
        QCOMPARE(log, QStringList());
        QCOMPARE(describe(groups.groups()), (QStringList{"2:B::", "3:A2:a.png:"}));

        // Another source: every item is linked again, as the first pass over all of them;
        // only the items it moves are logged as changed.
        groups.link(held, links, 2, logLine);
        QCOMPARE(log, (QStringList{"Try add group: #2 (B) [] []", "Add group #2 (B) from link file.",
                                   "Try add group: #3 (A) [a.png] []", "Add group #3 (A) from link file.",
                                   "Try add group: #3 (A2) [] []"}));

        // Goods emptied by a send: the next link starts afresh.
        log.clear();
        // The source stays at 2, yet link starts over because the held list was emptied. Group 3
        // now has A's data only, since PLU 7 is no longer held.
        held.clear();
        append(held, {5});
        groups.link(held, links, 2, logLine);
        QCOMPARE(log, (QStringList{"Change PLU #5 group from 1 to #3 from link file.",
                                   "Try add group: #3 (A) [a.png] []", "Add group #3 (A) from link file."}));
        QCOMPARE(describe(groups.groups()), QStringList{"3:A:a.png:"});
    }

    void logLines()
    {
        QList<MLabelData> held = goods({5, 7});
        const LinkMap links {{5, link(3, "Хлеб", "a.png")}, {7, link(3, "Хлеб2")}};
        QStringList log;
        // With the same goods and map, buildLinkGroups logs the same kinds of lines in the same
        // order as one call of MLinkGroups::link.
        buildLinkGroups(held, links, [&log](const QString& aLine) { log.append(aLine); });
        QCOMPARE(log, (QStringList{"Change PLU #5 group from 1 to #3 from link file.",
                                   "Try add group: #3 (Хлеб) [a.png] []",
                                   "Add group #3 (Хлеб) from link file.",
                                   "Change PLU #7 group from 1 to #3 from link file.",
                                   "Try add group: #3 (Хлеб2) [] []"}));
    }
};

// Same main and moc setup as the other test files.
QTEST_GUILESS_MAIN(TestLinkGroups)
#include "tst_linkgroups.moc"
