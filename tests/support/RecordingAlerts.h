#pragma once

#include "core/AlertPresenter.h"

#include <QList>

#include <functional>

// Keeps every alert the uploader asks for and answers with the buttons the
// test lines up, the default button once they run out.
class RecordingAlerts : public AlertPresenter {
public:
    int runAlert(const Alert& request) override
    {
        requests.append(request);
        if (onAlert)
            onAlert(request);
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }

    QList<Alert> requests;
    QList<int> answers;
    std::function<void(const Alert&)> onAlert;
};
