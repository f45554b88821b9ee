#pragma once

#include <QString>

// Encrypts a delivery with the key in `keyFile`, in the format the agent's
// decrypt tool reads. A missing key file is made first (the decrypt tool on
// this machine then finds the same key); a key file that cannot be read is an
// error.
bool encryptDelivery(const QString& in, const QString& out, const QString& keyFile, QString* error);
