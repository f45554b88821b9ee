#include "tarn-receive/JsonResultFormatter.h"

#include "tarn-receive/AssetResult.h"

#include <nlohmann/json.hpp>

QString JsonResultFormatter::format(const AssetResult& result) const
{
    nlohmann::ordered_json object{
        {"name", result.name.toStdString()},
        {"type", result.type.toStdString()},
        {"bytes", result.bytes},
        {"resumedFrom", result.resumedFrom},
        {"md5", AssetResult::hashCheckName(result.md5).toStdString()},
        {"path", result.path.toStdString()},
        {"outcome", AssetResult::outcomeName(result.outcome).toStdString()},
        {"message", result.message.toStdString()},
    };
    if (result.transferSeconds)
        object["transferSeconds"] = *result.transferSeconds;
    // Invalid UTF-8 (a name from a file system in another encoding) is
    // replaced rather than ending the run.
    return QString::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        + QLatin1Char('\n');
}
