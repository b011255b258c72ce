#include "net/versionlistfetch.h"

#include "net/httpclient.h"
#include "net/requestgroup.h"

#include <exception>
#include <memory>

VersionListFetch::VersionListFetch(QObject *parent)
    : QObject(parent)
{ }

VersionListFetch::~VersionListFetch() = default;

void VersionListFetch::start(RequestGroup &group)
{
    struct Outcome
    {
        bool failed = false;
        QList<VersionItem> versions;
    };
    // Written on the group's thread, taken over here once it has ended; it
    // outlives this object if need be.
    const auto outcome = std::make_shared<Outcome>();
    group.run(
        [outcome] {
            HTTPClient &client = HTTPClient::instance();
            try {
                outcome->versions = client.GetVersionListByProductId(client.settings().productId);
            } catch (const std::exception &) {
                outcome->failed = true;
            }
        },
        this,
        [this, outcome] {
            m_failed = outcome->failed;
            m_versions = std::move(outcome->versions);
            m_finished = true;
            emit finished();
        });
}
