#pragma once

#include <QObject>
#include <QString>

class TARNDecryptOperation;

// Hears how a decryption ended, on the main thread.
class TARNDecryptOperationDelegate {
public:
    virtual void decryptOperationDidFinishSuccessfully(const TARNDecryptOperation& operation) = 0;
    // `option` is always 0.
    virtual void decryptOperationDidFail(const TARNDecryptOperation& operation, const QString& errorMessage, int option)
        = 0;

protected:
    ~TARNDecryptOperationDelegate() = default;
};

// Decrypts one delivery with the decrypt tool on a worker of the
// application's thread pool: "-in:<source>" and "-out:<destination>", the
// tool's standard output kept as the failure text. Success is an exit status
// of 0 with the output file in place; the encrypted source is then removed.
// The answer reaches the delegate on the thread that started the operation;
// `assetName` lets it tell whether the answer is still about its asset.
class TARNDecryptOperation : public QObject {
    Q_OBJECT

public:
    TARNDecryptOperation(TARNDecryptOperationDelegate* delegate, const QString& toolPath, const QString& sourcePath,
                         const QString& destinationPath, const QString& assetName, QObject* parent = nullptr);

    // Queues the work on the global thread pool.
    void start();

    QString sourcePath() const { return m_sourcePath; }
    QString destinationPath() const { return m_destinationPath; }
    QString assetName() const { return m_assetName; }
    // The failure text, empty after a success.
    QString result() const { return m_result; }

signals:
    // Emitted once the delegate has heard the answer.
    void done();

private:
    // Runs the tool and waits for it; on the worker.
    bool main();

    TARNDecryptOperationDelegate* m_delegate;
    const QString m_toolPath;
    const QString m_sourcePath;
    const QString m_destinationPath;
    const QString m_assetName;
    QString m_result;
};
