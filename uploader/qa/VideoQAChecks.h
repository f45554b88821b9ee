#pragma once

#include "qa/VideoQAFindings.h"

#include <QString>

class ApplicationBundle;
class Asset;
class Defaults;
class VideoQAProgressView;

// The advanced quality checks the import runs on a video asset when
// "performAdvVideoQAChecks" is on, and where the QA engine finds its settings
// and keeps its log.

// The engine's settings: the uploader bundle's resource "qatester2.cfg"; a
// null text when the bundle lacks it (the engine then uses its defaults).
QString videoQASettingsPath(const ApplicationBundle& uploaderBundle);

// The engine's log, "Library/Logs/qatester.log" under `homePath`; its folder
// is made when missing.
QString videoQALogPath(const QString& homePath);

// Runs the tests switched on by "monoVideoQAChecks", "phaseVideoQAChecks",
// "levelsVideoQAChecks", "loudnessVideoQAChecks", "chromaVideoQAChecks" and
// "fieldDomVideoQAChecks", in that order, on the asset's imported copy, and
// stores each reduced result on the asset (passMonoCheck ...
// passFieldDominanceCheck); a test switched off leaves its attribute as it
// was. `view` shows which test runs and its progress, and at the end that the
// report is being opened. Blocks until every test has ended, and returns
// what each test found before it was reduced.
VideoQAFindings runAdvancedVideoQAChecks(Asset& asset, VideoQAProgressView& view, const Defaults& defaults,
                                         const QString& settingsPath, const QString& logPath);
