#include "transfer/fasp/Location.h"

namespace Aspera::FaspManager {

Location Location::CreateLocal()
{
    return Location();
}

Location Location::CreateRemote(const QString& host, const QString& user, const QString& passphrase)
{
    Location location;
    location.m_remote = true;
    location.m_host = host;
    location.m_user = user;
    location.m_passphrase = passphrase;
    return location;
}

} // namespace Aspera::FaspManager
