// The host's binary layout: sizes and offsets the host relies on, per target, and the
// slot positions of the host interfaces.
#include "hostinterfaces.h"
#include "hosttext.h"
#include "hostvariant.h"

#include <QtTest>

#include <cmath>
#include <limits>

// QtTest runs each private slot as one test; readInt runs once for every row that readInt_data
// adds.
class TestHostAbi : public QObject
{
    Q_OBJECT
private slots:
    void variantLayout();
    void interfaceSlots();
    void textConversion();
    void readInt_data();
    void readInt();
    void readBoolAndText();
};

void TestHostAbi::variantLayout()
{
    // WCHAR_T must be two bytes, so that one host text unit matches one QString UTF-16 unit;
    // textConversion relies on this when it compares lengths.
    QCOMPARE(sizeof(WCHAR_T), size_t(2));
#if defined(__x86_64__)
    // On x86-64 the variant is 64 bytes, with cbElements at 56 and vt at 60; if these differ, the
    // host reads those fields from the wrong bytes.
    QCOMPARE(sizeof(tVariant), size_t(64));
    QCOMPARE(offsetof(tVariant, cbElements), size_t(56));
    QCOMPARE(offsetof(tVariant, vt), size_t(60));
#elif defined(__i386__)
    // On i386 the same two fields sit 12 bytes lower and the variant is 52 bytes long.
    QCOMPARE(sizeof(tVariant), size_t(52));
    QCOMPARE(offsetof(tVariant, cbElements), size_t(44));
    QCOMPARE(offsetof(tVariant, vt), size_t(48));
#else
    // QSKIP ends the whole function, so the union checks below run only on the two targets that
    // have pinned layouts.
    QSKIP("no pinned layout for this target");
#endif
    // Every value member starts at the beginning of the variant.
    tVariant v {};
    // Addresses are compared as char pointers, so a pointer difference gives a count of bytes.
    const auto base = reinterpret_cast<const char*>(&v);
    QCOMPARE(reinterpret_cast<const char*>(&v.pwstrVal), base);
    QCOMPARE(reinterpret_cast<const char*>(&v.lVal), base);
    QCOMPARE(reinterpret_cast<const char*>(&v.hRes), base);
    // wstrLen comes right after the first pointer-sized word: 8 bytes in on x86-64 and 4 on i386.
    // A string's pointer and its length therefore sit side by side.
    QCOMPARE(reinterpret_cast<const char*>(&v.wstrLen) - base, std::ptrdiff_t(sizeof(void*)));
    // hRes takes the width of long on each target rather than a fixed 32 bits.
    QCOMPARE(sizeof(v.hRes), sizeof(long));
}

namespace {
// A stand-in host object that records which slot was called.
struct Recorder : IAddInDefBase
{
    // Holds the number of the last override reached, from 1 for AddError to 10 for
    // ResetStatusLine, so a test can tell which method a raw slot called.
    int called = 0;
    // Each override stores its number and returns it; for bool methods any nonzero number converts
    // to true.
    bool AddError(unsigned short, const WCHAR_T*, const WCHAR_T*, long) override { return (called = 1); }
    bool Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override { return (called = 2); }
    bool Write(WCHAR_T*, tVariant*) override { return (called = 3); }
    bool RegisterProfileAs(WCHAR_T*) override { return (called = 4); }
    bool SetEventBufferDepth(long) override { return (called = 5); }
    long GetEventBufferDepth() override { return (called = 6); }
    bool ExternalEvent(WCHAR_T*, WCHAR_T*, WCHAR_T*) override { return (called = 7); }
    void CleanEventBuffer() override { called = 8; }
    bool SetStatusLine(WCHAR_T*) override { return (called = 9); }
    void ResetStatusLine() override { called = 10; }
};
using Slot = void (*)();
// Reads the object's first word as a pointer to its table of function pointers and returns entry
// aIndex. This assumes a polymorphic object starts with that table pointer.
Slot slotAt(const void* aObject, int aIndex)
{
    return (*reinterpret_cast<Slot* const*>(aObject))[aIndex];
}
} // namespace

void TestHostAbi::interfaceSlots()
{
    // Under the Itanium ABI the destructor takes slots 0 and 1: AddError is slot 2 and
    // SetStatusLine slot 10, where the host's table has them.
    Recorder r;
    using AddErrorFn = bool (*)(IAddInDefBase*, unsigned short, const WCHAR_T*, const WCHAR_T*, long);
    using StatusFn = bool (*)(IAddInDefBase*, WCHAR_T*);
    // The raw call passes &r as an explicit first argument in place of this, the way the host
    // calls it. The override ignores 1003 and the empty texts.
    reinterpret_cast<AddErrorFn>(slotAt(&r, 2))(&r, 1003, u"", u"", 0);
    QCOMPARE(r.called, 1);
    // Slot 2 records 1 and slot 10 records 9, which fixes both ends of the table: each slot index
    // is one more than the method's recorded number.
    reinterpret_cast<StatusFn>(slotAt(&r, 10))(&r, nullptr);
    QCOMPARE(r.called, 9);
}

void TestHostAbi::textConversion()
{
    // The text holds 10 UTF-16 units in 9 code points, because the emoji lies outside the Basic
    // Multilingual Plane and needs a surrogate pair.
    const QString text = QStringLiteral("Тест \U0001F600 ok");
    WCHAR_T buffer[32];
    // The buffer is filled with 0xFFFF first, so the terminator check below passes only if copyTo
    // itself writes the 0 after the text.
    std::fill(std::begin(buffer), std::end(buffer), WCHAR_T(0xFFFF));
    HostText::copyTo(buffer, text);
    // length counts units up to the terminator, so the surrogate pair counts as two, as it does in
    // QString::size().
    QCOMPARE(HostText::length(buffer), size_t(text.size()));
    QCOMPARE(buffer[text.size()], WCHAR_T(0));
    QCOMPARE(HostText::toQString(buffer), text);
    // A null buffer reads as empty text with a length of 0.
    QCOMPARE(HostText::toQString(nullptr), QString());
    QCOMPARE(HostText::length(nullptr), size_t(0));
}

Q_DECLARE_METATYPE(std::optional<qint32>)

void TestHostAbi::readInt_data()
{
    // tag is the TYPEVAR to set and number is written into the union member that the tag selects.
    // text is used only for VTYPE_PWSTR, has says whether toInt yields a value, and expected is
    // that value.
    QTest::addColumn<int>("tag");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("has");
    QTest::addColumn<int>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("I4") << int(VTYPE_I4) << -7.0 << QString() << true << -7;
    QTest::newRow("I2") << int(VTYPE_I2) << 300.0 << QString() << true << 300;
    QTest::newRow("UI1") << int(VTYPE_UI1) << 200.0 << QString() << true << 200;
    QTest::newRow("I8 fits") << int(VTYPE_I8) << 5001.0 << QString() << true << 5001;
    // 4294967296 is 2^32, which lies outside qint32, so an I8 that does not fit gives no value
    // instead of a truncated one.
    QTest::newRow("I8 too big") << int(VTYPE_I8) << 4294967296.0 << QString() << false << 0;
    // 3000000000 fits a uint32 but is larger than 2147483647, so it gives no value.
    QTest::newRow("UI4 too big") << int(VTYPE_UI4) << 3000000000.0 << QString() << false << 0;
    // R8 rounds to the nearest integer: 27705.6 gives 27706. The next two rows show that halves
    // round away from zero, 2.5 to 3 and -2.5 to -3.
    QTest::newRow("R8 rounds") << int(VTYPE_R8) << 27705.6 << QString() << true << 27706;
    QTest::newRow("R8 half up") << int(VTYPE_R8) << 2.5 << QString() << true << 3;
    QTest::newRow("R8 half negative") << int(VTYPE_R8) << -2.5 << QString() << true << -3;
    QTest::newRow("R8 NaN") << int(VTYPE_R8) << nan << QString() << false << 0;
    // 1e12 lies outside qint32, so it is refused rather than clamped.
    QTest::newRow("R8 too big") << int(VTYPE_R8) << 1e12 << QString() << false << 0;
    QTest::newRow("R4") << int(VTYPE_R4) << 7.0 << QString() << true << 7;
    QTest::newRow("BOOL") << int(VTYPE_BOOL) << 1.0 << QString() << true << 1;
    // The text is trimmed before it is parsed, so " 5002 " gives 5002, while text that is not a
    // number gives no value.
    QTest::newRow("numeric text") << int(VTYPE_PWSTR) << 0.0 << QStringLiteral(" 5002 ") << true << 5002;
    QTest::newRow("other text") << int(VTYPE_PWSTR) << 0.0 << QStringLiteral("abc") << false << 0;
    // EMPTY gives no value, and so does DATE, even though the next row stores the number 1.0 in
    // it.
    QTest::newRow("EMPTY") << int(VTYPE_EMPTY) << 0.0 << QString() << false << 0;
    QTest::newRow("DATE") << int(VTYPE_DATE) << 1.0 << QString() << false << 0;
}

void TestHostAbi::readInt()
{
    QFETCH(int, tag);
    QFETCH(double, number);
    QFETCH(QString, text);
    QFETCH(bool, has);
    QFETCH(int, expected);
    tVariant v {};
    v.vt = static_cast<TYPEVAR>(tag);
    // Tags without a case here, PWSTR and EMPTY, leave the zero-initialised variant as it is.
    switch (tag) {
    case VTYPE_I4: v.lVal = static_cast<int32_t>(number); break;
    case VTYPE_I2: v.shortVal = static_cast<int16_t>(number); break;
    case VTYPE_UI1: v.ui8Val = static_cast<uint8_t>(number); break;
    case VTYPE_I8: v.llVal = static_cast<int64_t>(number); break;
    case VTYPE_UI4: v.ulVal = static_cast<uint32_t>(number); break;
    case VTYPE_R8: v.dblVal = number; break;
    case VTYPE_R4: v.fltVal = static_cast<float>(number); break;
    case VTYPE_BOOL: v.bVal = number != 0; break;
    case VTYPE_DATE: v.date = number; break;
    default: break;
    }
    // storage must stay alive until toInt returns, because pwstrVal points into its buffer.
    std::u16string storage = text.toStdU16String();
    if (tag == VTYPE_PWSTR)
        v.pwstrVal = storage.data();
    const std::optional<qint32> result = HostVariant::toInt(&v);
    QCOMPARE(result.has_value(), has);
    // expected is compared only when a value exists, so rows without a value carry 0 as filler.
    if (has)
        QCOMPARE(*result, expected);
}

void TestHostAbi::readBoolAndText()
{
    tVariant v {};
    v.vt = VTYPE_PWSTR; // a string tag with a null pointer reads as empty
    QCOMPARE(HostVariant::toText(&v), QString());
    // A string tag with no text is not a boolean: toBool gives no value, not false.
    QVERIFY(!HostVariant::toBool(&v));
    v.vt = VTYPE_I4;
    v.lVal = 0x00410042; // not a string: its bytes are never read as one
    QCOMPARE(HostVariant::toText(&v), QString());
    // A nonzero I4 reads as true, and the next check shows that 0 reads as false.
    QCOMPARE(HostVariant::toBool(&v), std::optional<bool>(true));
    v.lVal = 0;
    QCOMPARE(HostVariant::toBool(&v), std::optional<bool>(false));
    // setBool changes the tag as well as the value, so the next read goes through the BOOL case.
    HostVariant::setBool(&v, true);
    QCOMPARE(v.vt, TYPEVAR(VTYPE_BOOL));
    QCOMPARE(HostVariant::toBool(&v), std::optional<bool>(true));
    // setHResult likewise sets the HRESULT tag and stores 4002 in hRes.
    HostVariant::setHResult(&v, 4002);
    QCOMPARE(v.vt, TYPEVAR(VTYPE_HRESULT));
    QCOMPARE(v.hRes, 4002L);
    // A null variant pointer gives empty text and no integer.
    QCOMPARE(HostVariant::toText(nullptr), QString());
    QVERIFY(!HostVariant::toInt(nullptr));
}

// Provides main without a GUI application object; the .moc include supplies the meta-object code
// for the Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestHostAbi)
#include "tst_hostabi.moc"
