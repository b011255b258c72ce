// Arbitrary bytes taken as the body of a reply from the web service: parsed
// as JSON and read by both document readers, as HTTPClient and the service
// check do. Beyond
// crashing, leaking or undefined behaviour, any input that breaks what the
// readers promise stops the run:
//  - a field holds exactly the string member of its name, and is empty when
//    that member is missing or of another JSON type;
//  - a document that is no object reads as an all-empty ProductInfo;
//  - a document that is no array reads as an empty version list, and an array
//    gives one VersionItem per element, in order, an empty one for anything
//    that is no object.

#include "net/servicedocuments.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using ServiceDocuments::Field;

// libFuzzer treats the abort as a crash and keeps the input that caused it.
[[noreturn]] void broken(const char *what, const char *key, int index = -1)
{
    std::fprintf(stderr, "fuzz_service_documents: %s (key \"%s\", element %d)\n", what, key, index);
    std::abort();
}

template<typename Record>
void checkFields(const QJsonObject &source, const Record &record,
                 const QVector<Field<Record>> &fields, int index = -1)
{
    for (const Field<Record> &field : fields) {
        const QJsonValue member = source.value(field.key);
        const QString &value = record.*field.member;
        if (member.isString()) {
            if (value != member.toString())
                broken("field differs from the string member of its name", field.key.data(), index);
        } else if (!value.isEmpty()) {
            broken("field filled although its member is missing or no string", field.key.data(),
                   index);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A copy, as QNetworkReply::readAll() hands the body over.
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QJsonDocument document = QJsonDocument::fromJson(body);

    // The validating readers, as the service check runs them; what they
    // read must not depend on whether findings are asked for.
    QStringList findings;
    const ProductInfo product = readProductInfo(document, &findings);
    checkFields(document.isObject() ? document.object() : QJsonObject(), product,
                ServiceDocuments::productFields());
    if (readProductInfo(document).name != product.name)
        broken("the product read differs with findings asked for", "name");

    const QList<VersionItem> versions = readVersionList(document, &findings);
    if (readVersionList(document).size() != versions.size())
        broken("the version list read differs with findings asked for", "");
    if (!document.isArray()) {
        if (!versions.isEmpty())
            broken("versions read from a document that is no array", "");
        return 0;
    }
    const QJsonArray array = document.array();
    if (versions.size() != array.size())
        broken("version count differs from the array's length", "");
    for (int i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        checkFields(element.isObject() ? element.toObject() : QJsonObject(), versions.at(i),
                    ServiceDocuments::versionFields(), i);
    }
    return 0;
}
