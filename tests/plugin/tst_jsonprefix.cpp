// Telling a reply cut short from a complete or a broken one: every proper prefix of sound JSON
// texts counts as cut short, complete texts and texts that break a rule do not.

#include "JsonPrefix.h"

#include <QtTest>

// Checks the cut-short test against sound JSON texts and against texts that are complete, empty or
// break a rule. Each case needs only byte arrays, no widgets or event loop.
class JsonPrefixTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row is a sound JSON text that opens with an object or array. Every byte before its
    // closing bracket therefore leaves a value open.
    void everyProperPrefixIsCutShort_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("reply") << QByteArray(
            "{\"authorized\":\"YES\",\"refresh_interval\":300,\"channel_session_id\":42}");
        // Leading and trailing spaces, every literal, several number forms, empty containers and
        // each string escape sit next to raw non-ASCII bytes. This way no token kind is left out
        // of the prefix sweep.
        QTest::newRow("every kind of value")
            << QByteArray(" { \"a\" : [ true , false , null , -0.5e+3 , 0 , 12E-1 , { } , [ ] ] ,"
                          " \"s\" : \"\\u00fc\\\"\\\\\\/\\b\\f\\n\\r\\t\xc3\xbc\" } ");
        QTest::newRow("array at the top") << QByteArray("[[[1],[2.5]],\"x\"]");
    }

    void everyProperPrefixIsCutShort()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!JsonPrefix::endsInsideValue(text));
        // A trailing space is dropped from the sweep. Without the space, the text is already
        // complete, so that prefix must not count as cut short. For the "every kind of value" row,
        // end is size minus 1, and the loop stops before the prefix that ends at the closing
        // brace.
        const int end = text.size() - (text.endsWith(' ') ? 1 : 0);
        // Leading whitespace alone counts as not cut short. With one leading space, firstValue is
        // 1, so the first prefix checked is " {".
        int firstValue = 0;
        while (text.at(firstValue) == ' ')
            ++firstValue;
        // QVERIFY2 prints the failing prefix, so a failure shows at which byte the judgement went
        // wrong.
        for (int size = firstValue + 1; size < end; ++size)
            QVERIFY2(JsonPrefix::endsInsideValue(text.left(size)), text.left(size).constData());
    }

    // None of these rows counts as cut short. A bare number or literal at the top counts as
    // complete. Any byte that breaks a rule makes the text broken, even when more input could
    // follow.
    void completeOrBrokenTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("whitespace") << QByteArray(" \r\n\t");
        QTest::newRow("number at the top") << QByteArray("300");
        QTest::newRow("literal at the top") << QByteArray("true");
        QTest::newRow("html") << QByteArray("<html>Not found");
        QTest::newRow("script, not JSON") << QByteArray("{authorized: 'YES'");
        QTest::newRow("single quotes") << QByteArray("{'a");
        QTest::newRow("trailing text") << QByteArray("{\"a\":1} {");
        QTest::newRow("wrong closer") << QByteArray("{\"a\":[1}");
        QTest::newRow("stray closer") << QByteArray("]");
        QTest::newRow("comma before closer") << QByteArray("{\"a\":1,}");
        QTest::newRow("missing colon") << QByteArray("{\"a\" 1");
        QTest::newRow("bad literal") << QByteArray("[tru ");
        QTest::newRow("leading zero") << QByteArray("[01");
        QTest::newRow("bad escape") << QByteArray("[\"\\x");
        QTest::newRow("bad unicode escape") << QByteArray("[\"\\u12g");
        QTest::newRow("control character in string") << QByteArray("[\"a\nb");
        // Nesting a hundred thousand levels deep, once fully closed, must still be judged
        // complete.
        QTest::newRow("deep but complete") << QByteArray(100000, '[') + QByteArray(100000, ']');
    }

    void completeOrBrokenTexts()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!JsonPrefix::endsInsideValue(text));
    }

    // A million open brackets with no closer must still count as cut short; depth alone does not
    // make the text broken.
    void deepOpenTextIsCutShort()
    {
        QVERIFY(JsonPrefix::endsInsideValue(QByteArray(1000000, '[')));
    }
};

QTEST_APPLESS_MAIN(JsonPrefixTest)
#include "tst_jsonprefix.moc"
