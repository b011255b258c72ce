#include "net/weblink.h"

#include "linkrecorder.h"

#include <QtTest>

Q_DECLARE_METATYPE(WebLinkResult)

class TestWebLink : public QObject
{
    Q_OBJECT

private slots:
    void onlyWebLinksAreOpened_data();
    void onlyWebLinksAreOpened();
    void browserGetsTheNormalisedForm_data();
    void browserGetsTheNormalisedForm();
    void hiddenCharacterIsNamed_data();
    void hiddenCharacterIsNamed();
    void hostSpelling_data();
    void hostSpelling();
    void refusedLinkIsReported();
};

void TestWebLink::onlyWebLinksAreOpened_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<WebLinkResult>("result");

    QTest::newRow("http") << "http://example.test/download/v2.exe" << WebLinkResult::Opened;
    QTest::newRow("https") << "https://example.test/service?id=88" << WebLinkResult::Opened;
    QTest::newRow("empty") << "" << WebLinkResult::NotAWebLink;
    QTest::newRow("local file") << "file:///usr/bin/xterm" << WebLinkResult::NotAWebLink;
    QTest::newRow("bare path") << "/usr/bin/xterm" << WebLinkResult::NotAWebLink;
    QTest::newRow("custom scheme") << "velmora://install?silent=1" << WebLinkResult::NotAWebLink;
    QTest::newRow("mail") << "mailto:service@example.test" << WebLinkResult::NotAWebLink;
    QTest::newRow("script") << "javascript:alert(1)" << WebLinkResult::NotAWebLink;
    QTest::newRow("no host") << "http:relative/path" << WebLinkResult::NotAWebLink;
    // What stands before an "@" is a user name or a password, not the host.
    QTest::newRow("user name that looks like a host")
        << "http://download.velmora.example@evil.example/setup.exe" << WebLinkResult::NotAWebLink;
    QTest::newRow("user name and password")
        << "https://user:secret@dl.test/v2.exe" << WebLinkResult::NotAWebLink;
    QTest::newRow("password alone") << "http://:secret@dl.test/" << WebLinkResult::NotAWebLink;
    QTest::newRow("empty user name") << "http://@evil.example/" << WebLinkResult::NotAWebLink;
    QTest::newRow("backslash before the @")
        << "http://dl.test\\@evil.example/setup.exe" << WebLinkResult::NotAWebLink;
    QTest::newRow("@ in the path")
        << "http://dl.test/files/@latest/setup.exe" << WebLinkResult::Opened;
    QTest::newRow("@ in the query") << "https://dl.test/get?mail=a@b.test" << WebLinkResult::Opened;
}

void TestWebLink::onlyWebLinksAreOpened()
{
    QFETCH(QString, link);
    QFETCH(WebLinkResult, result);

    LinkRecorder recorder;
    QCOMPARE(isWebLink(link), result == WebLinkResult::Opened);
    QCOMPARE(openWebLink(link), result);
    if (result == WebLinkResult::Opened)
        QCOMPARE(recorder.links(), QList<QUrl> { QUrl(link) });
    else
        QCOMPARE(recorder.links(), QList<QUrl>());
}

namespace {

// A string with one UTF-16 code unit, which a string literal cannot hold
// alone when it is NUL or half a surrogate pair.
QString withUnit(const char *before, ushort unit, const char *after)
{
    return QString::fromUtf8(before) + QChar(unit) + QString::fromUtf8(after);
}

} // namespace

void TestWebLink::browserGetsTheNormalisedForm_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("normalised"); // empty: refused

    const QString refused;
    QTest::newRow("plain link") << "https://dl.test/v2/setup.exe?from=helper#top"
                                << "https://dl.test/v2/setup.exe?from=helper#top";
    // Written out, each of these would reach the clipboard as it is, while
    // the browser got it percent-encoded or dropped.
    QTest::newRow("newline") << "http://dl.test/setup.exe\nhttp://evil.test/" << refused;
    QTest::newRow("carriage return") << "http://dl.test/setup\r.exe" << refused;
    QTest::newRow("tab") << "http://dl.test/set\tup.exe" << refused;
    QTest::newRow("NUL") << withUnit("http://dl.test/setup.exe", 0, ".txt") << refused;
    QTest::newRow("DEL") << "http://dl.test/setup\x7f.exe" << refused;
    QTest::newRow("C1 next line") << "http://dl.test/setup\u0085.exe" << refused;
    QTest::newRow("line separator") << "http://dl.test/setup\u2028.exe" << refused;
    // "setup\u202Eexe.txt" reads "setuptxt.exe".
    QTest::newRow("right-to-left override") << "http://dl.test/setup\u202Eexe.txt" << refused;
    QTest::newRow("left-to-right isolate and its end")
        << "http://dl.test/\u2066setup\u2069.exe" << refused;
    QTest::newRow("right-to-left mark in the host") << "http://dl.test\u200F/x.exe" << refused;
    // Qt drops these from a host without a word: the link would read one
    // host and the browser go to another spelling.
    QTest::newRow("zero-width space in the host") << "http://dl\u200B.test/x.exe" << refused;
    QTest::newRow("soft hyphen in the host") << "http://dl\u00AD.test/x.exe" << refused;
    QTest::newRow("zero-width joiner") << "https://dl.test/set\u200Dup.exe" << refused;
    // Not through a string literal: reading UTF-8 drops a leading one.
    QTest::newRow("byte order mark first")
        << withUnit("", 0xFEFF, "https://dl.test/setup.exe") << refused;
    QTest::newRow("tag character, beyond the BMP")
        << "https://dl.test/setup.exe\U000E0041" << refused;
    QTest::newRow("unpaired surrogate")
        << withUnit("https://dl.test/setup", 0xD800, ".exe") << refused;
    // The browser decodes them, and so does the name the file is saved under.
    QTest::newRow("percent-encoded newline") << "http://dl.test/setup%0A.exe" << refused;
    QTest::newRow("percent-encoded NUL") << "http://dl.test/setup.exe%00.txt" << refused;
    QTest::newRow("percent-encoded right-to-left override")
        << "http://dl.test/setup%E2%80%AEexe.txt" << refused;
    QTest::newRow("percent-encoded C1 control in the query")
        << "https://dl.test/get?name=a%C2%9Bb" << refused;
    QTest::newRow("percent-encoded zero-width space in the host")
        << "http://dl%E2%80%8B.test/x.exe" << refused;
    // Decoded once, as the browser does: "%250A" is the text "%0A".
    QTest::newRow("an encoded percent sign before 0A") << "http://dl.test/setup%250A.exe"
                                                       << "http://dl.test/setup%250A.exe";

    QTest::newRow("space in the path") << "http://dl.test/setup v2.exe"
                                       << "http://dl.test/setup%20v2.exe";
    QTest::newRow("space in the query") << "https://dl.test/get?name=v2 pro"
                                        << "https://dl.test/get?name=v2%20pro";
    QTest::newRow("space before the scheme") << " http://dl.test/setup.exe" << refused;
    QTest::newRow("space in the host") << "http://dl .test/setup.exe" << refused;
    QTest::newRow("lookalike host in Cyrillic") << "https://\u0430pple.com/setup.exe"
                                                << "https://xn--pple-43d.com/setup.exe";
    QTest::newRow("punycode host") << "https://xn--pple-43d.com/setup.exe"
                                   << "https://xn--pple-43d.com/setup.exe";
    QTest::newRow("Chinese host and path")
        << "https://下载.中国/安装包.exe"
        << "https://xn--ghq880n.xn--fiqs8s/%E5%AE%89%E8%A3%85%E5%8C%85.exe";
    QTest::newRow("full-width host") << "http://ｄｌ．ｔｅｓｔ/setup.exe"
                                     << "http://dl.test/setup.exe";
    QTest::newRow("emoji, beyond the BMP") << "https://dl.test/🎉.exe"
                                           << "https://dl.test/%F0%9F%8E%89.exe";
    QTest::newRow("upper case scheme and host") << "HTTPS://DL.TEST/Setup.exe"
                                                << "https://dl.test/Setup.exe";
    QTest::newRow("unencoded percent sign") << "http://dl.test/100%.exe"
                                            << "http://dl.test/100%25.exe";
}

void TestWebLink::browserGetsTheNormalisedForm()
{
    QFETCH(QString, link);
    QFETCH(QString, normalised);

    QCOMPARE(normalisedWebLink(link), normalised);
    QCOMPARE(isWebLink(link), !normalised.isEmpty());
    LinkRecorder browser;
    QCOMPARE(openWebLink(link),
             normalised.isEmpty() ? WebLinkResult::NotAWebLink : WebLinkResult::Opened);
    // What the system is handed (toEncoded() is what goes to xdg-open, and
    // the same text to ShellExecute on Windows), byte for byte.
    QStringList opened;
    for (const QUrl &url : browser.links())
        opened.append(QString::fromLatin1(url.toEncoded()));
    QCOMPARE(opened, normalised.isEmpty() ? QStringList() : QStringList { normalised });
}

void TestWebLink::hiddenCharacterIsNamed_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("shown");

    const QString written = QStringLiteral("链接含有控制字符或不可见的格式字符 %1");
    const QString encoded = QStringLiteral("链接含有经百分号编码的控制字符或不可见的格式字符 %1");
    QTest::newRow("right-to-left override")
        << "http://dl.test/setup\u202Eexe.txt" << written.arg(QLatin1String("U+202E"))
        << "http://dl.test/setup<U+202E>exe.txt";
    // A newline in the host leaves no valid address: the reason names it all
    // the same.
    QTest::newRow("newline in the host")
        << "http://dl.te\nst/x.exe" << written.arg(QLatin1String("U+000A"))
        << "http://dl.te<U+000A>st/x.exe";
    QTest::newRow("two of them, the first named")
        << "\u2066http://dl.test/\t" << written.arg(QLatin1String("U+2066"))
        << "<U+2066>http://dl.test/<U+0009>";
    QTest::newRow("tag character")
        << "https://dl.test/\U000E0041" << written.arg(QLatin1String("U+E0041"))
        << "https://dl.test/<U+E0041>";
    QTest::newRow("unpaired surrogate")
        << withUnit("https://dl.test/", 0xDC00, "") << written.arg(QLatin1String("U+DC00"))
        << "https://dl.test/<U+DC00>";
    QTest::newRow("percent-encoded newline")
        << "http://dl.test/a%0Ab" << encoded.arg(QLatin1String("U+000A")) << "http://dl.test/a%0Ab";
    // Before the scheme is looked at: the hidden character is the news.
    QTest::newRow("not a web link either")
        << "javascript:alert(1)\u202E" << written.arg(QLatin1String("U+202E"))
        << "javascript:alert(1)<U+202E>";
    QTest::newRow("Chinese and an emoji are seen")
        << "https://下载.中国/🎉" << QString() << "https://下载.中国/🎉";
}

void TestWebLink::hiddenCharacterIsNamed()
{
    QFETCH(QString, link);
    QFETCH(QString, problem);
    QFETCH(QString, shown);

    QCOMPARE(webLinkProblem(link), problem);
    QCOMPARE(visibleLinkText(link), shown);
}

Q_DECLARE_METATYPE(WebLinkHost::Spelling)

void TestWebLink::hostSpelling_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<WebLinkHost::Spelling>("spelling");
    QTest::addColumn<QString>("unicode");

    using Spelling = WebLinkHost::Spelling;
    QTest::newRow("ASCII") << "https://dl-2.velmora.test/x" << Spelling::Ascii
                           << "dl-2.velmora.test";
    QTest::newRow("IP address") << "http://192.0.2.10/x" << Spelling::Ascii << "192.0.2.10";
    QTest::newRow("IPv6 address") << "http://[2001:db8::1]/x" << Spelling::Ascii << "2001:db8::1";
    // What the browser is handed decides: the full-width letters become ASCII.
    QTest::newRow("full-width ASCII") << "http://ｄｌ．ｔｅｓｔ/x" << Spelling::Ascii << "dl.test";
    QTest::newRow("Chinese") << "https://下载.中国/x" << Spelling::NotAscii << "下载.中国";
    QTest::newRow("accented Latin")
        << "https://münchen.test/x" << Spelling::NotAscii << "münchen.test";
    QTest::newRow("all Cyrillic") << "https://пример.рф/x" << Spelling::NotAscii << "пример.рф";
    // Each label in its own script: not a mixture.
    QTest::newRow("Latin label, Chinese label")
        << "https://velmora.中国/x" << Spelling::NotAscii << "velmora.中国";
    // The usual mixtures of East Asian writing.
    QTest::newRow("Latin with Han")
        << "https://qq音乐.test/x" << Spelling::NotAscii << "qq音乐.test";
    QTest::newRow("Han with kana")
        << "https://ダウンロード例.jp/x" << Spelling::NotAscii << "ダウンロード例.jp";
    QTest::newRow("Han with Hangul")
        << "https://한국漢字.kr/x" << Spelling::NotAscii << "한국漢字.kr";
    QTest::newRow("Cyrillic a in a Latin name")
        << "https://\u0430pple.com/x" << Spelling::MixedScripts << "\u0430pple.com";
    QTest::newRow("the same, as punycode")
        << "https://xn--pple-43d.com/x" << Spelling::MixedScripts << "\u0430pple.com";
    QTest::newRow("Greek omicron in a Latin name")
        << "https://velm\u03BFra.test/x" << Spelling::MixedScripts << "velm\u03BFra.test";
    QTest::newRow("Hangul with kana")
        << "https://한국ダ.test/x" << Spelling::MixedScripts << "한국ダ.test";
    // Qt leaves this label encoded (it decodes to a letter newer than its
    // IDNA tables); it still stands for letters beyond ASCII.
    QTest::newRow("punycode Qt does not decode")
        << "https://xn--80ak6aa92e.com/x" << Spelling::NotAscii << "xn--80ak6aa92e.com";
}

void TestWebLink::hostSpelling()
{
    QFETCH(QString, link);
    QFETCH(WebLinkHost::Spelling, spelling);
    QFETCH(QString, unicode);

    const WebLinkHost host = webLinkHost(link);
    QCOMPARE(host.spelling, spelling);
    QCOMPARE(host.unicode, unicode);
    QCOMPARE(host.link, normalisedWebLink(link));
}

void TestWebLink::refusedLinkIsReported()
{
    LinkRecorder noBrowser(LinkRecorder::Behaviour::Refuse);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
    QCOMPARE(openWebLink(QStringLiteral("https://example.test/v2.exe")), WebLinkResult::NotOpened);
}

QTEST_MAIN(TestWebLink)
#include "tst_weblink.moc"
