#include "net/servicedocuments.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

QJsonDocument parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json);
}

QStringList blanks(int count)
{
    QStringList fields;
    for (int i = 0; i < count; ++i)
        fields.append(QString());
    return fields;
}

QStringList fieldsOf(const ProductInfo &p)
{
    return { p.id,
             p.icon,
             p.name,
             p.backgroundImage,
             p.serviceContent,
             p.installContent,
             p.customServiceUrl,
             p.customServiceUrl2 };
}

QStringList fieldsOf(const VersionItem &v)
{
    return { v.id, v.name, v.url, v.price, v.prePrice, v.diffPrice };
}

} // namespace

class TestServiceDocuments : public QObject
{
    Q_OBJECT

private slots:
    void productInfo_data();
    void productInfo();
    void versionList_data();
    void versionList();
};

void TestServiceDocuments::productInfo_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected");

    const QStringList empty = blanks(8);
    QTest::newRow("all eight keys") << QByteArray(
        R"({"id":"88","icon":"http://h/i.png","name":"产品","backgroundImage":"http://h/b.jpg",)"
        R"("serviceContent":"s","installContent":"i","customServiceUrl":"http://h/c1",)"
        R"("customServiceUrl2":"http://h/c2","extra":"ignored"})")
                                    << QStringList { QStringLiteral("88"),
                                                     QStringLiteral("http://h/i.png"),
                                                     QStringLiteral("产品"),
                                                     QStringLiteral("http://h/b.jpg"),
                                                     QStringLiteral("s"),
                                                     QStringLiteral("i"),
                                                     QStringLiteral("http://h/c1"),
                                                     QStringLiteral("http://h/c2") };
    QTest::newRow("missing keys stay empty")
        << QByteArray(R"({"name":"N","customServiceUrl":"http://h/c"})")
        << QStringList { QString(), QString(), QStringLiteral("N"),          QString(),
                         QString(), QString(), QStringLiteral("http://h/c"), QString() };
    QTest::newRow("non-string values read as empty")
        << QByteArray(
               R"({"id":88,"icon":true,"name":12,"backgroundImage":null,"serviceContent":[],)"
               R"("installContent":{},"customServiceUrl":1.5,"customServiceUrl2":"ok"})")
        << QStringList { QString(), QString(), QString(), QString(),
                         QString(), QString(), QString(), QStringLiteral("ok") };
    QTest::newRow("array at the top") << QByteArray(R"([{"name":"N"}])") << empty;
    QTest::newRow("not JSON (HTML)") << QByteArray("<html><body>oops</body></html>") << empty;
    QTest::newRow("empty body") << QByteArray() << empty;
}

void TestServiceDocuments::productInfo()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    QCOMPARE(fieldsOf(readProductInfo(parse(json))), expected);
}

void TestServiceDocuments::versionList_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<QStringList>>("expected");

    QTest::newRow("two full versions in order") << QByteArray(
        R"([{"id":"2","name":"专业版","url":"http://h/p","price":"99","prePrice":"199","diffPrice":"100"},)"
        R"({"id":"1","name":"基础版","url":"http://h/b","price":"0","prePrice":"0","diffPrice":"0"}])")
                                                << QList<QStringList> {
                                                       { QStringLiteral("2"),
                                                         QStringLiteral("专业版"),
                                                         QStringLiteral("http://h/p"),
                                                         QStringLiteral("99"),
                                                         QStringLiteral("199"),
                                                         QStringLiteral("100") },
                                                       { QStringLiteral("1"),
                                                         QStringLiteral("基础版"),
                                                         QStringLiteral("http://h/b"),
                                                         QStringLiteral("0"), QStringLiteral("0"),
                                                         QStringLiteral("0") }
                                                   };
    QTest::newRow("duplicates kept in order")
        << QByteArray(
               R"([{"id":"a","name":"Same","url":"u1"},{"id":"b","name":"Same","url":"u2"}])")
        << QList<QStringList> {
               { QStringLiteral("a"), QStringLiteral("Same"), QStringLiteral("u1"), {}, {}, {} },
               { QStringLiteral("b"), QStringLiteral("Same"), QStringLiteral("u2"), {}, {}, {} }
           };
    QTest::newRow("numbers are not converted")
        << QByteArray(
               R"([{"id":7,"name":"V","url":"u","price":9.9,"prePrice":null,"diffPrice":false}])")
        << QList<QStringList> {
               { QString(), QStringLiteral("V"), QStringLiteral("u"), {}, {}, {} }
           };
    QTest::newRow("non-object elements give empty items")
        << QByteArray(R"(["plain", 3, null, [1], {"name":"V"}])")
        << QList<QStringList> { blanks(6),
                                blanks(6),
                                blanks(6),
                                blanks(6),
                                { {}, QStringLiteral("V"), {}, {}, {}, {} } };
    QTest::newRow("empty array") << QByteArray("[]") << QList<QStringList>();
    QTest::newRow("object at the top")
        << QByteArray(R"({"error":"no such product","versions":[{"name":"V"}]})")
        << QList<QStringList>();
    QTest::newRow("not JSON") << QByteArray("[{\"name\":") << QList<QStringList>();
}

void TestServiceDocuments::versionList()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<QStringList>, expected);

    QList<QStringList> actual;
    for (const VersionItem &item : readVersionList(parse(json)))
        actual.append(fieldsOf(item));
    QCOMPARE(actual, expected);
}

QTEST_GUILESS_MAIN(TestServiceDocuments)
#include "tst_servicedocuments.moc"
