/*
 * Drives the cppfold functions with raw pointers and byte lengths, as a C caller would. The four
 * text entries share one signature, so a table can name an entry and entryNamed turns that name
 * into a function, which callTwice then runs once to measure and once to fill. Results are byte
 * counts, and negative values report refusals: -2 for bad arguments or broken UTF-8, -1 when there
 * is no romanised key. The remaining tests pin where the script and variant functions follow other
 * rules on null pointers, broken bytes and short buffers.
 */
#include "common/cppfold.h"
#include "common/scripts.h"
#include "common/textfold.h"
#include "testmain.h"

#include <functional>

namespace {

using TextEntry = std::function<int32_t(const char *, int32_t, char *, int32_t)>;

// Calls a text entry the way a C caller does: once for the length, once with a buffer.
QByteArray callTwice(const TextEntry &entry, const QByteArray &in)
{
    const int32_t n = entry(in.constData(), int32_t(in.size()), nullptr, 0);
    // A refusal becomes its number as text, so a failing row shows "-2" instead of an empty
    // result.
    if (n < 0)
        return QByteArray::number(n);
    // Exactly n bytes, with no room for a terminator. The '#' filling would show up in the
    // comparison if the entry wrote less than it reported.
    QByteArray out(n, '#');
    const int32_t again = entry(in.constData(), int32_t(in.size()), out.data(), n);
    if (again != n)
        return QByteArrayLiteral("length changed");
    return out;
}

TextEntry entryNamed(const QString &name)
{
    if (name == QLatin1String("fold"))
        return cppfold_fold;
    if (name == QLatin1String("match"))
        return cppfold_match;
    if (name == QLatin1String("words"))
        return cppfold_words;
    // Any name not matched above lands here, so a misspelt entry in a table would test romanise.
    return cppfold_romanise;
}

} // namespace

class TestCppFold : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textEntries_data();
    void textEntries();
    void refusedInput_data();
    void refusedInput();
    void bufferTooSmallIsLeftAlone();
    void romanisedKey();
    void scriptEntries();
    void variants();
    void staticTexts();
};

void TestCppFold::textEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("fold") << "fold" << QByteArray("Λόγος") << QByteArray("λογοσ");
    QTest::newRow("match") << "match" << QByteArray("Rock & Roll") << QByteArray("rock and roll");
    // The repeated "blue" appears once and the words come out sorted, not in their order in the
    // input.
    QTest::newRow("words joined by spaces") << "words" << QByteArray("Blue Sky Blue Moon")
                                            << QByteArray("blue moon sky");
    QTest::newRow("romanise") << "romanise" << QByteArray("Η Θάλασσα") << QByteArray("i talasa");
    QTest::newRow("empty result") << "match" << QByteArray("!!!") << QByteArray();
    QTest::newRow("encoded U+FFFD is valid input") << "fold" << QByteArray("\xEF\xBF\xBD")
                                                   << QByteArray("\xEF\xBF\xBD");
    // The explicit length 3 is needed, because QByteArray would otherwise stop at the NUL and hold
    // just "A".
    QTest::newRow("NUL inside the text is counted, not an end")
        << "fold" << QByteArray("A\0B", 3) << QByteArray("a\0b", 3);
}

void TestCppFold::textEntries()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(callTwice(entryNamed(entry), in), out);
}

void TestCppFold::refusedInput_data()
{
    QTest::addColumn<QString>("entry");
    for (const char *name : {"fold", "match", "words", "romanise"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestCppFold::refusedInput()
{
    QFETCH(QString, entry);
    const TextEntry call = entryNamed(entry);
    char buffer[16];
    // The literal is split because "b" is a hex digit: written together, the escape would swallow
    // it.
    QCOMPARE(call("a\xFF" "b", 3, buffer, 16), -2);
    QCOMPARE(call("\xED\xA0\x80", 3, buffer, 16), -2);  // surrogate
    QCOMPARE(call("\xC3", 1, buffer, 16), -2);          // cut short
    QCOMPARE(call("abc", -1, buffer, 16), -2);
    QCOMPARE(call(nullptr, 3, buffer, 16), -2);
    // A length of 0 is the empty text: the pointer is not read, even when null.
    QCOMPARE(call(nullptr, 0, buffer, 16), 0);
    // A byte that is invalid in UTF-8 goes unnoticed here, since a length of 0 leaves nothing to
    // check.
    QCOMPARE(call("\xFF", 0, buffer, 16), 0);
    // Only the given length is read.
    QCOMPARE(call("abc\xFF", 3, nullptr, 0), 3);
}

void TestCppFold::bufferTooSmallIsLeftAlone()
{
    QByteArray buffer(12, '#');
    // "rock and roll" needs 13 bytes and 12 are offered, so the needed length comes back and the
    // buffer keeps its filling instead of receiving a cut text.
    QCOMPARE(cppfold_match("Rock & Roll", 11, buffer.data(), 12), 13);
    QCOMPARE(buffer, QByteArray(12, '#'));
    QCOMPARE(cppfold_match("Rock & Roll", 11, nullptr, 100), 13);
    QByteArray exact(14, '#');
    QCOMPARE(cppfold_match("Rock & Roll", 11, exact.data(), 14), 13);
    QCOMPARE(exact, QByteArray("rock and roll#")); // no terminator written
}

void TestCppFold::romanisedKey()
{
    char buffer[64];
    // Lengths are bytes: seven Greek letters of two bytes each give 14. The key is 6 + 1 + 4 = 11
    // bytes, both texts joined by a space.
    QCOMPARE(cppfold_romanised_key("Θάλασσα", 14, "Live", 4, buffer, 64), 11);
    QCOMPARE(QByteArray(buffer, 11), QByteArray("talasa live"));
    QCOMPARE(cppfold_romanised_key("Live", 4, "Θάλασσα", 14, nullptr, 0), 11);
    // Two Latin texts leave nothing to romanise, which gives -1. The Hebrew text below gives -1
    // too, although the Greek beside it could be romanised.
    QCOMPARE(cppfold_romanised_key("Live", 4, "Home", 4, buffer, 64), -1);
    QCOMPARE(cppfold_romanised_key("שיר", 6, "Θάλασσα", 14, buffer, 64), -1);
    // An empty first text adds no joining space: the key is the 6 bytes of "moskva" alone.
    QCOMPARE(cppfold_romanised_key(nullptr, 0, "Москва", 12, buffer, 64), 6);
    QCOMPARE(QByteArray(buffer, 6), QByteArray("moskva"));
    // Bad input in either text wins over "no key".
    QCOMPARE(cppfold_romanised_key("Live\xFF", 5, "Home", 4, buffer, 64), -2);
    QCOMPARE(cppfold_romanised_key("Θάλασσα", 14, "\xC0", 1, buffer, 64), -2);
    QCOMPARE(cppfold_romanised_key("Live", -4, "Home", 4, buffer, 64), -2);
}

void TestCppFold::scriptEntries()
{
    QCOMPARE(QByteArray(cppfold_script_name("Москва", 12)), QByteArray("cyrillic"));
    // One Greek word outweighs the Latin ones before it. The empty text below falls back to
    // "latin".
    QCOMPARE(QByteArray(cppfold_script_name("Live in Αθήνα", 18)), QByteArray("greek"));
    QCOMPARE(QByteArray(cppfold_script_name(nullptr, 0)), QByteArray("latin"));
    QVERIFY(cppfold_script_name("\xCE", 1) == nullptr);
    QVERIFY(cppfold_script_name("abc", -1) == nullptr);
    QVERIFY(cppfold_script_name(nullptr, 2) == nullptr);

    // The mask reads raw bytes: nothing is refused but a null pointer or a negative length.
    QCOMPARE(cppfold_script_mask("שיר Αθήνα", 17), 10);
    // An overlong three-byte form of U+03B1, which strict UTF-8 forbids. The mask still decodes it
    // to a Greek letter, bit value 2.
    QCOMPARE(cppfold_script_mask("\xE0\x8E\xB1", 3), 2);
    QCOMPARE(cppfold_script_mask("\xFF", 1), 0);
    QCOMPARE(cppfold_script_mask("", 0), 0);
    QCOMPARE(cppfold_script_mask(nullptr, 0), -2);
    QCOMPARE(cppfold_script_mask("abc", -1), -2);
}

void TestCppFold::variants()
{
    QByteArray full(64, '#');
    // Each variant is preceded by a newline, so two variants of four letters take 2 * (1 + 4) = 10
    // bytes. The eleventh byte stays '#': no terminator is written.
    QCOMPARE(cppfold_variants("Hara", 4, 2, full.data(), 64), 10);
    QCOMPARE(full.left(11), QByteArray("\niara\nxara#"));

    // A short buffer receives the first bytes; the full length still comes back.
    QByteArray cut(8, '#');
    QCOMPARE(cppfold_variants("Hara", 4, 2, cut.data(), 4), 10);
    QCOMPARE(cut, QByteArray("\niar####"));

    // With a script mask of 0 the Greek text still yields its romanised form, while the Latin
    // "Hara" two lines down yields nothing.
    QCOMPARE(cppfold_variants("Θάλασσα", 14, 0, full.data(), 64), 7);
    QCOMPARE(full.left(7), QByteArray("\ntalasa"));
    QCOMPARE(cppfold_variants("Hara", 4, 0, full.data(), 64), 0);
    QCOMPARE(cppfold_variants("", 0, 6, full.data(), 64), 0);
    // Unlike the text entries, a null pointer is refused even for the empty text.
    QCOMPARE(cppfold_variants(nullptr, 0, 6, full.data(), 64), -2);
    QCOMPARE(cppfold_match(nullptr, 0, full.data(), 64), 0);
    QCOMPARE(cppfold_variants("Hara", -1, 2, full.data(), 64), -2);
    QCOMPARE(cppfold_variants("Hara", 4, -2, full.data(), 64), -2);
    // The bytes are not validated: broken ones fold as U+FFFD.
    QCOMPARE(cppfold_variants("Ha\xFFra", 5, 2, nullptr, 0), 12);
    QCOMPARE(cppfold_variants("Ha\xFFra", 5, 2, full.data(), 64), 12);
    QCOMPARE(full.left(12), QByteArray("\nia ra\nxa ra"));
}

void TestCppFold::staticTexts()
{
    // Bits follow the order of the names below, counted from 0: greek is 2 and cyrillic is 4,
    // together 6. Hebrew is 8, which is why the mask test above expects 2 + 8 = 10.
    QCOMPARE(cppfold_romanised_scripts(), 6);
    QCOMPARE(QByteArray(cppfold_script_names()), QByteArray("latin greek cyrillic hebrew arabic"));
    // Compares addresses, not text: repeated calls must hand out the same pointer.
    QVERIFY(cppfold_script_names() == cppfold_script_names());
    QVERIFY(cppfold_pattern("junk") == velmora::textfold::variousArtistsPattern());
    QVERIFY(cppfold_pattern("noise") == velmora::textfold::editionSuffixPattern());
    // Pattern names are case sensitive, and an unknown, empty or null name gives a null pointer.
    QVERIFY(cppfold_pattern("Junk") == nullptr);
    QVERIFY(cppfold_pattern("") == nullptr);
    QVERIFY(cppfold_pattern(nullptr) == nullptr);
    QCOMPARE(QByteArray(cppfold_version()), QByteArray("dev"));
    QCOMPARE(QByteArray(cppfold_rules_stamp()), QByteArray("e966d1190dd7"));
    QCOMPARE(QByteArray(cppfold_unicode_version()),
             QByteArray(velmora::textfold::foldUnicodeVersion()));
}

VELMORA_TEST_MAIN(TestCppFold)
#include "tst_cppfold.moc"
