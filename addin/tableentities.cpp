#include "tableentities.h"

namespace {

// Characters that never belong to an entity name: every ASCII character but letters,
// digits and ".-_:". Stopping a name at them may only make it shorter than the reader
// would read it, and the reader refuses such a reference.
bool endsName(QChar aChar)
{
    const ushort c = aChar.unicode();
    if (c >= 0x80)
        return false;
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
             || c == '_' || c == ':');
}

// Counts every "&name;" in aText, and every "%name;" (counted as "%name", the reader's
// name of a parameter entity) when aParameters. Character references name no entity.
// A reference still open at the end of aText is completed by whatever text follows
// where aText is expanded, so it may name any entity: aOpenEnded tells.
void countReferences(const QString& aText, bool aParameters, QHash<QString, qint64>& aCounts,
                     bool* aOpenEnded = nullptr)
{
    const QChar* text = aText.constData();
    const int size = aText.size();
    for (int i = 0; i < size; ++i) {
        const bool general = text[i] == QLatin1Char('&');
        if (!general && !(aParameters && text[i] == QLatin1Char('%')))
            continue;
        int end = i + 1;
        while (end < size && !endsName(text[end]))
            ++end;
        if (end == size) {
            if (aOpenEnded)
                *aOpenEnded = true;
            return;
        }
        if (text[end] == QLatin1Char(';') && end > i + 1) {
            QString name = general ? QString() : QStringLiteral("%");
            name.append(text + i + 1, end - i - 1);
            ++aCounts[name];
        }
        i = text[end] == QLatin1Char(';') ? end : end - 1;
    }
}

} // namespace

MEntityExpansion::MEntityExpansion(const QString& aDocument, qint64 aLimit)
    : mDocument(aDocument), mCap(aLimit + 1)
{
}

bool MEntityExpansion::declare(const QString& aName, const QString& aValue)
{
    // Only tables with a document type get here, so only they pay for the count.
    if (!mDocumentCounted) {
        countReferences(mDocument, true, mDocumentReferences);
        mDocumentCounted = true;
    }
    if (mIndex.contains(aName))
        return mTotal < mCap; // the reader keeps the first declaration

    Entity entity;
    entity.length = aValue.size();
    entity.documentReferences = mDocumentReferences.value(aName);
    // A general entity's text is read as content or as an attribute value, where '%' is
    // a plain character; a parameter entity's text is read as declarations, where both
    // kinds of reference count.
    countReferences(aValue, aName.startsWith(QLatin1Char('%')), entity.references, &entity.openEnded);
    const int index = mEntities.size();
    for (auto it = entity.references.cbegin(); it != entity.references.cend(); ++it) {
        const int target = mIndex.value(it.key(), -1);
        if (target >= 0)
            entity.edges.append(qMakePair(target, it.value()));
        else
            mWaiting[it.key()].append(index);
    }
    mEntities.append(entity);
    mIndex.insert(aName, index);
    const QVector<int> referrers = mWaiting.take(aName); // itself included
    for (const int referrer : referrers)
        mEntities[referrer].edges.append(qMakePair(index, mEntities.at(referrer).references.value(aName)));

    // Nothing declared so far refers to a new entity in most tables: then it changes no
    // other entity's bound, and the total only grows by its own references.
    if (!referrers.isEmpty() || (mCircular && mEntities.size() + 2 > mLevels)) {
        recount();
    } else {
        mExpanded.append(expansion(index));
        mTotal = sum(mTotal, product(entity.documentReferences, mExpanded.last()));
    }
    return mTotal < mCap;
}

qint64 MEntityExpansion::sum(qint64 aLeft, qint64 aRight) const
{
    return qMin(aLeft + aRight, mCap);
}

qint64 MEntityExpansion::product(qint64 aCount, qint64 aLength) const
{
    if (aCount == 0 || aLength == 0)
        return 0;
    if (aCount > mCap / aLength)
        return mCap;
    return qMin(aCount * aLength, mCap);
}

// An entity's text plus the expansions of the references in it, for an entity that no
// other one refers to.
qint64 MEntityExpansion::expansion(int aEntity) const
{
    const Entity& entity = mEntities.at(aEntity);
    qint64 text = entity.openEnded ? mCap : entity.length;
    for (const auto& edge : entity.edges)
        text = sum(text, product(edge.second, mExpanded.at(edge.first)));
    return text;
}

// Each reference of the document expands its entity at most once, and that expansion
// is the entity's text plus the expansions of the references in it. Entities that refer
// to each other, directly or round a circle, are expanded nested inside one another,
// and the reader refuses the table once more expansions are open at once than entities
// are declared (plus one), so such a group is bounded by that depth: at each level the
// longest text of the group and at most its widest fan-out into the group. The depth is
// taken twice as large as needed now, so that the next declarations need no recount.
// The groups are Tarjan's strongly connected components, found without recursion (a
// table may declare thousands of entities) and completed callees first.
void MEntityExpansion::recount()
{
    const int count = mEntities.size();
    mLevels = 2 * qint64(count) + 2;
    mCircular = false;
    mExpanded.fill(0, count);
    QVector<int> order(count, -1);
    QVector<int> low(count, 0);
    QVector<int> component(count, -1);
    QVector<int> open;
    QVector<QPair<int, int>> path; // entity, next edge to follow
    int visited = 0;
    int components = 0;

    const auto enter = [&](int aEntity) {
        order[aEntity] = low[aEntity] = visited++;
        open.append(aEntity);
        path.append(qMakePair(aEntity, 0));
    };
    const auto complete = [&](int aEntity) {
        const int id = components++;
        QVector<int> members;
        int member;
        do {
            member = open.takeLast();
            component[member] = id;
            members.append(member);
        } while (member != aEntity);

        qint64 widest = 0;
        qint64 fanOut = 0;
        for (const int m : qAsConst(members)) {
            const Entity& entity = mEntities.at(m);
            qint64 own = entity.openEnded ? mCap : entity.length;
            qint64 inside = 0;
            for (const auto& edge : entity.edges) {
                if (component.at(edge.first) == id)
                    inside = sum(inside, edge.second);
                else
                    own = sum(own, product(edge.second, mExpanded.at(edge.first)));
            }
            widest = qMax(widest, own);
            fanOut = qMax(fanOut, inside);
        }
        qint64 value = widest;
        if (fanOut > 0) {
            mCircular = true;
            // Expansions of the group inside one: 1 + f + f^2 + ... + f^levels. A fan-out of
            // one is worked out at once: counted level by level, it would take as many steps
            // as entities are declared for every such group, at every recount.
            qint64 nested = qMin(mLevels + 1, mCap);
            if (fanOut > 1) {
                nested = 0;
                qint64 atLevel = 1;
                for (qint64 level = 0; level <= mLevels && nested < mCap; ++level) {
                    nested = sum(nested, atLevel);
                    atLevel = product(atLevel, fanOut);
                }
            }
            value = product(nested, widest);
        }
        for (const int m : qAsConst(members))
            mExpanded[m] = value;
    };

    for (int root = 0; root < count; ++root) {
        if (order.at(root) >= 0)
            continue;
        enter(root);
        while (!path.isEmpty()) {
            const int entity = path.last().first;
            const int edge = path.last().second;
            if (edge < mEntities.at(entity).edges.size()) {
                ++path.last().second;
                const int target = mEntities.at(entity).edges.at(edge).first;
                if (order.at(target) < 0)
                    enter(target);
                else if (component.at(target) < 0)
                    low[entity] = qMin(low.at(entity), order.at(target));
                continue;
            }
            path.removeLast();
            if (!path.isEmpty())
                low[path.last().first] = qMin(low.at(path.last().first), low.at(entity));
            if (low.at(entity) == order.at(entity))
                complete(entity);
        }
    }

    mTotal = 0;
    for (int i = 0; i < count; ++i)
        mTotal = sum(mTotal, product(mEntities.at(i).documentReferences, mExpanded.at(i)));
}
