/*
 * Builds a fixed shop catalogue as XML goods tables for UploadGoods. catalogueTables spreads PLUs
 * 1..aCount in equal runs over the departments and has record write one Record line for each. It
 * then cuts the lines into tables of aTableSize, each with one XML head and tail. record takes the
 * name and size word from the item's place in its department. It draws the price, shelf life and
 * description from one MSequence shared over the whole call.
 */
#include "benchcatalogue.h"

#include <QString>

#include <cstdint>

namespace {

// One department: whether its goods are weighed, and inclusive ranges fed to MSequence::between,
// with prices in whole units that record turns into hundredths. Its base names are cycled through
// its goods.
struct MDepartment
{
    bool weighed;
    int shortestShelfLife;
    int longestShelfLife;
    int lowestPrice;
    int highestPrice;
    QStringList names;
};

const QList<MDepartment>& departments()
{
    static const QList<MDepartment> list = {
        {false, 2, 5, 25, 120,
         {"Хлеб «Бородинский»", "Батон нарезной", "Багет французский", "Булочка с маком", "Круассан с шоколадом",
          "Лаваш армянский", "Хлеб ржаной", "Сушки ванильные"}},
        {false, 5, 30, 45, 350,
         {"Молоко 3,2%", "Кефир 1%", "Сметана 20%", "Творог 9%", "Сыр \"Российский\"", "Йогурт клубничный", "Ряженка",
          "Масло сливочное 82,5%"}},
        {true, 3, 7, 250, 990,
         {"Говядина вырезка", "Свинина шейка", "Филе куриное", "Фарш домашний", "Окорочка куриные", "Баранина корейка",
          "Индейка бедро"}},
        {true, 2, 10, 180, 1800,
         {"Сёмга охлаждённая", "Треска филе", "Скумбрия копчёная", "Креветки королевские", "Сельдь слабосолёная",
          "Минтай тушка"}},
        {true, 5, 20, 30, 450,
         {"Яблоки Гала", "Бананы", "Картофель молодой", "Морковь мытая", "Огурцы короткоплодные", "Томаты розовые",
          "Апельсины", "Лук репчатый", "Виноград кишмиш"}},
        {false, 180, 730, 40, 400,
         {"Гречка ядрица", "Рис круглозёрный", "Макароны рожки", "Мука пшеничная", "Сахар-песок",
          "Чай чёрный & бергамот", "Кофе молотый"}},
        {true, 30, 180, 150, 900,
         {"Конфеты «Мишка на севере»", "Пряники тульские", "Зефир ванильный", "Печенье овсяное", "Мармелад фруктовый",
          "Халва подсолнечная"}},
        {false, 90, 365, 35, 300,
         {"Вода минеральная", "Сок яблочный", "Морс клюквенный", "Квас хлебный", "Лимонад «Тархун»",
          "Компот вишнёвый"}},
    };
    return list;
}

const QStringList pieceSizes = {QString(), "шт.", "упак.", "акция", "эконом", "премиум"};
const QStringList weightSizes = {QString(), "охл.", "фермерск.", "высший сорт", "на развес"};
const QStringList notes = {
    "Состав: %1. Хранить при температуре от +2 до +6 °C.",
    "Пищевая ценность на 100 г: белки %1 г, жиры %2 г, углеводы %3 г.",
    "Изготовитель: ООО «Край», Россия. Упаковано в защитной атмосфере.",
};

// A small generator of its own, so that every build and platform makes the same catalogue.
class MSequence
{
public:
    // Returns a value in aLow..aHigh inclusive and expects aHigh not below aLow. The state
    // advances by a 64-bit multiply-add that wraps, and the bits from 33 up are reduced modulo the
    // range width; between(0, 9) takes them modulo 10.
    int between(int aLow, int aHigh)
    {
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        return aLow + int((mState >> 33) % uint64_t(aHigh - aLow + 1));
    }

private:
    uint64_t mState = 515;
};

QString attribute(const char* aName, const QString& aValue)
{
    return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(aName), aValue.toHtmlEscaped());
}

QString record(int aPlu, int aIndexInDepartment, const MDepartment& aDepartment, MSequence& aSequence)
{
    const QStringList& sizes = aDepartment.weighed ? weightSizes : pieceSizes;
    const int kinds = aDepartment.names.size();
    // With 8 names and the 6 piece sizes, index 10 gives name 2 with size word 1. Index 48 wraps
    // to name 0 with no size word and adds the suffix №2, so names stay distinct past kinds times
    // sizes.
    QString name = aDepartment.names.at(aIndexInDepartment % kinds);
    const QString& size = sizes.at((aIndexInDepartment / kinds) % sizes.size());
    if (!size.isEmpty())
        name += QLatin1Char(' ') + size;
    if (aIndexInDepartment >= kinds * sizes.size())
        name += QStringLiteral(" №%1").arg(aIndexInDepartment / (kinds * sizes.size()) + 1);

    // Drawn in hundredths: 12345 prints as 123,45, and 1205, with its remainder padded to two
    // digits, as 12,05.
    const int hundredths = aSequence.between(aDepartment.lowestPrice * 100, aDepartment.highestPrice * 100);
    QString xml = QStringLiteral("<Record");
    xml += attribute("PLU", QString::number(aPlu));
    xml += attribute("Code", QString::number(100000 + aPlu));
    xml += attribute("Name", name);
    xml += attribute("Price", QStringLiteral("%1,%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0')));
    xml += attribute("IsWeightGoods", aDepartment.weighed ? QStringLiteral("true") : QStringLiteral("false"));
    xml += attribute("ShelfLife",
                     QString::number(aSequence.between(aDepartment.shortestShelfLife, aDepartment.longestShelfLife)));
    // A draw below 3 out of 0..9 gives about three items in ten a description. Draws happen in
    // this fixed order, so moving or adding one changes every later item.
    if (aSequence.between(0, 9) < 3) {
        const int kind = aSequence.between(0, notes.size() - 1);
        QString note = notes.at(kind);
        // Only the first two notes have placeholders; the third is used as it stands.
        if (kind == 0)
            note = note.arg(name);
        else if (kind == 1)
            note = note.arg(aSequence.between(1, 30)).arg(aSequence.between(0, 40)).arg(aSequence.between(0, 80));
        xml += attribute("Description", note);
    }
    return xml + QStringLiteral("/>\n");
}

} // namespace

QStringList catalogueTables(int aCount, int aTableSize)
{
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n");
    const QString tail = QStringLiteral("</Table>\n");
    // Rounds up so every index lands in the list: 20 goods over 8 departments gives 3 each, and
    // PLU 20 (index 19) falls in department 6.
    const int perDepartment = (aCount + departments().size() - 1) / departments().size();
    // One sequence for the whole call, always starting from the same state, which is what makes
    // equal counts give equal tables.
    MSequence sequence;
    QStringList tables;
    QString table;
    for (int plu = 1; plu <= aCount; ++plu) {
        const int index = plu - 1;
        table += record(plu, index % perDepartment, departments().at(index / perDepartment), sequence);
        // A table closes every aTableSize goods and at the last PLU: 450 goods in tables of 200
        // give 200, 200 and 50.
        if (plu % aTableSize == 0 || plu == aCount) {
            tables.append(head + table + tail);
            table.clear();
        }
    }
    return tables;
}
