#include "service/TARNAgentOperation.h"

#include "core/ServiceSettings.h"

#include <QHash>

namespace {

const QStringList assetXmlFields
    = {QStringLiteral("schemaID"), QStringLiteral("mediaID"), QStringLiteral("mediaValueID"),
       QStringLiteral("metaTypeID"), QStringLiteral("releaseID")};

const QHash<TARNAgentOperation, TARNAgentOperationDescriptor>& operationTable()
{
    // Built on the first call and never changed afterwards, so the references
    // descriptorForOperation hands out stay valid until the program ends.
    static const QHash<TARNAgentOperation, TARNAgentOperationDescriptor> table = {
        {TARNAgentOperation::GetAgentConfiguration,
         {QStringLiteral("GetAgentConfiguration_Transitional"),
          ServiceSettings::agentServicesPath,
          QStringLiteral("agentTokenID"),
          {},
          false}},
        {TARNAgentOperation::GetUnsecureWebsiteHelpUrl,
         {QStringLiteral("GetUnsecureWebsiteHelpUrl"), ServiceSettings::agentServicesPath, QString(), {}, false}},
        {TARNAgentOperation::AutoDownload,
         {QStringLiteral("AutoDownload"), ServiceSettings::agentDownloadServicesPath, QString(), {}, true}},
        {TARNAgentOperation::DownloadAsset,
         {QStringLiteral("DownloadAsset"), ServiceSettings::agentDownloadServicesPath, QString(), {}, true}},
        {TARNAgentOperation::GetAssetXml,
         {QStringLiteral("GetAssetXml"), ServiceSettings::agentDownloadServicesPath, QString(), assetXmlFields, true}},
        {TARNAgentOperation::GetFlipFactoryAssetXml,
         {QStringLiteral("GetFlipFactoryAssetXml"), ServiceSettings::agentDownloadServicesPath, QString(),
          assetXmlFields + QStringList{QStringLiteral("downloadFormatID")}, true}},
        {TARNAgentOperation::DownloadAssetCompleted,
         {QStringLiteral("DownloadAsset_Completed"),
          ServiceSettings::agentDownloadServicesPath,
          QString(),
          {QStringLiteral("mediaID"), QStringLiteral("mediaValueID"), QStringLiteral("releaseID")},
          true}},
        {TARNAgentOperation::DownloadAssetFailed,
         {QStringLiteral("DownloadAsset_Failed"),
          ServiceSettings::agentDownloadServicesPath,
          QString(),
          {QStringLiteral("mediaValueID"), QStringLiteral("releaseID")},
          true}},
        {TARNAgentOperation::DownloadAssetCancelled,
         {QStringLiteral("DownloadAsset_Cancelled"),
          ServiceSettings::agentDownloadServicesPath,
          QString(),
          {QStringLiteral("mediaValueID"), QStringLiteral("releaseID")},
          true}},
    };
    return table;
}

} // namespace

const TARNAgentOperationDescriptor& descriptorForOperation(TARNAgentOperation operation)
{
    // The result of find is dereferenced without a test, so every enumerator must have a row: add
    // one to the table together with a new operation.
    return *operationTable().find(operation);
}

QString pathForOperation(TARNAgentOperation operation, const QString& queryValue)
{
    const TARNAgentOperationDescriptor& descriptor = descriptorForOperation(operation);
    QString path = descriptor.servicePath + QLatin1Char('/') + descriptor.name;
    // The test is for null, which the rows without a query get from QString(); `queryValue` is
    // then ignored. It is appended unencoded, so GetAgentConfiguration with "abc" ends in
    // "GetAgentConfiguration_Transitional?agentTokenID=abc".
    if (!descriptor.queryField.isNull())
        path += QLatin1Char('?') + descriptor.queryField + QLatin1Char('=') + queryValue;
    return path;
}

QString fixedFormValue(const QString& field)
{
    // Null, not empty, means that nothing is fixed; formBodyForOperation tells the two apart with
    // isNull.
    return field == QLatin1String("schemaID") ? QStringLiteral("1") : QString();
}
