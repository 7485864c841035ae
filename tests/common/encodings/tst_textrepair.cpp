/*
 * Checks that text read with the wrong encoding is turned back into what was written, and that
 * text which was right stays as it is. The helpers make the damage: inPage() turns text into the
 * bytes of a legacy code page, and asLatin1() or throughPage() reads bytes the wrong way, so a row
 * can go from good text to misread text and expect the good text back. The code page tables are
 * tested first, since the helpers and the repair both rest on them. Further tests cover decoding
 * of raw bytes, the script hints, and the detection of garbled text and web addresses. Scripts are
 * plain numbers in the rows: 0 none, 1 Latin, 2 Greek, 3 Cyrillic, 4 Hebrew, 5 Arabic, 6 Thai, 7
 * Japanese.
 */
#include "common/encodings/codepages.h"
#include "common/encodings/textrepair.h"
#include "testmain.h"

using namespace velmora::scan;

namespace {

// What a reader that took the bytes for Latin-1 shows.
QString asLatin1(const QByteArray &bytes)
{
    // Latin-1 gives each byte the character of the same number, so nothing is lost and the bytes
    // can be had back from the text.
    return QString::fromLatin1(bytes);
}

// Stops the whole run if the page is unknown or lacks a character: a row built on half-encoded
// text would test nothing.
QByteArray inPage(const QString &text, const char *page)
{
    QByteArray bytes;
    const CodePage *cp = codePageNamed(QLatin1String(page));
    if (!cp || !encodeWithCodePage(text, *cp, &bytes))
        qFatal("test text not in %s", page);
    return bytes;
}

// The page has to be one of those listed in codePageOrder(), as the result of the lookup is used
// at once. A byte that the page leaves undefined becomes U+FFFD and cannot be recovered, so rows
// need text whose bytes the page defines.
QString throughPage(const QByteArray &bytes, const char *page)
{
    return decodeWithCodePage(bytes, *codePageNamed(QLatin1String(page)));
}

} // namespace

class TestTextRepair : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void codePageTables_data();
    void codePageTables();
    void codePageOrder();
    void repair_data();
    void repair();
    void asciiNeverChanged();
    void localeGivesTheHint_data();
    void localeGivesTheHint();
    void decodeBytes_data();
    void decodeBytes();
    void dominant_data();
    void dominant();
    void garbled_data();
    void garbled();
    void webAddresses_data();
    void webAddresses();
    void hugeTextsStayWhole();
};

void TestTextRepair::codePageTables_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("undefinedCount");
    // One letter of each page against the published table, and how many bytes each page leaves out.
    QTest::newRow("CP1253 alpha") << "CP1253" << 0xC1 << 0x0391 << 17;
    QTest::newRow("CP1251 A") << "CP1251" << 0xC0 << 0x0410 << 1;
    QTest::newRow("KOI8-R a") << "KOI8-R" << 0xC1 << 0x0430 << 0;
    QTest::newRow("CP1250 S caron") << "CP1250" << 0x8A << 0x0160 << 5;
    QTest::newRow("CP1252 euro") << "CP1252" << 0x80 << 0x20AC << 5;
    // An undefined byte must decode to U+FFFD and not to a control character of the same number.
    QTest::newRow("CP1252 0x81 undefined") << "CP1252" << 0x81 << 0xFFFD << 5;
    QTest::newRow("CP1254 G breve") << "CP1254" << 0xD0 << 0x011E << 7;
    QTest::newRow("CP1257 A ogonek") << "CP1257" << 0xC0 << 0x0104 << 12;
    QTest::newRow("CP1255 alef") << "CP1255" << 0xE0 << 0x05D0 << 23;
    QTest::newRow("CP1256 alef") << "CP1256" << 0xC7 << 0x0627 << 0;
    QTest::newRow("CP874 ko kai") << "CP874" << 0xA1 << 0x0E01 << 31;
    QTest::newRow("CP1258 hook above") << "CP1258" << 0xD2 << 0x0309 << 9;
}

void TestTextRepair::codePageTables()
{
    QFETCH(QString, page);
    QFETCH(int, byte);
    QFETCH(int, unit);
    QFETCH(int, undefinedCount);
    const CodePage *cp = codePageNamed(QLatin1String(page.toLatin1()));
    QVERIFY(cp);
    // A byte of 0x80 or above may be negative as a char; only its bit pattern matters to the
    // decoder.
    const QString one = decodeWithCodePage(QByteArray(1, char(byte)), *cp);
    QCOMPARE(int(one.at(0).unicode()), unit);
    // The 256 bytes in order, each decoding to one character, so that text.at(b) below is the
    // reading of byte b.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = decodeWithCodePage(all, *cp);
    // The lower half is ASCII in each page, and this is why plain ASCII text has only one reading.
    QCOMPARE(text.left(128), QString::fromLatin1(all.left(128)));
    QCOMPARE(int(text.count(QChar(0xFFFD))), undefinedCount);
    // Every defined byte comes back through the reverse mapping.
    QByteArray defined;
    for (int b = 0; b < 256; ++b) {
        if (text.at(b) != QChar(0xFFFD))
            defined.append(char(b));
    }
    QByteArray back;
    QVERIFY(encodeWithCodePage(decodeWithCodePage(defined, *cp), *cp, &back));
    QCOMPARE(back, defined);
    // The replacement character must have no byte, or text that has already lost characters would
    // seem to fit the page.
    QVERIFY(!encodeWithCodePage(QStringLiteral("\uFFFD"), *cp, &back));
}

// The order is part of the behaviour: between readings that score the same, the earlier page wins.
// Moving CP1251 before CP1253 would change the result of the unhinted rows in repair_data().
void TestTextRepair::codePageOrder()
{
    QStringList names;
    for (const CodePage &p : legacyCodePages())
        names << QLatin1String(p.name);
    QCOMPARE(names, QStringList({"CP1253", "CP1251", "KOI8-R", "CP1250", "CP1252", "CP1254", "CP1257",
                                 "CP1255", "CP1256", "CP874", "CP1258"}));
}

void TestTextRepair::repair_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<int>("hint");
    QTest::addColumn<QString>("out");
    const QString alexandr = QStringLiteral("Александр");
    const QString greek = QStringLiteral("Ελληνικά");

    // é is C3 A9 in UTF-8 and shows as "Ã©" when read as Latin-1. Bytes that form valid UTF-8
    // outside ASCII are strong evidence, so neither this row nor the next one, with its Greek
    // hint, may end up in a code page.
    QTest::newRow("utf-8 é read as latin-1") << asLatin1(QStringLiteral("Café de Flore").toUtf8()) << 0
                                            << QStringLiteral("Café de Flore");
    QTest::newRow("utf-8 read as latin-1, greek hint") << asLatin1(QStringLiteral("Déjà Vu").toUtf8()) << 2
                                                      << QStringLiteral("Déjà Vu");
    // A lone é is byte E9, which is ι in CP1253 and й in CP1251. One such letter among Latin ones
    // must not be converted, even when the hint asks for that script.
    QTest::newRow("one accent kept, no hint") << QStringLiteral("Les Misérables") << 0 << QStringLiteral("Les Misérables");
    QTest::newRow("one accent kept, greek hint") << QStringLiteral("Les Misérables") << 2 << QStringLiteral("Les Misérables");
    QTest::newRow("one accent kept, cyrillic hint") << QStringLiteral("Les Misérables") << 3 << QStringLiteral("Les Misérables");
    QTest::newRow("accented western text kept") << QStringLiteral("Français à l'Opéra") << 0
                                               << QStringLiteral("Français à l'Opéra");
    // Read through the Thai page, à becomes a Thai letter and é a Thai mark between Latin letters.
    QTest::newRow("french with à not taken for thai") << QStringLiteral("Déjà vu, voilà, Café") << 0
                                                     << QStringLiteral("Déjà vu, voilà, Café");
    QTest::newRow("cp874 thai bytes, thai hint") << asLatin1(inPage(QStringLiteral("เพลงไทย"), "CP874")) << 6
                                     << QStringLiteral("เพลงไทย");
    QTest::newRow("cp1255 hebrew bytes, hebrew hint") << asLatin1(inPage(QStringLiteral("שיר ישראלי"), "CP1255")) << 4
                                                     << QStringLiteral("שיר ישראלי");
    // The bytes C0 EB E5 EA F1 E0 ED E4 F0 are "Александр" in CP1251 and "ΐλεκρΰνδπ" in CP1253.
    // Both are letters throughout, so only the hint can decide.
    QTest::newRow("cp1251 bytes, cyrillic hint") << asLatin1(inPage(alexandr, "CP1251")) << 3 << alexandr;
    // Without a hint the Greek reading scores the same and comes first.
    QTest::newRow("cp1251 bytes, no hint, greek reading first") << asLatin1(inPage(alexandr, "CP1251")) << 0
                                                               << QStringLiteral("ΐλεκρΰνδπ");
    // Here the Greek reading has to win by itself, and a Latin hint must not hold it back.
    QTest::newRow("cp1253 bytes, no hint") << asLatin1(inPage(greek, "CP1253")) << 0 << greek;
    QTest::newRow("cp1253 bytes, greek hint") << asLatin1(inPage(greek, "CP1253")) << 2 << greek;
    QTest::newRow("cp1253 bytes, latin hint") << asLatin1(inPage(greek, "CP1253")) << 1 << greek;
    // The way back has two steps: the text is encoded into the page it was read through, and the
    // bytes are then read as UTF-8. Ε is CE 95, which CP1253 shows as "Ξ•".
    QTest::newRow("utf-8 greek through cp1253") << throughPage(greek.toUtf8(), "CP1253") << 0 << greek;
    // П is D0 9F and shows as "Рџ". A capital И would not do here: its second byte, 98, is the one
    // that CP1251 leaves undefined.
    QTest::newRow("utf-8 cyrillic through cp1251") << throughPage(QStringLiteral("Привет мир").toUtf8(), "CP1251") << 0
                                                  << QStringLiteral("Привет мир");
    // Decomposed accent in the misread bytes comes back composed.
    QTest::newRow("misread utf-8 comes back composed")
        << throughPage(QStringLiteral("Ελληνικα\u0300").toUtf8(), "CP1253") << 0 << QStringLiteral("Ελληνικ\u1F70");
    // The opposite mistake: byte E9 was meant as é and read as the Greek ι. A single Greek letter
    // inside a Latin word is the sign of it.
    QTest::newRow("western bytes through cp1253") << QStringLiteral("Cafι") << 0 << QStringLiteral("Café");
    QTest::newRow("western bytes through cp1251") << throughPage(inPage(QStringLiteral("Café Crème"), "CP1252"), "CP1251")
                                                 << 0 << QStringLiteral("Café Crème");
    // Genuine Greek fits CP1253 just as misread text does, so being encodable alone must not lead
    // to a change.
    QTest::newRow("real greek kept") << greek << 0 << greek;
    QTest::newRow("real cyrillic kept") << alexandr << 3 << alexandr;
    // None of the code pages holds these characters, so the text cannot come from a misreading
    // through one of them.
    QTest::newRow("japanese kept") << QStringLiteral("千と千尋の神隠し") << 0 << QStringLiteral("千と千尋の神隠し");
    QTest::newRow("typographic apostrophe kept") << QStringLiteral("Don’t Stop Me Now") << 0
                                                << QStringLiteral("Don’t Stop Me Now");
    QTest::newRow("empty") << QString() << 0 << QString();
}

void TestTextRepair::repair()
{
    QFETCH(QString, in);
    QFETCH(int, hint);
    QFETCH(QString, out);
    // The locale gives no hint here, so the rows do not depend on the machine's language.
    QCOMPARE(repairTagText(in, hint, NoScript), out);
}

// Mixes ordinary titles with a run of unlikely consonants, control characters and question marks:
// text that scores badly as language still has to come back unchanged.
void TestTextRepair::asciiNeverChanged()
{
    const QStringList texts = {QStringLiteral("Abbey Road"), QStringLiteral("AC/DC - T.N.T."),
                               QStringLiteral("xqzvbk wrtpl"), QStringLiteral("\t(Live)\n?? 1999")};
    for (const QString &t : texts) {
        // 0 to 7 takes in each script number, so no hint may touch ASCII, with or without a Greek
        // locale.
        for (int hint = 0; hint <= 7; ++hint) {
            QCOMPARE(repairTagText(t, hint, NoScript), t);
            QCOMPARE(repairTagText(t, hint, Greek), t);
        }
    }
}

void TestTextRepair::localeGivesTheHint_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("hint");
    QTest::newRow("greek") << "el_GR" << 2;
    QTest::newRow("russian") << "ru_RU" << 3;
    QTest::newRow("ukrainian") << "uk_UA" << 3;
    QTest::newRow("serbian") << "sr_RS" << 3;
    QTest::newRow("hebrew") << "he_IL" << 4;
    QTest::newRow("persian") << "fa_IR" << 5;
    QTest::newRow("english") << "en_US" << 0;
    // Thai has a script number, yet the locale does not supply it; a Thai hint can only come from
    // the caller.
    QTest::newRow("thai gives none") << "th_TH" << 0;
}

void TestTextRepair::localeGivesTheHint()
{
    QFETCH(QString, language);
    QFETCH(int, hint);
    QCOMPARE(scriptHintForLanguage(language), hint);
    // A Russian system turns the CP1251 name back into Cyrillic even without a hint from the path;
    // a hint given by the caller wins over the locale's.
    const QString misread = asLatin1(inPage(QStringLiteral("Александр"), "CP1251"));
    // The same bytes fit both pages, so without a Cyrillic locale the Greek reading, which comes
    // first, is expected.
    const QString expected = hint == Cyrillic ? QStringLiteral("Александр") : QStringLiteral("ΐλεκρΰνδπ");
    // The Hebrew and Arabic locales are left out, as the expected text above covers only the Greek
    // and Cyrillic outcomes.
    if (hint == NoScript || hint == Greek || hint == Cyrillic)
        QCOMPARE(repairTagText(misread, 0, hint), expected);
    // Holds for each locale in the table, the Greek one included: the caller's hint decides before
    // the locale's.
    QCOMPARE(repairTagText(misread, Cyrillic, hint), QStringLiteral("Александр"));
}

void TestTextRepair::decodeBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("localeHint");
    QTest::addColumn<QString>("text");
    const QString cue = QStringLiteral("TITLE \"Ελληνικά\"\r\n");
    QByteArray utf16le;
    // Written byte by byte, so the result does not depend on the byte order of the machine: Ε,
    // U+0395, becomes 95 03 here and 03 95 in the loop below.
    for (const QChar c : cue) {
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    QByteArray utf16be;
    for (const QChar c : cue) {
        utf16be.append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("utf-8 with mark drops the mark") << (QByteArray("\xEF\xBB\xBF") + cue.toUtf8()) << 0 << cue;
    QTest::newRow("utf-8 without mark") << cue.toUtf8() << 0 << cue;
    QTest::newRow("utf-16 le with mark") << (QByteArray("\xFF\xFE") + utf16le) << 0 << cue;
    QTest::newRow("utf-16 be with mark") << (QByteArray("\xFE\xFF") + utf16be) << 0 << cue;
    // Nothing announces the encoding here, so it has to be recognised from the bytes: the ASCII
    // part has a zero after each letter, T being 54 00.
    QTest::newRow("utf-16 le without mark") << utf16le << 0 << cue;
    const QString russian = QStringLiteral("TITLE \"Кино — Группа крови\"");
    // Needs the Cyrillic locale as its hint, whereas the Greek sheet below has to be recognised
    // without one.
    QTest::newRow("cp1251 sheet on a russian system") << inPage(russian, "CP1251") << int(Cyrillic) << russian;
    const QString greek = QStringLiteral("PERFORMER \"Μάνος Χατζιδάκις\"");
    QTest::newRow("cp1253 sheet anywhere") << inPage(greek, "CP1253") << 0 << greek;
    // E9 followed by a space is not valid UTF-8, and one accent is too little for a Greek or
    // Cyrillic reading, so Latin-1 remains.
    QTest::newRow("latin-1 sheet kept") << QByteArray("TITLE \"Caf\xE9 Society\"") << 0
                                       << QStringLiteral("TITLE \"Café Society\"");
    QTest::newRow("empty") << QByteArray() << 0 << QString();
}

void TestTextRepair::decodeBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, localeHint);
    QFETCH(QString, text);
    QCOMPARE(decodeTextBytes(bytes, localeHint), text);
}

void TestTextRepair::dominant_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("script");
    // Three of five letters are Greek; slashes and digits are not counted. Half is enough, as the
    // next row shows: with two of each, both reach it and the lower number wins.
    QTest::newRow("three greek two latin") << QStringLiteral("/ab/Ελλ") << 2;
    QTest::newRow("tie goes to the lower class") << QStringLiteral("/ab/Ελ") << 1;
    // Accented letters do not count as Latin, since in a misread path they may be the bytes of
    // another script. With nothing left to count the answer is 0.
    QTest::newRow("accented latin only") << QStringLiteral("/éàü/ç") << 0;
    QTest::newRow("no letters") << QStringLiteral("/01/-02") << 0;
    QTest::newRow("cyrillic path") << QStringLiteral("/music/Кино/Группа крови") << 3;
    // Cyrillic leads with three letters of seven, but that is less than half, so no script is
    // given.
    QTest::newRow("no majority") << QStringLiteral("ab Ελ Кин") << 0;
    QTest::newRow("japanese") << QStringLiteral("/m/千と千尋") << 7;
}

void TestTextRepair::dominant()
{
    QFETCH(QString, text);
    QFETCH(int, script);
    QCOMPARE(dominantScript(text), script);
}

void TestTextRepair::garbled_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("garbled");
    // Two signs of lost text are tested: control characters other than the tab, and question marks
    // standing in for letters that could not be converted.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("plain") << QStringLiteral("Abbey Road") << false;
    QTest::newRow("tab allowed") << QStringLiteral("A\tB") << false;
    QTest::newRow("control character") << QStringLiteral("Abbey\x02Road") << true;
    QTest::newRow("c1 control") << QStringLiteral("Caf\u0083") << true;
    // Two question marks are enough in six characters but not in five. In the shorter text they
    // count only side by side and next to a non-ASCII character, as the rows below show.
    QTest::newRow("six with two question marks") << QStringLiteral("ab?c?d") << true;
    QTest::newRow("five with two apart") << QStringLiteral("a?b?c") << false;
    QTest::newRow("five with two together, ascii around") << QStringLiteral("ab??c") << false;
    QTest::newRow("two together after non-ascii") << QStringLiteral("é??bc") << true;
    QTest::newRow("two together before non-ascii") << QStringLiteral("ab??é") << true;
    QTest::newRow("long title with one question") << QStringLiteral("Who Are You?") << false;
}

void TestTextRepair::garbled()
{
    QFETCH(QString, text);
    QFETCH(bool, garbled);
    QCOMPARE(looksGarbled(text), garbled);
}

void TestTextRepair::webAddresses_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // What surrounded the address goes with it: the brackets, the dash before them and the space
    // left at the end.
    QTest::newRow("bracketed site after a dash") << QStringLiteral("Kind of Blue - [www.music-site.net]")
                                                << QStringLiteral("Kind of Blue");
    QTest::newRow("bare www host") << QStringLiteral("www.rip-site.co.uk Abbey Road") << QStringLiteral("Abbey Road");
    QTest::newRow("http address in parentheses") << QStringLiteral("Blue Train (http://example.org/x?y=1)")
                                                << QStringLiteral("Blue Train");
    // The bar that set the address apart goes too, and a single space joins the two remaining
    // parts.
    QTest::newRow("e-mail address") << QStringLiteral("Ripped by someone@mail.example.com | Giant Steps")
                                   << QStringLiteral("Ripped by Giant Steps");
    QTest::newRow("at sign without a domain") << QStringLiteral("Live @ Wembley") << QStringLiteral("Live @ Wembley");
    QTest::newRow("at sign, address without dot") << QStringLiteral("me@home Song") << QStringLiteral("me@home Song");
    // Spaces are tidied only where an address was taken out; without one the text comes back
    // exactly as it was, outer and double spaces included.
    QTest::newRow("nothing to strip") << QStringLiteral("  Plain  Title ") << QStringLiteral("  Plain  Title ");
    // The www has to begin a word, or the end of a longer name would be cut off.
    QTest::newRow("word ending in www. is no host") << QStringLiteral("awww.nice.com") << QStringLiteral("awww.nice.com");
    QTest::newRow("guillemets around the address") << QStringLiteral("Title «www.example.com»") << QStringLiteral("Title");
}

void TestTextRepair::webAddresses()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(stripWebAddresses(in), out);
}

void TestTextRepair::hugeTextsStayWhole()
{
    // Tags of several megabytes (a whole booklet pasted into a comment) go through every reading.
    const QString unit = asLatin1(QStringLiteral("Café ").toUtf8());
    // A unit is six characters, as the misread é takes two, and five once repaired. 524288 units
    // make exactly 3 MiB, so 2621440 characters are expected back, and a text cut short anywhere
    // would fail the size check.
    QString big;
    while (big.size() < 3 * 1024 * 1024)
        big += unit;
    const QString repaired = repairTagText(big, 0, NoScript);
    QCOMPARE(repaired.size(), big.size() / unit.size() * 5);
    QVERIFY(repaired.startsWith(QStringLiteral("Café Café")));

    // The longer way round for a large text: encoded back into CP1253 first and then read as
    // UTF-8.
    QString greek;
    const QString misread = throughPage(QStringLiteral("Ελληνικά ").toUtf8(), "CP1253");
    while (greek.size() < 2 * 1024 * 1024)
        greek += misread;
    QVERIFY(repairTagText(greek, 0, NoScript).startsWith(QStringLiteral("Ελληνικά Ελληνικά")));
    // Misread is not garbled: the letters look wrong, but none is lost, so the check for lost text
    // must not claim it.
    QVERIFY(!looksGarbled(greek));
}

VELMORA_TEST_MAIN(TestTextRepair)
#include "tst_textrepair.moc"
