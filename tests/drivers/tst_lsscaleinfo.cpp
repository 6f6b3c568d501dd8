// The LS215's identity, address, status-and-weight, event and PLU-map answers decoded:
// golden answers written byte by byte, the feature flags at every firmware threshold, and
// answers cut short at every length.

#include "firmwareversion.h"
#include "lsframes.h"
#include "lsscaleinfo.h"

#include <QtTest>

#include <cstring>

using namespace MLSAnswers;

namespace {

// A 259-byte answer: aHex from byte 0, zero bytes after it.
QByteArray answerFromHex(const char* aHex)
{
    // fromHex supplies only the leading bytes and the zero fill brings the answer up to
    // MLSFrames::frameSize, so each decoder sees a whole frame unless a test cuts it on purpose.
    QByteArray answer = QByteArray::fromHex(aHex);
    answer.append(QByteArray(MLSFrames::frameSize - answer.size(), '\0'));
    return answer;
}

// An identity answer: markers, model "215B", kind code, 4000 PLUs, extended text from
// block 1000, firmware aFirmware (8 packed-BCD digits), dated 2019-04-17.
QByteArray identityAnswer(const char* aFirmwareHex, quint8 aKindCode = 2, quint8 aRecordIndicator = 64,
                          quint8 aMessageStructure = 0)
{
    // Bytes 3 and 10 are the two marker positions that identityMarkers spoils, and bytes 4 to 9
    // are the six model characters that identityModelChars replaces.
    QByteArray answer = answerFromHex("0e0300aa323135420000aa");
    // The kind code sits at byte 11; scaleKinds shows how each code maps to a scale kind, for
    // example code 2 to kind 0.
    answer[11] = char(aKindCode);
    // Two big-endian 16-bit numbers at bytes 13 to 16, 0x0fa0 and 0x03e8, are what identity()
    // reads back as maxPLUCount 4000 and extTextBase 1000.
    answer.replace(13, 4, QByteArray::fromHex("0fa003e8"));
    // Four packed-BCD bytes at 17 to 20: "00002670" reads as the number 2670 and as the text
    // "2.670"; all zeros leave the firmware unknown.
    answer.replace(17, 4, QByteArray::fromHex(aFirmwareHex));
    answer.replace(21, 4, QByteArray::fromHex("20190417"));
    // The record indicator at byte 25: recordFlags shows that 64 and 0 leave longPluRecords clear,
    // while 65, 128 and 255 set it.
    answer[25] = char(aRecordIndicator);
    // identity() reads this byte back as extNameLength 40.
    answer[29] = char(40);
    // The message structure at byte 32: only 1 sets newMessageStructure, and 2 counts as the old
    // structure.
    answer[32] = char(aMessageStructure);
    return answer;
}

// Turns the flags into the names of those that are set, in the order of the table below, so one
// QCOMPARE shows exactly which flags differ; expected lists must follow that same order.
QStringList setFlags(const MLSFeatureFlags& aFlags)
{
    QStringList names;
    // Ten flags in declaration order; an expected list that names them in another order fails even
    // when the same flags are set.
    const std::pair<const char*, bool> flags[] = {
        {"firmwareKnown", aFlags.firmwareKnown}, {"hasEventList", aFlags.hasEventList},
        {"hasStatusTare", aFlags.hasStatusTare}, {"hasTareIce", aFlags.hasTareIce},
        {"hasPluDate", aFlags.hasPluDate},       {"hasHourDate", aFlags.hasHourDate},
        {"hasExtraTest", aFlags.hasExtraTest},   {"lfLineEnds", aFlags.lfLineEnds},
        {"longPluRecords", aFlags.longPluRecords}, {"newMessageStructure", aFlags.newMessageStructure}};
    for (const auto& flag : flags)
        if (flag.second)
            names << QString::fromLatin1(flag.first);
    return names;
}

// A status answer with the weight text, the weight number and the tare as given; the
// scale pads its five text fields with blanks.
QByteArray statusAnswer(const QByteArray& aWeightText, qint32 aWeightRaw, qint32 aTare = 0)
{
    // Only the first three bytes come from the hex; everything not written below stays zero,
    // including bytes 199 and 204, which statusFields sets itself.
    QByteArray answer = answerFromHex("670000");
    // Five 32-byte text fields start at bytes 35, 67, 99, 131 and 163, which is where statusFields
    // places infoText1, infoNumber, the weight text, infoText2 and infoText3.
    answer.replace(35, 5 * 32, QByteArray(5 * 32, ' '));
    // The weight text goes left-aligned into the third field, and the blanks behind it stay.
    answer.replace(99, aWeightText.size(), aWeightText);
    // Casting to unsigned makes the right shifts below plain bit moves, so a negative weight or
    // tare keeps its two's-complement bytes.
    const quint32 raw = quint32(aWeightRaw);
    const quint32 tare = quint32(aTare);
    // Big-endian: 1500 is 0x000005DC, so bytes 195 to 198 become 00 00 05 DC; the tare takes bytes
    // 200 to 203, and byte 199 between them is left alone.
    for (int i = 0; i < 4; ++i) {
        answer[195 + i] = char(raw >> (24 - 8 * i));
        answer[200 + i] = char(tare >> (24 - 8 * i));
    }
    return answer;
}

// Record indicator 64 and structure 0 set neither record flag (see recordFlags), so only the
// firmware number decides what comes back.
MLSFeatureFlags flagsOf(qint64 aFirmware)
{
    return featureFlags(aFirmware, 64, 0);
}

} // namespace

// Feeds hand-built answers straight to the decoding functions; no socket or emulator is involved.
class TestLSScaleInfo : public QObject
{
    Q_OBJECT
private slots:
    void identity()
    {
        // Firmware 2670 sets every firmware flag up to hasHourDate, indicator 128 adds
        // longPluRecords and structure 1 adds newMessageStructure.
        const MLSScaleInfo info = decodeScaleInfo(identityAnswer("00002670", 2, 128, 1));
        QVERIFY(info.markersFound);
        // The model text is "LS215 (" plus the six model characters up to the first zero byte,
        // then ")": here "215B" followed by two zero bytes.
        QCOMPARE(info.modelText, QByteArray("LS215 (215B)"));
        // Kind code 2 maps to kind 0.
        QCOMPARE(info.scaleKind, 0);
        QCOMPARE(info.maxPLUCount, 4000);
        QCOMPARE(info.extTextBase, 1000);
        QCOMPARE(info.extNameLength, 40);
        QCOMPARE(info.firmwareNumber, qint64(2670));
        QCOMPARE(info.firmwareText, QByteArray("2.670"));
        QCOMPARE(info.firmwareDate, QDate(2019, 4, 17));
        // Either record flag lowers the message limit from 20000 to 6000 (compare
        // identityWithoutFirmware and recordFlags).
        QCOMPARE(info.maxMessageCount, 6000);
        QCOMPARE(setFlags(info.flags), (QStringList{"firmwareKnown", "hasEventList", "hasStatusTare", "hasTareIce",
                                                    "hasPluDate", "hasHourDate", "longPluRecords",
                                                    "newMessageStructure"}));
        // The firmware text has to parse back through MFirmwareVersion, because the driver reports
        // its version through that class; "2.670" gives major 2 and minor 670.
        const MFirmwareVersion version(QString::fromLatin1(info.firmwareText), 0);
        QVERIFY(version.valid);
        QCOMPARE(version.major, 2);
        QCOMPARE(version.minor, 670);
    }

    void identityModelChars_data()
    {
        QTest::addColumn<QByteArray>("chars");
        QTest::addColumn<QByteArray>("model");
        // Trailing blanks are not trimmed; only a zero byte ends the model text.
        QTest::newRow("six characters, kept as they are") << QByteArray("215B  ") << QByteArray("LS215 (215B  )");
        // The text stops at the first zero byte, so "CD" after it is dropped.
        QTest::newRow("up to the first zero") << QByteArray("AB\0CD\0", 6) << QByteArray("LS215 (AB)");
        QTest::newRow("none") << QByteArray(6, '\0') << QByteArray("LS215 ()");
    }
    void identityModelChars()
    {
        QFETCH(QByteArray, chars);
        QFETCH(QByteArray, model);
        QByteArray answer = identityAnswer("00002670");
        // Six bytes are replaced by six, so the answer keeps its size and only the model
        // characters change.
        answer.replace(4, 6, chars);
        QCOMPARE(decodeScaleInfo(answer).modelText, model);
    }

    void identityMarkers_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("first marker missing") << 3;
        QTest::newRow("second marker missing") << 10;
    }
    void identityMarkers()
    {
        QFETCH(int, offset);
        QByteArray answer = identityAnswer("00002670");
        // Any change at a marker position makes the decoder reject the whole answer: every field
        // checked below stays empty, zero or unset, flags included.
        answer[offset] = char(0xAB);
        const MLSScaleInfo info = decodeScaleInfo(answer);
        QVERIFY(!info.markersFound);
        QVERIFY(info.modelText.isEmpty());
        QVERIFY(info.firmwareText.isEmpty());
        QCOMPARE(info.maxPLUCount, 0);
        QVERIFY(setFlags(info.flags).isEmpty());
    }

    void identityFirmware_data()
    {
        QTest::addColumn<QByteArray>("firmwareHex");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        // The major part is the number divided by 1000 and the minor part the remainder: 2670
        // gives 2 and 670.
        QTest::newRow("2.670") << QByteArray("00002670") << QByteArray("2.670") << 2 << 670;
        QTest::newRow("1.551") << QByteArray("00001551") << QByteArray("1.551") << 1 << 551;
        // A zero remainder is written as "3.0", not "3.000".
        QTest::newRow("3.0") << QByteArray("00003000") << QByteArray("3.0") << 3 << 0;
        // The remainder is printed without zero padding: 2050 gives "2.50", which MFirmwareVersion
        // still reads as minor 50.
        QTest::newRow("minor without padding") << QByteArray("00002050") << QByteArray("2.50") << 2 << 50;
        // All eight BCD digits count: 12345678 gives major 12345 and minor 678.
        QTest::newRow("eight digits") << QByteArray("12345678") << QByteArray("12345.678") << 12345 << 678;
    }
    void identityFirmware()
    {
        QFETCH(QByteArray, firmwareHex);
        QFETCH(QByteArray, text);
        QFETCH(int, major);
        QFETCH(int, minor);
        const MLSScaleInfo info = decodeScaleInfo(identityAnswer(firmwareHex.constData()));
        QCOMPARE(info.firmwareText, text);
        const MFirmwareVersion version(QString::fromLatin1(info.firmwareText), 0);
        QCOMPARE(version.major, major);
        QCOMPARE(version.minor, minor);
    }

    void identityWithoutFirmware()
    {
        // Firmware zero: the markers still count and the model is still read, but no firmware flag
        // is set.
        const MLSScaleInfo info = decodeScaleInfo(identityAnswer("00000000"));
        QVERIFY(info.markersFound);
        QVERIFY(info.firmwareText.isEmpty());
        // The driver puts today there: the answer's date belongs to a firmware it reported.
        QVERIFY(info.firmwareDate.isNull());
        QVERIFY(setFlags(info.flags).isEmpty());
        // Indicator 64 and structure 0 keep the message limit at 20000.
        QCOMPARE(info.maxMessageCount, 20000);
    }

    void featureFlags_data()
    {
        QTest::addColumn<qint64>("firmware");
        QTest::addColumn<QStringList>("flags");
        // The lists build on each other because each flag, once its threshold is reached, stays
        // set for every higher firmware.
        const QStringList none;
        const QStringList known {"firmwareKnown"};
        const QStringList events = known + QStringList {"hasEventList"};
        const QStringList tare = events + QStringList {"hasStatusTare"};
        const QStringList ice = tare + QStringList {"hasTareIce"};
        const QStringList pluDate = ice + QStringList {"hasPluDate"};
        const QStringList hourDate = pluDate + QStringList {"hasHourDate"};
        const QStringList extra = hourDate + QStringList {"hasExtraTest"};
        const QStringList lf = extra + QStringList {"lfLineEnds"};
        // Zero means unknown, so no flag is set at all.
        QTest::newRow("0") << qint64(0) << none;
        // Any non-zero firmware counts as known.
        QTest::newRow("0.001") << qint64(1) << known;
        // The rows come in pairs around each threshold: 1550 and 1551 for events, 2541 and 2542
        // for status tare, 2616 and 2617 for ice, 2665 and 2666 for PLU date, 2669 and 2670 for
        // hour date, 2999 and 3000 for the extra test, 5999 and 6000 for LF line ends.
        QTest::newRow("1.550") << qint64(1550) << known;
        QTest::newRow("1.551") << qint64(1551) << events;
        QTest::newRow("1.999") << qint64(1999) << events;
        QTest::newRow("2.0") << qint64(2000) << events;
        QTest::newRow("2.541") << qint64(2541) << events;
        QTest::newRow("2.542") << qint64(2542) << tare;
        QTest::newRow("2.616") << qint64(2616) << tare;
        QTest::newRow("2.617") << qint64(2617) << ice;
        QTest::newRow("2.665") << qint64(2665) << ice;
        QTest::newRow("2.666") << qint64(2666) << pluDate;
        QTest::newRow("2.669") << qint64(2669) << pluDate;
        QTest::newRow("2.670") << qint64(2670) << hourDate;
        QTest::newRow("2.999") << qint64(2999) << hourDate;
        QTest::newRow("3.0") << qint64(3000) << extra;
        QTest::newRow("5.999") << qint64(5999) << extra;
        QTest::newRow("6.0") << qint64(6000) << lf;
        QTest::newRow("99999.999") << qint64(99999999) << lf;
    }
    // longPluRecords and newMessageStructure never show up here, because flagsOf fixes the record
    // bytes.
    void featureFlags()
    {
        QFETCH(qint64, firmware);
        QFETCH(QStringList, flags);
        QCOMPARE(setFlags(flagsOf(firmware)), flags);
    }

    void recordFlags_data()
    {
        QTest::addColumn<int>("recordIndicator");
        QTest::addColumn<int>("messageStructure");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<int>("maxMessageCount");
        // Firmware zero in every row, so only the two record flags can appear; either of them
        // makes the limit 6000 instead of 20000.
        QTest::newRow("64, 0") << 64 << 0 << QStringList() << 20000;
        QTest::newRow("65: long records") << 65 << 0 << QStringList {"longPluRecords"} << 6000;
        QTest::newRow("255: long records") << 255 << 0 << QStringList {"longPluRecords"} << 6000;
        QTest::newRow("structure 1") << 0 << 1 << QStringList {"newMessageStructure"} << 6000;
        QTest::newRow("structure 2: the old one") << 0 << 2 << QStringList() << 20000;
        // Both flags together still give 6000.
        QTest::newRow("both") << 128 << 1 << QStringList {"longPluRecords", "newMessageStructure"} << 6000;
    }
    void recordFlags()
    {
        QFETCH(int, recordIndicator);
        QFETCH(int, messageStructure);
        QFETCH(QStringList, flags);
        QFETCH(int, maxMessageCount);
        const MLSScaleInfo info = decodeScaleInfo(
            identityAnswer("00000000", 2, quint8(recordIndicator), quint8(messageStructure)));
        QCOMPARE(setFlags(info.flags), flags);
        QCOMPARE(info.maxMessageCount, maxMessageCount);
    }

    void scaleKinds_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");
        // Only codes 2, 3, 18 and 117 map to a kind (0, 3, 1 and 2); every other code in the table
        // gives 99.
        QTest::newRow("2") << 2 << 0;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("18") << 18 << 1;
        QTest::newRow("117") << 117 << 2;
        QTest::newRow("0") << 0 << 99;
        QTest::newRow("1") << 1 << 99;
        QTest::newRow("19") << 19 << 99;
        QTest::newRow("255") << 255 << 99;
    }
    void scaleKinds()
    {
        QFETCH(int, code);
        QFETCH(int, kind);
        QCOMPARE(scaleKindFromCode(quint8(code)), kind);
        // decodeScaleInfo has to agree with scaleKindFromCode for the same code taken from byte
        // 11.
        QCOMPARE(decodeScaleInfo(identityAnswer("00002670", quint8(code))).scaleKind, kind);
    }

    void address_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("serialText");
        QTest::addColumn<QString>("serialNumber");
        // Bytes 3 to 6 are the IPv4 address in order; bytes 7 to 10 come back as eight lower-case
        // hex digits in serialText.
        QTest::newRow("decimal serial") << answerFromHex("0e0300c0a801c820190417") << "192.168.1.200"
                                        << QByteArray("20190417") << "20190417";
        // serialText keeps the hex digits as they are, but serialNumberFromText gives "00000000"
        // once any digit is not decimal.
        QTest::newRow("hexadecimal serial reads as none") << answerFromHex("0e03007f0000011a000001") << "127.0.0.1"
                                                          << QByteArray("1a000001") << "00000000";
        // Leading zeros in the serial are kept in both forms.
        QTest::newRow("leading zeros") << answerFromHex("0e03000a00000100000005") << "10.0.0.1"
                                       << QByteArray("00000005") << "00000005";
        QTest::newRow("all zero") << answerFromHex("0e0300") << "0.0.0.0" << QByteArray("00000000") << "00000000";
        // Lower-case hex letters are not decimal either, so they also give zeros.
        QTest::newRow("lower case") << answerFromHex("0e0300ffffffffabcdef12") << "255.255.255.255"
                                    << QByteArray("abcdef12") << "00000000";
    }
    void address()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, address);
        QFETCH(QByteArray, serialText);
        QFETCH(QString, serialNumber);
        const MLSScaleAddress decoded = decodeScaleAddress(answer);
        QCOMPARE(decoded.address, QHostAddress(address));
        QCOMPARE(decoded.serialText, serialText);
        QCOMPARE(serialNumberFromText(decoded.serialText), serialNumber);
    }

    void serialNumbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("number");
        // serialNumberFromText pads to eight digits with leading zeros: "42" gives "00000042";
        // empty and negative text both give "00000000".
        QTest::newRow("empty") << QByteArray() << "00000000";
        QTest::newRow("short") << QByteArray("42") << "00000042";
        QTest::newRow("negative") << QByteArray("-1") << "00000000";
    }
    void serialNumbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, number);
        QCOMPARE(serialNumberFromText(text), number);
    }

    // The weight text, the weight number, the scale kind and the firmware decide the net
    // weight together.
    void weight_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("weightRaw");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("firmware");
        QTest::addColumn<double>("netWeight");
        QTest::addColumn<bool>("noWeight");

        // Kind 0 reads the text as kilograms, with leading blanks allowed.
        QTest::newRow("kilograms") << QByteArray("   1.500") << 1500 << 0 << qint64(2670) << 1.5 << false;
        // A decimal comma is read like a point.
        QTest::newRow("decimal comma") << QByteArray("1,25") << 1250 << 0 << qint64(2670) << 1.25 << false;
        // The sign comes from the text; weightRaw holds 750, not -750.
        QTest::newRow("negative") << QByteArray("-0.750") << 750 << 0 << qint64(2670) << -0.75 << false;
        // Kind 1 reads the text as grams and divides by 1000.
        QTest::newRow("kind 1: grams") << QByteArray("1500") << 1500 << 1 << qint64(2670) << 1.5 << false;
        // Kind 2 takes the number unscaled.
        QTest::newRow("kind 2 as it is") << QByteArray("1500") << 1500 << 2 << qint64(2670) << 1500.0 << false;
        // Seven or more dashes at the start of the text set noWeight.
        QTest::newRow("seven dashes") << QByteArray("-------") << 0 << 0 << qint64(2670) << 0.0 << true;
        QTest::newRow("more dashes") << QByteArray("----------") << 0 << 0 << qint64(2670) << 0.0 << true;
        // Six dashes are not enough.
        QTest::newRow("six dashes") << QByteArray("------ ") << 0 << 0 << qint64(2670) << 0.0 << false;
        // The dashes must start the text: a leading blank turns the seven dashes into an ordinary
        // unreadable text.
        QTest::newRow("dashes after a blank") << QByteArray(" -------") << 0 << 0 << qint64(2670) << 0.0 << false;
        // Text that is no number gives 0 without noWeight.
        QTest::newRow("no number") << QByteArray("abc") << 0 << 0 << qint64(2670) << 0.0 << false;
        // From firmware 6.0 the weight number is used in grams and the text is ignored: 2500 gives
        // 2.5.
        QTest::newRow("6.0: the number, not the text")
            << QByteArray("9.999") << 2500 << 0 << qint64(6000) << 2.5 << false;
        // The number's own sign counts: -1500 gives -1.5.
        QTest::newRow("6.0: signed number") << QByteArray("9.999") << -1500 << 0 << qint64(6000) << -1.5 << false;
        // At 6.0 kind 1 also takes the number, 700 giving 0.7, not the text's 1.5.
        QTest::newRow("6.0 and kind 1: the number") << QByteArray("1500") << 700 << 1 << qint64(6000) << 0.7 << false;
        // One below the threshold the text still decides, whatever the number says.
        QTest::newRow("5.999: the text") << QByteArray("9.999") << 2500 << 0 << qint64(5999) << 9.999 << false;
    }
    void weight()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, weightRaw);
        QFETCH(int, kind);
        QFETCH(qint64, firmware);
        QFETCH(double, netWeight);
        QFETCH(bool, noWeight);
        const MWeightInfo info = decodeStatusAndWeight(statusAnswer(text, weightRaw), flagsOf(firmware), kind);
        QCOMPARE(info.netWeight, netWeight);
        QCOMPARE(info.noWeight, noWeight);
        // weightRaw is always the number exactly as sent, whichever source the net weight came
        // from.
        QCOMPARE(info.weightRaw, weightRaw);
    }

    void tare_data()
    {
        QTest::addColumn<qint64>("firmware");
        QTest::addColumn<int>("grams");
        QTest::addColumn<double>("tare");
        // From firmware 2.542 (hasStatusTare) the tare bytes are read as signed grams divided by
        // 1000: 250 gives 0.25.
        QTest::newRow("2.542") << qint64(2542) << 250 << 0.25;
        QTest::newRow("2.542, negative") << qint64(2542) << -500 << -0.5;
        // Below that firmware the tare bytes are ignored and the tare stays 0.
        QTest::newRow("2.541: none") << qint64(2541) << 250 << 0.0;
    }
    void tare()
    {
        QFETCH(qint64, firmware);
        QFETCH(int, grams);
        QFETCH(double, tare);
        QCOMPARE(decodeStatusAndWeight(statusAnswer("1", 0, grams), flagsOf(firmware), 0).tare, tare);
    }

    void statusFields()
    {
        QByteArray answer = statusAnswer("0.100", 100);
        // Bit pairs from the top: e4 is 3 2 1 0; byte 6 holds digits 24 to 27.
        answer[3] = char(0xE4);
        // 0x40 is 01 00 00 00 in bit pairs, so digit 24 is 1 and digits 25 to 27 are 0.
        answer[3 + 6] = char(0x40);
        // Byte 34 holds the last four digits, 124 to 127: 0x1B is 00 01 10 11, giving "0123".
        answer[3 + 31] = char(0x1B);
        // The text fields are trimmed of blanks on both sides.
        answer.replace(35, 9, QByteArray("  first  "));
        // The number field is read as a decimal after trimming: " 042 " gives 42.
        answer.replace(67, 5, QByteArray(" 042 "));
        answer.replace(131, 6, QByteArray("second"));
        answer.replace(163, 7, QByteArray("third  "));
        // Byte 199 set to 1 makes the weight stable; 2 does not.
        answer[199] = 1;
        // Byte 204 set to 1 sets extFlag; 2 does not.
        answer[204] = 1;
        const MWeightInfo info = decodeStatusAndWeight(answer, flagsOf(2670), 0);
        QCOMPARE(info.statusDigits.size(), 128);
        QCOMPARE(info.statusDigits.left(4), QByteArray("3210"));
        QCOMPARE(info.statusDigits.mid(24, 4), QByteArray("1000"));
        QCOMPARE(info.statusDigits.right(4), QByteArray("0123"));
        // Seven digits are non-zero: 3, 2 and 1 at the start, the 1 at digit 24, and 1, 2 and 3 at
        // the end.
        QCOMPARE(info.statusDigits.count('0'), 128 - 7);
        // statusFlag24 follows digit 24 being 1.
        QVERIFY(info.statusFlag24);
        QVERIFY(!info.statusFlag25);
        QCOMPARE(info.infoText1, QByteArray("first"));
        QCOMPARE(info.infoNumber, 42);
        QCOMPARE(info.infoText2, QByteArray("second"));
        QCOMPARE(info.infoText3, QByteArray("third"));
        QVERIFY(info.stable);
        QVERIFY(info.extFlag);

        // 0x10 is 00 01 00 00, so now digit 25 is 1 and digit 24 is 0.
        answer[3 + 6] = char(0x10);
        // The number field is not a plain number, so infoNumber falls back to 0.
        answer.replace(67, 5, QByteArray("12a  "));
        answer[199] = 2;
        answer[204] = 2;
        const MWeightInfo other = decodeStatusAndWeight(answer, flagsOf(2670), 0);
        QVERIFY(!other.statusFlag24);
        QVERIFY(other.statusFlag25);
        QCOMPARE(other.infoNumber, 0);
        QVERIFY(!other.stable);
        QVERIFY(!other.extFlag);
    }

    void events()
    {
        // A zero at byte 3 means no events at all.
        QCOMPARE(decodeEvents(answerFromHex("870000")).size(), 0);
        // Byte 3 (the first event's year) not 0: all eight records count, empty ones too.
        const QList<MLSEvent> events = decodeEvents(answerFromHex("870000250307140509850199123123595900ff"));
        QCOMPARE(events.size(), 8);
        QCOMPARE(events.at(0).eventTime, QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)));
        QVERIFY(events.at(0).eventFlag);
        QCOMPARE(events.at(0).eventCode, 0x0501);
        QCOMPARE(events.at(1).eventTime, QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)));
        QVERIFY(!events.at(1).eventFlag);
        QCOMPARE(events.at(1).eventCode, 0x00FF);
        // An all-zero record yields an invalid time and code 0, but it still counts in the list.
        QVERIFY(!events.at(7).eventTime.isValid());
        QCOMPARE(events.at(7).eventCode, 0);
    }

    void pluMapCount_data()
    {
        QTest::addColumn<int>("maxPLUCount");
        QTest::addColumn<int>("count");
        // Every bit of the 1536-byte map set.
        QTest::newRow("0: byte 0 without its two lowest bits") << 0 << 6;
        QTest::newRow("1") << 1 << 6;
        QTest::newRow("8") << 8 << 6;
        // 9 PLUs reach byte 1: byte 0 whole (8) and byte 1 cut (6).
        QTest::newRow("9: byte 0 whole, byte 1 cut") << 9 << 8 + 6;
        // 4000 PLUs cover bytes 0 to 499, and byte 499 is the one cut.
        QTest::newRow("4000") << 4000 << 499 * 8 + 6;
        // 12288 is the whole 1536-byte map: 1536 bytes, the last one cut.
        QTest::newRow("12288: the last byte cut") << 12288 << 1535 * 8 + 6;
        // Above the map's size nothing is cut and every bit counts.
        QTest::newRow("12289: past the map, all of it") << 12289 << 1536 * 8;
        QTest::newRow("65535") << 65535 << 1536 * 8;
        // A negative count counts nothing, not even byte 0.
        QTest::newRow("negative") << -100 << 0;
    }
    void pluMapCount()
    {
        QFETCH(int, maxPLUCount);
        QFETCH(int, count);
        // The map sits in a larger buffer of set bits, so a read past its end would count more.
        QByteArray storage(pluMapSize + 64, '\xFF');
        // fromRawData shares the storage without copying it, so any write through map would show
        // up in storage, which the check below catches.
        const QByteArray map = QByteArray::fromRawData(storage.constData(), pluMapSize);
        QCOMPARE(countPluMap(map, maxPLUCount), count);
        // The caller's map stays as it was.
        QCOMPARE(storage, QByteArray(pluMapSize + 64, '\xFF'));
    }

    void pluMapSparse()
    {
        QByteArray map(pluMapSize, '\0');
        // 0x83 has three bits set: 0x80 counts always, while 0x02 and 0x01 count only when byte 0
        // is not the last byte read.
        map[0] = char(0x83);    // two lowest bits: cleared only when byte 0 is the last
        map[10] = char(0x11);
        map[1535] = char(0x03);
        // Only byte 0, cut down to 0x80: 1.
        QCOMPARE(countPluMap(map, 0), 1);
        // Bytes 0 to 9: 3 from byte 0, and byte 9 is zero.
        QCOMPARE(countPluMap(map, 80), 3);
        // Byte 10 is now the last and is cut from 0x11 to 0x10: 3 + 1.
        QCOMPARE(countPluMap(map, 88), 4);
        // Byte 10 is whole: 3 + 2.
        QCOMPARE(countPluMap(map, 89), 5);
        // The whole map, byte 1535's two bits included: 3 + 2 + 2.
        QCOMPARE(countPluMap(map, 65535), 7);
        // A block is the 256 bytes starting at byte 3 of the answer, zero past its end.
        QCOMPARE(pluMapBlock(answerFromHex("780500aabb")).left(3), QByteArray::fromHex("aabb00"));
        QCOMPARE(pluMapBlock(answerFromHex("780500aabb")).size(), 256);
    }

    // Answers cut at every length decode to zero or empty fields, never past their end
    // (run under AddressSanitizer this also proves no byte beyond is read).
    void shortAnswers()
    {
        // One answer per decoder: identity, address, status, events and PLU block.
        const QByteArray answers[] = {identityAnswer("00006000", 18, 128, 1),
                                      answerFromHex("0e0300c0a801c820190417"),
                                      statusAnswer("-------", -1, -1),
                                      answerFromHex("870000250307140509850199123123595900ff"),
                                      answerFromHex("780000ffffffff")};
        for (const QByteArray& whole : answers) {
            // Every prefix from empty to whole, each run through all five decoders, so every
            // decoder also meets the other answers' bytes.
            for (int size = 0; size <= whole.size(); ++size) {
                // Copied, so the bytes past the end are not the original's.
                const QByteArray cut(whole.constData(), size);
                const MLSScaleInfo info = decodeScaleInfo(cut);
                // The second marker is byte 10, so no prefix of up to 11 bytes can hold both
                // markers.
                if (size <= 10)
                    QVERIFY(!info.markersFound);
                decodeScaleAddress(cut);
                const MWeightInfo weight = decodeStatusAndWeight(cut, flagsOf(6000), 1);
                // The status digits always come out as 128 digits, even for a cut answer.
                QCOMPARE(weight.statusDigits.size(), 128);
                const QList<MLSEvent> events = decodeEvents(cut);
                // Events come as a full set of eventsPerAnswer records or not at all, never as a
                // partial list.
                QVERIFY(events.isEmpty() || events.size() == eventsPerAnswer);
                // The block is always 256 bytes, padded when the answer is short.
                QCOMPARE(pluMapBlock(cut).size(), 256);
            }
        }
        // An empty status answer gives no weight and no dash-marked weight either.
        const MWeightInfo empty = decodeStatusAndWeight(QByteArray(), flagsOf(6000), 1);
        QCOMPARE(empty.netWeight, 0.0);
        QVERIFY(!empty.noWeight);
        // An empty address answer still yields the eight-zero serial text.
        QVERIFY(decodeScaleAddress(QByteArray()).serialText == "00000000");
    }
};

QTEST_GUILESS_MAIN(TestLSScaleInfo)
#include "tst_lsscaleinfo.moc"
