#pragma once

#include <QString>
#include <QStringList>

// Every web-service operation the agent calls. The service answers each with
// an XML document; which of the agent's parts reads which reply is noted in
// the callers.
enum class TARNAgentOperation {
    GetAgentConfiguration, // "GetAgentConfiguration_Transitional", loaded with a GET and a query
    GetUnsecureWebsiteHelpUrl,
    AutoDownload,
    DownloadAsset,
    GetAssetXml,
    GetFlipFactoryAssetXml,
    DownloadAssetCompleted, // "DownloadAsset_Completed"
    DownloadAssetFailed, // "DownloadAsset_Failed"
    DownloadAssetCancelled, // "DownloadAsset_Cancelled"
};

// What the wire needs to know about one operation.
struct TARNAgentOperationDescriptor {
    // The operation's name as the service spells it.
    QString name;
    // ServiceSettings::agentServicesPath or agentDownloadServicesPath.
    QString servicePath;
    // The name of the single query field, or a null text when the operation
    // takes no query.
    QString queryField;
    // The form fields after "contactInfoXML", in the order the service reads
    // them; empty for an operation sent without a body.
    QStringList formFields;
    // Whether the body begins with the identity block.
    bool sendsContactInfo = false;
};

const TARNAgentOperationDescriptor& descriptorForOperation(TARNAgentOperation operation);

// The path of `operation` on the host: its service path, "/", its name, and,
// for an operation with a query, "?", the query field, "=" and `queryValue`.
QString pathForOperation(TARNAgentOperation operation, const QString& queryValue = QString());

// Form fields whose value the agent always sends the same, whatever the caller
// passes ("schemaID" is "1").
QString fixedFormValue(const QString& field);
