#pragma once

#include "tarn-receive/ResultFormatter.h"

// "completed NAME -> PATH", "failed NAME: MESSAGE", "cancelled NAME".
class TextResultFormatter : public ResultFormatter {
public:
    QString format(const AssetResult& result) const override;
};
