#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// A vendor's check of the web service the helper is configured for. Without
// opening a window it fetches the product description, the version list and
// both pictures with the same client, settings, document readers and picture
// loader as the program, and writes one line per problem a user would meet,
// then a summary line.
class ServiceCheck
{
public:
    explicit ServiceCheck(QTextStream &out);
    ~ServiceCheck();

    // Returns the exit status: 0 when nothing is wrong, 1 when something is.
    int run();

private:
    Q_DISABLE_COPY_MOVE(ServiceCheck)

    void checkProduct();
    void checkPicture(const QString &key, const QString &address);
    void checkVersions();
    void report(const QString &finding);
    void reportAll(const QString &document, const QStringList &findings);

    QTextStream &m_out;
    int m_findings = 0;
};
