#pragma once

#include "QATester.h"
#include "RecordingListener.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A QATester on a generated file (a bare name) or a path, with its own
// settings lines and log, and a listener that records every call. The
// engine's console lines (its log header goes there whatever the settings
// say) are kept off the test's output.
class TesterRun {
public:
    TesterRun(const std::string& file, const std::string& settings)
    {
        log = dir.path("qa.log").string();
        const std::string media = file.find('/') == std::string::npos ? mediaPath(file) : file;
        testing::internal::CaptureStdout();
        tester = std::make_unique<QATester>(media, &listener,
                                            dir.write("qa.cfg", "QATesterConsoleOutput=0\n" + settings), log);
        testing::internal::GetCapturedStdout();
    }

    // Runs `test` on the tester, keeping its console lines off the output.
    template <typename Test> auto operator()(Test test)
    {
        testing::internal::CaptureStdout();
        auto result = test(*tester);
        testing::internal::GetCapturedStdout();
        return result;
    }

    // The log lines that begin with `prefix`, without their time stamps.
    std::vector<std::string> logLines(const std::string& prefix = "") const
    {
        std::vector<std::string> lines;
        for (const std::string& line : readLines(log)) {
            const std::string text = line.size() >= 11 ? line.substr(11) : line;
            if (text.rfind(prefix, 0) == 0)
                lines.push_back(text);
        }
        return lines;
    }

    ScratchDir dir;
    std::string log;
    RecordingListener listener;
    std::unique_ptr<QATester> tester;
};
