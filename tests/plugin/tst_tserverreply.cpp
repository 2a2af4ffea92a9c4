// The reader of session replies on its own: framing, the bounds of head and body, codings, and
// the same outcome whether the bytes come at once or one by one.

#include "QtTserverReply.h"

#include <QtTest>

// Registering State as a metatype lets it serve as a column type for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(QtTserverReply::State)

namespace {

using State = QtTserverReply::State;

// A reply head of exactly `size` bytes, status line through the empty line, with `headers`.
QByteArray headOfSize(int size, const QByteArray &headers)
{
    // With the headers "Content-Length: 7\r\n", start is 17 + 19 + 10 = 46 bytes. For a size of
    // 16384 the filler is 16384 - 46 - 4 = 16334 bytes. The 4 bytes are the filler line's CRLF and
    // the empty line's CRLF. The size must exceed start.size() + 4.
    const QByteArray start = "HTTP/1.1 200 OK\r\n" + headers + "X-Filler: ";
    return start + QByteArray(size - start.size() - 4, 'f') + "\r\n\r\n";
}

// Extra headers go before Transfer-Encoding, and the head is closed, so the chunk data can be
// appended directly.
QByteArray chunked(const QByteArray &headers = QByteArray())
{
    return "HTTP/1.1 200 OK\r\n" + headers + "Transfer-Encoding: chunked\r\n\r\n";
}

} // namespace

class TserverReplyTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the raw bytes, whether finish() follows them, and the expected state, status
    // and body. Failed rows carry a status of 0, but replies() compares the status only when the
    // state is not Failed.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("connectionEnds");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The 7 bytes of json match the "Content-Length: 7" used throughout.
        const QByteArray json = "{\"a\":1}";
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        // big is 65536 bytes, exactly the body bound.
        const QByteArray big(64 * 1024, 'x');
        const auto complete = State::Complete;
        const auto failed = State::Failed;
        const auto reading = State::Reading;

        QTest::newRow("Content-Length")
            << ok + "Content-Length: 7\r\n\r\n" + json << false << complete << 200 << json;
        QTest::newRow("bytes after the body are ignored")
            << ok + "Content-Length: 7\r\n\r\n" + json + "junk" << false << complete << 200 << json;
        QTest::newRow("shorter than its Content-Length")
            << ok + "Content-Length: 8\r\n\r\n" + json << true << failed << 0 << QByteArray();
        // These are the bytes of the row above with the connection left open. The reply stays
        // Reading, and the 7 body bytes already read are visible.
        QTest::newRow("waiting for the rest")
            << ok + "Content-Length: 8\r\n\r\n" + json << false << reading << 200 << json;
        // A comma list and a repeat under a lowercase name are accepted because every value
        // agrees.
        QTest::newRow("the same length twice")
            << ok + "Content-Length: 7, 7\r\ncontent-length: 7\r\n\r\n" + json << false << complete
            << 200 << json;
        QTest::newRow("conflicting lengths")
            << ok + "Content-Length: 7\r\nContent-Length: 8\r\n\r\n" + json << false << failed << 0
            << QByteArray();
        QTest::newRow("signed length")
            << ok + "Content-Length: +7\r\n\r\n" + json << false << failed << 0 << QByteArray();
        QTest::newRow("empty body, status ignored")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n") << false
            << complete << 404 << QByteArray();
        QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
                                         << complete << 204 << QByteArray();
        // The interim 100 head is skipped, and the final reply's 200 is reported.
        QTest::newRow("interim reply first")
            << "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 7\r\n\r\n" + json << false
            << complete << 200 << json;
        QTest::newRow("bare line feeds")
            << "HTTP/1.1 200 OK\nContent-Length: 7\n\n" + json << false << complete << 200 << json;
        // With neither a length nor chunked framing, the body runs until finish().
        QTest::newRow("ended by the connection, HTTP/1.0")
            << "HTTP/1.0 200 OK\r\n\r\n" + json << true << complete << 200 << json;

        // The ";name=value" extension is ignored. The 3-byte and 4-byte chunks join into json, and
        // the trailer after the 0 chunk is read and dropped.
        QTest::newRow("chunks, extension and trailer")
            << chunked() + "3;name=value\r\n{\"a\r\n4\r\n\":1}\r\n0\r\nX-Trailer: t\r\n\r\n"
            << false << complete << 200 << json;
        // Hex A is 10, matching the ten digits.
        QTest::newRow("chunk sizes in capitals")
            << chunked() + "A\r\n0123456789\r\n0\r\n\r\n"
            << false << complete << 200 << QByteArray("0123456789");
        QTest::newRow("chunked wins over a length")
            << chunked("Content-Length: 99\r\n") + "7\r\n" + json + "\r\n0\r\n\r\n"
            << false << complete << 200 << json;
        // Without a 0 chunk before finish(), the reply fails.
        QTest::newRow("chunks cut short") << chunked() + "7\r\n" + json + "\r\n"
                                          << true << failed << 0 << QByteArray();
        QTest::newRow("chunk size with 0x") << chunked() + "0x7\r\n" + json + "\r\n0\r\n\r\n"
                                            << false << failed << 0 << QByteArray();
        QTest::newRow("negative chunk size") << chunked() + "-7\r\n"
                                             << false << failed << 0 << QByteArray();
        QTest::newRow("chunk without its line end") << chunked() + "7\r\n" + json + "xx0\r\n\r\n"
                                                    << false << failed << 0 << QByteArray();
        // The size line never ends, and the reply fails without waiting for the connection to end.
        QTest::newRow("endless chunk size line")
            << chunked() + "7;" + QByteArray(2000, 'e') << false << failed << 0 << QByteArray();

        // The body's bound, 64 KiB, whatever the framing.
        QTest::newRow("64 KiB by length")
            << ok + "Content-Length: 65536\r\n\r\n" + big << false << complete << 200 << big;
        // The announced length alone exceeds the bound, so the reply fails before any body byte
        // arrives.
        QTest::newRow("one byte more announced") << ok + "Content-Length: 65537\r\n\r\n"
                                                 << false << failed << 0 << QByteArray();
        QTest::newRow("a length of many digits")
            << ok + "Content-Length: 99999999999999999999999\r\n\r\n"
            << false << failed << 0 << QByteArray();
        // Two chunks of 0x8000 = 32768 bytes total 65536, exactly at the bound.
        QTest::newRow("64 KiB in chunks") << chunked() + "8000\r\n" + big.left(0x8000) +
                                                 "\r\n8000\r\n" + big.left(0x8000) + "\r\n0\r\n\r\n"
                                          << false << complete << 200 << big;
        // 0x8000 + 0x8001 = 65537, one over the bound, so the reply fails at the second size line.
        QTest::newRow("one chunk byte more")
            << chunked() + "8000\r\n" + big.left(0x8000) + "\r\n8001\r\n"
            << false << failed << 0 << QByteArray();
        QTest::newRow("a huge chunk") << chunked() + "fffffffffffffff\r\n"
                                      << false << failed << 0 << QByteArray();
        // A read-to-end body of 65536 bytes completes on finish(). At 65537 bytes it fails while
        // still open.
        QTest::newRow("64 KiB to the end") << ok + "\r\n" + big << true << complete << 200 << big;
        QTest::newRow("one byte more to the end")
            << ok + "\r\n" + big + "x" << false << failed << 0 << QByteArray();

        // Codings: only identity.
        QTest::newRow("gzip") << ok + "Content-Encoding: gzip\r\nContent-Length: 7\r\n\r\n" + json
                              << false << failed << 0 << QByteArray();
        // Coding names compare without regard to case.
        QTest::newRow("identity") << ok +
                                         "Content-Encoding: Identity\r\nContent-Length: 7\r\n\r\n" +
                                         json
                                  << false << complete << 200 << json;
        // Any coding besides identity fails, even when identity comes first in the list.
        QTest::newRow("identity, then gzip") << ok + "Content-Encoding: identity, gzip\r\n\r\n"
                                             << false << failed << 0 << QByteArray();
        QTest::newRow("compressed transfer") << ok + "Transfer-Encoding: gzip, chunked\r\n\r\n"
                                             << false << failed << 0 << QByteArray();
        // chunked must be the last transfer coding.
        QTest::newRow("a coding after chunked")
            << ok + "Transfer-Encoding: chunked, identity\r\n\r\n"
            << false << failed << 0 << QByteArray();

        // The head's bound, 16 KiB, status line through the empty line.
        QTest::newRow("head of 16 KiB") << headOfSize(16 * 1024, "Content-Length: 7\r\n") + json
                                        << false << complete << 200 << json;
        QTest::newRow("head one byte over")
            << headOfSize(16 * 1024 + 1, "Content-Length: 7\r\n") + json << false << failed << 0
            << QByteArray();
        QTest::newRow("endless header line")
            << ok + "X-Filler: " + QByteArray(20000, 'f') << false << failed << 0 << QByteArray();
        // Each interim head is 25 bytes, and 700 of them make 17500 bytes, over 16384. The bound
        // therefore covers interim heads together with the final head.
        QTest::newRow("interim replies count too")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(700) << false << failed << 0
            << QByteArray();
        // Trailer lines are bounded as well.
        QTest::newRow("endless trailer") << chunked() + "0\r\nX-Trailer: " + QByteArray(20000, 't')
                                         << false << failed << 0 << QByteArray();

        // Not a reply to read.
        QTest::newRow("nothing") << QByteArray() << true << failed << 0 << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n") << false << failed << 0
                                  << QByteArray();
        // The status must have three digits.
        QTest::newRow("two-digit status")
            << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false << failed << 0 << QByteArray();
        QTest::newRow("head cut short") << ok + "Content-Length: 7\r\n"
                                        << true << failed << 0 << QByteArray();
        // A line starting with a space is rejected, not joined to the header before it.
        QTest::newRow("folded header") << ok + "X-A: a\r\n Content-Encoding: gzip\r\n\r\n"
                                       << false << failed << 0 << QByteArray();
        QTest::newRow("header without a name") << ok + ": x\r\n\r\n"
                                               << false << failed << 0 << QByteArray();
        // 101 is not skipped like other 1xx replies; it fails.
        QTest::newRow("switching protocols")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << false << failed << 0
            << QByteArray();
    }

    // Each row runs three ways: all bytes at once, one byte at a time, and in 7-byte pieces. All
    // three must give the same state, status and body.
    void replies()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, connectionEnds);
        QFETCH(State, state);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        for (const int step : {int(bytes.size()), 1, 7}) {
            QtTserverReply reply;
            // The last piece is cut to what remains. The 45-byte Content-Length row, for example,
            // gives six 7-byte pieces and then 3 bytes.
            for (int at = 0; at < bytes.size(); at += qMax(step, 1))
                reply.feed(bytes.constData() + at, qMin(qMax(step, 1), int(bytes.size()) - at));
            // finish() stands for the connection's end. It completes read-to-end bodies and turns
            // a cut-short reply into Failed.
            if (connectionEnds)
                reply.finish();
            QCOMPARE(reply.state(), state);
            if (state != State::Failed)
                QCOMPARE(reply.status(), status);
            // The body is compared for every row, so a failed reply must show an empty body, not
            // the part it had read.
            QCOMPARE(reply.body(), body);
        }
    }

    // The body's bound shows as such, so that it can be named.
    void bodyTooLargeIsNamed()
    {
        QtTserverReply reply;
        const QByteArray bytes = "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(70000, 'x');
        // feed() returns the state after the given bytes. 70000 read-to-end bytes pass 65536, so
        // the reply fails without finish().
        QCOMPARE(reply.feed(bytes.constData(), bytes.size()), State::Failed);
        QVERIFY(reply.bodyTooLarge());
        QtTserverReply compressed;
        const QByteArray gzip = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n";
        QCOMPARE(compressed.feed(gzip.constData(), gzip.size()), State::Failed);
        // A gzip failure is a different failure, so bodyTooLarge() stays false for it.
        QVERIFY(!compressed.bodyTooLarge());
    }
};

QTEST_GUILESS_MAIN(TserverReplyTest)
#include "tst_tserverreply.moc"
